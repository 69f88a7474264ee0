# The files the programs carry as resources, and the fonts among them.
#
# player/resources/Shipped.txt lists every file the scene player ships with
# the resource name, type and id the programs find it by. The resource scripts
# of the player, the settings program and the test programs take their lines
# from it (thornwick_resource_script), so a shipped name is written once.

set(THORNWICK_SHIPPED_MANIFEST ${CMAKE_SOURCE_DIR}/player/resources/Shipped.txt)
set(THORNWICK_PLAYER_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/player/resources)
set(THORNWICK_PLAYER_FONT_DIR ${CMAKE_BINARY_DIR}/player/fonts)
set(THORNWICK_PLAYER_SOUND_DIR ${CMAKE_BINARY_DIR}/player/sounds)

# Name, height in pixels and code page of each bitmap font the programs draw
# with, made by the host tool FontMaker from DejaVu Sans.
set(THORNWICK_FONTS "NewFont:36:cp1252" "SmallFont:12:cp1252" "RusFont:36:cp1251")

# thornwick_add_fonts(<target> <dir>): a custom target that makes every font
# into <dir> as <Name>.fnt, with its metrics file <Name>.txt beside it.
function(thornwick_add_fonts target dir)
  execute_process(COMMAND dpkg-query -L fonts-dejavu-core OUTPUT_VARIABLE files ERROR_QUIET)
  string(REGEX MATCH "[^\n]*/DejaVuSans\\.ttf" ttf "${files}")
  if(NOT ttf OR NOT EXISTS "${ttf}")
    message(FATAL_ERROR "DejaVuSans.ttf not found: install the package fonts-dejavu-core")
  endif()
  set(outputs)
  foreach(font ${THORNWICK_FONTS})
    string(REPLACE ":" ";" font "${font}")
    list(GET font 0 name)
    list(GET font 1 size)
    list(GET font 2 codepage)
    add_custom_command(OUTPUT ${dir}/${name}.fnt ${dir}/${name}.txt
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${THORNWICK_HOST_TOOLS_DIR}/FontMaker ${ttf} ${size} ${codepage}
              ${dir}/${name}.fnt ${dir}/${name}.txt
      DEPENDS host_tools ${THORNWICK_HOST_TOOLS_DIR}/FontMaker
      COMMENT "FontMaker ${name}.fnt (${target})")
    list(APPEND outputs ${dir}/${name}.fnt ${dir}/${name}.txt)
  endforeach()
  add_custom_target(${target} DEPENDS ${outputs})
endfunction()

# thornwick_resource_script(<template> <output>
#     ENTRIES <group or resource name>...
#     [FONT_DIR <dir>] [REPLACE <resource name> <file>]... [FILES_VAR <var>])
# Writes <output> from <template> (configure_file @ONLY) with
# @THORNWICK_RESOURCES@ standing for one line per selected manifest entry, in
# the manifest's order. An entry selects a whole group or one resource by its
# name or number. FONT_DIR takes the fonts from another folder than the
# player's; REPLACE carries another file under a shipped name (a test's own
# tuning values under the id the program looks for). FILES_VAR receives the
# files named, for the script's OBJECT_DEPENDS.
function(thornwick_resource_script template output)
  cmake_parse_arguments(R "" "FONT_DIR;FILES_VAR" "ENTRIES;REPLACE" ${ARGN})
  if(NOT R_FONT_DIR)
    set(R_FONT_DIR ${THORNWICK_PLAYER_FONT_DIR})
  endif()
  list(LENGTH R_REPLACE replace_count)
  math(EXPR odd "${replace_count} % 2")
  if(odd)
    message(FATAL_ERROR "${output}: REPLACE takes pairs of a resource name and a file")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${THORNWICK_SHIPPED_MANIFEST})
  file(STRINGS ${THORNWICK_SHIPPED_MANIFEST} lines)
  set(text)
  set(files)
  set(matched)
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    string(REGEX MATCHALL "[^ \t]+" fields "${line}")
    list(LENGTH fields field_count)
    if(NOT field_count EQUAL 4)
      message(FATAL_ERROR "${THORNWICK_SHIPPED_MANIFEST}: not <group> <name> <type> <file>: ${line}")
    endif()
    list(GET fields 0 group)
    list(GET fields 1 name)
    list(GET fields 2 type)
    list(GET fields 3 file)
    set(selected FALSE)
    foreach(selector ${group} ${name})
      if(selector IN_LIST R_ENTRIES)
        list(APPEND matched ${selector})
        set(selected TRUE)
      endif()
    endforeach()
    if(NOT selected)
      continue()
    endif()
    if(file MATCHES "^resources/(.*)")
      set(path ${THORNWICK_PLAYER_RESOURCES_DIR}/${CMAKE_MATCH_1})
    elseif(file MATCHES "^content/(.*)")
      set(path ${THORNWICK_CONTENT_DIR}/${CMAKE_MATCH_1})
    elseif(file MATCHES "^fonts/(.*)")
      set(path ${R_FONT_DIR}/${CMAKE_MATCH_1})
    elseif(file MATCHES "^sounds/(.*)")
      set(path ${THORNWICK_PLAYER_SOUND_DIR}/${CMAKE_MATCH_1})
    else()
      message(FATAL_ERROR "${THORNWICK_SHIPPED_MANIFEST}: ${file} is in no known folder")
    endif()
    list(FIND R_REPLACE ${name} at)
    if(at GREATER_EQUAL 0)
      math(EXPR at "${at} + 1")
      list(GET R_REPLACE ${at} path)
      list(APPEND matched "replaced:${name}")
    endif()
    string(APPEND text "${name} ${type} \"${path}\"\n")
    list(APPEND files ${path})
  endforeach()
  foreach(entry ${R_ENTRIES})
    if(NOT entry IN_LIST matched)
      message(FATAL_ERROR "${output}: ${entry} is no group or resource of ${THORNWICK_SHIPPED_MANIFEST}")
    endif()
  endforeach()
  if(replace_count GREATER 0)
    math(EXPR last "${replace_count} - 1")
    foreach(at RANGE 0 ${last} 2)
      list(GET R_REPLACE ${at} name)
      if(NOT "replaced:${name}" IN_LIST matched)
        message(FATAL_ERROR "${output}: REPLACE ${name} names no selected resource")
      endif()
    endforeach()
  endif()
  set(THORNWICK_RESOURCES "${text}")
  configure_file(${template} ${output} @ONLY)
  if(R_FILES_VAR)
    set(${R_FILES_VAR} ${files} PARENT_SCOPE)
  endif()
endfunction()

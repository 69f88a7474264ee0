# The files the programs carry as resources, and the fonts among them.

set(THORNWICK_PLAYER_FONT_DIR ${CMAKE_BINARY_DIR}/player/fonts)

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

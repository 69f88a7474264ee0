# Imported targets for the cross-built static dependencies in THORNWICK_DEPS_PREFIX.
set(_p ${THORNWICK_DEPS_PREFIX})

function(_thornwick_dep name)
  cmake_parse_arguments(D "" "" "LIBS;INCLUDES;DEFS;LINK" ${ARGN})
  add_library(deps::${name} INTERFACE IMPORTED GLOBAL)
  set(_libs)
  foreach(l ${D_LIBS})
    if(NOT EXISTS ${_p}/lib/${l})
      message(FATAL_ERROR "Missing ${_p}/lib/${l}: run third_party/build-deps.sh")
    endif()
    list(APPEND _libs ${_p}/lib/${l})
  endforeach()
  set_target_properties(deps::${name} PROPERTIES
    INTERFACE_LINK_LIBRARIES "${_libs};${D_LINK}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${D_INCLUDES}"
    INTERFACE_INCLUDE_DIRECTORIES "${D_INCLUDES}"
    INTERFACE_COMPILE_DEFINITIONS "${D_DEFS}")
endfunction()

_thornwick_dep(luajit   LIBS libluajit.a INCLUDES ${_p}/include/luajit)
_thornwick_dep(headers  INCLUDES ${_p}/include/hostonly DEFS BOOST_BIND_GLOBAL_PLACEHOLDERS)
_thornwick_dep(luabind  LIBS libluabind.a INCLUDES ${_p}/include LINK deps::luajit deps::headers)
_thornwick_dep(protobuf LIBS libprotobuf.a INCLUDES ${_p}/include)
_thornwick_dep(ogg      LIBS libogg.a INCLUDES ${_p}/include)
_thornwick_dep(vorbis   LIBS libvorbisfile.a libvorbisenc.a libvorbis.a INCLUDES ${_p}/include LINK deps::ogg)
_thornwick_dep(curl     LIBS libcurl.a INCLUDES ${_p}/include DEFS CURL_STATICLIB
                        LINK ws2_32 crypt32 bcrypt wldap32 secur32 normaliz iphlpapi advapi32)
_thornwick_dep(tinyxml  LIBS libtinyxml.a INCLUDES ${_p}/include/tinyxml DEFS TIXML_USE_STL)
_thornwick_dep(pugixml  LIBS libpugixml.a INCLUDES ${_p}/include)
_thornwick_dep(gtest    LIBS libgmock.a libgtest.a INCLUDES ${_p}/include)
_thornwick_dep(gtest_main LIBS libgtest_main.a LINK deps::gtest)

find_program(THORNWICK_PROTOC protoc REQUIRED)

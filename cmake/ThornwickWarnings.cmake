# Warnings for our own code only; dependency headers come in as SYSTEM.
# CI turns THORNWICK_WERROR on so that a new warning fails the change that
# brings it instead of piling up.
option(THORNWICK_WERROR "Treat warnings in the project's own code as errors" OFF)

function(thornwick_warnings target)
  set(flags -Wall -Wextra -Wno-unknown-pragmas)
  if(THORNWICK_WERROR)
    list(APPEND flags -Werror)
  endif()
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${flags}>)
endfunction()

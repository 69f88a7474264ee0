# Runs the content builder once more into a scratch folder and fails unless
# every file it makes equals, byte for byte, the one the build made.
# -DTOOL=<AssetBuilder> -DREFERENCE=<content folder> -DSCRATCH=<folder> -DNAMES=<a,b,...>
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${TOOL} ${SCRATCH} RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "AssetBuilder failed: ${result}")
endif()
string(REPLACE "," ";" NAMES "${NAMES}")
foreach(name ${NAMES})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${REFERENCE}/${name} ${SCRATCH}/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${name} differs between two runs of AssetBuilder")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})

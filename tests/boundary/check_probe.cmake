# Builds one probe target of the build tree and checks how it went:
#   cmake -DBUILD_DIR=... -DTARGET=... -DSOURCE=probe.cpp -P check_probe.cmake
# A probe named fails_* must fail to compile because of the header its
# "// missing:" line names; a probe named builds_* must compile.
file(STRINGS ${SOURCE} missing_line REGEX "^// missing: ")
get_filename_component(probe ${SOURCE} NAME_WE)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(probe MATCHES "^builds_")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${probe} should compile with the library half's settings:\n${out}")
  endif()
elseif(probe MATCHES "^fails_")
  string(REGEX REPLACE "^// missing: " "" header "${missing_line}")
  if(rc EQUAL 0)
    message(FATAL_ERROR "${probe} compiled: ${header} is reachable from the library half")
  endif()
  string(FIND "${out}" "${header}: No such file" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${probe} failed, but not for want of ${header}:\n${out}")
  endif()
else()
  message(FATAL_ERROR "probe ${probe} is named neither builds_* nor fails_*")
endif()

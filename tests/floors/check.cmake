# Builds one probe target of the floor tests and checks the outcome:
#   cmake -DBUILD=<build folder> -DTARGET=<probe> -DEXPECT=ok|<header that must be missing> -P check.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${TARGET}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "ok")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TARGET} should build:\n${out}")
  endif()
elseif(rc EQUAL 0)
  message(FATAL_ERROR "${TARGET} built, but ${EXPECT} should not be reachable from its floor")
elseif(NOT out MATCHES "${EXPECT}(: No such file|' file not found)")
  message(FATAL_ERROR "${TARGET} failed for another reason than a missing ${EXPECT}:\n${out}")
endif()

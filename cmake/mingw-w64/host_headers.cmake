# A header-only library of the host for the MinGW build: an imported target
# whose include path is a folder of the build holding a link to the host's
# headers, so that the host's /usr/include (and glibc's headers) stays out.
function(orvanta_host_headers target folder)
  if(TARGET ${target})
    return()
  endif()
  set(include "${CMAKE_BINARY_DIR}/mingw-w64-include")
  if(NOT EXISTS "${include}/${folder}")
    file(MAKE_DIRECTORY "${include}")
    file(CREATE_LINK "/usr/include/${folder}" "${include}/${folder}" SYMBOLIC)
  endif()
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${include}")
endfunction()

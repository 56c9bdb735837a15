# The host's nlohmann-json headers for the MinGW build, see cmake/mingw-w64.cmake.
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_orvanta_json_include "${CMAKE_BINARY_DIR}/mingw-w64-include")
  if(NOT EXISTS "${_orvanta_json_include}/nlohmann")
    file(MAKE_DIRECTORY "${_orvanta_json_include}")
    file(CREATE_LINK /usr/include/nlohmann "${_orvanta_json_include}/nlohmann" SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_orvanta_json_include}")
endif()
set(nlohmann_json_FOUND TRUE)

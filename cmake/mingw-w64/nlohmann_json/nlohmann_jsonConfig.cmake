# The host's nlohmann-json headers for the MinGW build, see cmake/mingw-w64.cmake.
include("${CMAKE_CURRENT_LIST_DIR}/../host_headers.cmake")
orvanta_host_headers(nlohmann_json::nlohmann_json nlohmann)
set(nlohmann_json_FOUND TRUE)

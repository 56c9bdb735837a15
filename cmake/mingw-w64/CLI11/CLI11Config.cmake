# The host's CLI11 headers for the MinGW build, see cmake/mingw-w64.cmake.
include("${CMAKE_CURRENT_LIST_DIR}/../host_headers.cmake")
orvanta_host_headers(CLI11::CLI11 CLI)
set(CLI11_FOUND TRUE)

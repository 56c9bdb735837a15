# Cross-builds the Windows back end on Debian with MinGW-w64; the tests then
# run under Wine. Usage: cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix variants: std::thread and std::mutex need the posix thread model.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static: with only -static-libstdc++/-static-libgcc the programs still
# need libwinpthread-1.dll, and Wine then fails to start them without a word.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# nlohmann-json is header-only, so Debian's copy serves this build too, but
# through a package description that adds only its own folder to the include
# path (the host's would add /usr/include and with it glibc's headers).
set(nlohmann_json_DIR "${CMAKE_CURRENT_LIST_DIR}/mingw-w64/nlohmann_json" CACHE PATH "" FORCE)
# CLI11 is header-only too, and served the same way.
set(CLI11_DIR "${CMAKE_CURRENT_LIST_DIR}/mingw-w64/CLI11" CACHE PATH "" FORCE)

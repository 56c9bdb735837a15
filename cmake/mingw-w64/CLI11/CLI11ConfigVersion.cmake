# The version is that of the host package whose headers this build uses.
include(/usr/share/cmake/CLI11/CLI11ConfigVersion.cmake)

# Cross build for Windows (x86_64) with Debian's MinGW-w64 compilers of the
# posix thread model.
set(LP3_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Cross build for Windows with Debian's MinGW-w64 compilers of the posix
# thread model; the including toolchain file sets LP3_MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${LP3_MINGW_TRIPLE}")

set(CMAKE_C_COMPILER ${LP3_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LP3_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LP3_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LP3_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here carry their C and C++ runtimes, so they load with
# nothing but system DLLs, on Windows and under wine alike.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs built here run under wine when it is installed (Debian
# keeps wine64 out of PATH), through a runner that mends wine's own dropped
# starts and hangs at exit.
find_program(LP3_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine)
find_program(LP3_ENV NAMES env)
if(LP3_WINE AND LP3_ENV)
  get_filename_component(LP3_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LP3_ENV} LP3_WINE=${LP3_WINE} ${LP3_WINE_RUN})
endif()

# Cross-building for 64-bit Windows with Debian's MinGW-w64 (posix threads,
# for std::thread), linking everything statically so the programs need no
# DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PANELCAST_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PANELCAST_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PANELCAST_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${PANELCAST_MINGW}-windres)
# Libraries and headers from the MinGW tree and the libraries built from
# Debian's sources (PANELCAST_WINDOWS_DEPS), never from the Linux system.
set(CMAKE_FIND_ROOT_PATH /usr/${PANELCAST_MINGW} ${PANELCAST_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The platform files put .dll.a (import libraries) first again: zlib is
# asked for as a static library by name.
set(ZLIB_USE_STATIC_LIBS ON)

# Cross-building the Windows program on Linux with mingw-w64.
# scripts/setup-windows.sh installs the compilers and fills the prefix
# (SORVANE_WIN_PREFIX, by default <build>/winprefix) with what Debian has no
# mingw package for.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix flavour has std::thread and std::mutex.
set(SORVANE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SORVANE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SORVANE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${SORVANE_MINGW}-windres)

if(NOT SORVANE_WIN_PREFIX)
  set(SORVANE_WIN_PREFIX ${CMAKE_BINARY_DIR}/winprefix)
endif()
set(SORVANE_WIN_PREFIX ${SORVANE_WIN_PREFIX} CACHE PATH "Cross-built dependencies")
# try_compile projects load this file again with their own binary dir.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SORVANE_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${SORVANE_MINGW} ${SORVANE_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only the target's .pc files: the host's would bring Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR}
    "${SORVANE_WIN_PREFIX}/lib/pkgconfig:/usr/${SORVANE_MINGW}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# Header-only Debian libraries come from a folder of symlinks to them, so that
# /usr/include (glibc's headers) never reaches the compiler.
set(Boost_INCLUDE_DIR ${SORVANE_WIN_PREFIX}/hostinc)
set(Boost_NO_BOOST_CMAKE ON)
set(Boost_NO_SYSTEM_PATHS ON)

# One .exe that needs no MinGW DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(ZLIB_USE_STATIC_LIBS ON)

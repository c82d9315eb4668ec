# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-build for 64-bit Windows with Debian's mingw-w64, posix thread model (std::mutex and
# std::thread are missing in the win32 one). Tests run under wine:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SNIPWELL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SNIPWELL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SNIPWELL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${SNIPWELL_MINGW_PREFIX}-windres)
set(CMAKE_AR ${SNIPWELL_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${SNIPWELL_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

# Headers and libraries only from the target's root (and whatever a build adds, such as a
# Qt built for Windows); programs from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${SNIPWELL_MINGW_PREFIX})
# The libraries scripts/windows-deps.sh builds for Windows, found through their pkg-config files
# and only there: none of the host's.
if(SNIPWELL_WINDOWS_DEPS)
    list(APPEND CMAKE_FIND_ROOT_PATH ${SNIPWELL_WINDOWS_DEPS})
    set(ENV{PKG_CONFIG_LIBDIR} ${SNIPWELL_WINDOWS_DEPS}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and generated programs run under wine; WINEDEBUG=-all keeps its own chatter out.
find_program(SNIPWELL_WINE NAMES wine64 wine)
if(SNIPWELL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all ${SNIPWELL_WINE})
endif()

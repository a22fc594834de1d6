# Cross-builds for Windows x64 with Debian's MinGW-w64 (posix threads).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64-x86_64.cmake \
#         -DVARISTANE_MINGW_PREFIX=<folder with the MinGW builds of libpng, libjpeg, expat, GoogleTest>
#
# tools/build-windows.sh builds that prefix and passes it. Programs built here
# run on Linux through tools/wine-run.sh (ctest uses it as the emulator).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARISTANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARISTANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARISTANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARISTANE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VARISTANE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VARISTANE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Carried into try_compile projects, which read the toolchain file again.
set(VARISTANE_MINGW_PREFIX "" CACHE PATH "Install prefix of the MinGW builds of the third-party libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARISTANE_MINGW_PREFIX)

# Libraries, headers and packages come from MinGW's own tree and the prefix,
# never from the Linux system; programs (juceaide, pkg-config) are the
# build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${VARISTANE_MINGW_TRIPLE} ${VARISTANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The prefix holds static libraries only; Debian's MinGW zlib also comes as a
# DLL, which a plug-in must not depend on.
set(ZLIB_USE_STATIC_LIBS ON)

# The C and C++ run times and winpthread go into every binary, so that a
# plug-in imports nothing but system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh")

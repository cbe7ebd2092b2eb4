# Cross-compiles for 64-bit Windows with Debian's mingw-w64 against the static libraries that
# scripts/lib/mingw-sysroot.sh builds. The POSIX-thread compilers are the ones whose libstdc++
# has std::thread and std::mutex (the default ones point at the win32 variant, which has not).
# The sysroot comes from TOLVEX_MINGW_SYSROOT (a cache or environment variable), else from the
# path the setup script keeps pointing at the current build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT TOLVEX_MINGW_SYSROOT)
    if(NOT "$ENV{TOLVEX_MINGW_SYSROOT}" STREQUAL "")
        set(TOLVEX_MINGW_SYSROOT "$ENV{TOLVEX_MINGW_SYSROOT}")
    elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
        set(TOLVEX_MINGW_SYSROOT "$ENV{XDG_CACHE_HOME}/tolvex/mingw-sysroot")
    else()
        set(TOLVEX_MINGW_SYSROOT "$ENV{HOME}/.cache/tolvex/mingw-sysroot")
    endif()
endif()
# Resolved, so that a configured build keeps the libraries it was configured with when a later
# setup points the link at a newer build (the libraries' .pc files name the real path too).
file(REAL_PATH "${TOLVEX_MINGW_SYSROOT}" TOLVEX_MINGW_SYSROOT)
if(NOT EXISTS "${TOLVEX_MINGW_SYSROOT}/include")
    message(FATAL_ERROR "No Windows libraries at ${TOLVEX_MINGW_SYSROOT}: run scripts/setup")
endif()
# Checks made through try_compile read this file again in a project of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLVEX_MINGW_SYSROOT)

# Libraries, headers and packages come from the sysroot (and mingw-w64's own folder), never
# from the build machine; programs run during the build are the build machine's.
set(CMAKE_FIND_ROOT_PATH "${TOLVEX_MINGW_SYSROOT}" /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${TOLVEX_MINGW_SYSROOT}/lib/pkgconfig:${TOLVEX_MINGW_SYSROOT}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# FindOpenSSL adds the Windows libraries a static OpenSSL needs (Winsock, CryptoAPI) only when
# told that it is static.
set(OPENSSL_USE_STATIC_LIBS TRUE)

# Every program is one self-contained executable: the C and C++ runtimes and winpthreads are
# linked in, so nothing but Windows' own DLLs is needed next to it. Libraries that name their
# dependencies by bare name (-lidn2) find them in the sysroot.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -L${TOLVEX_MINGW_SYSROOT}/lib")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -L${TOLVEX_MINGW_SYSROOT}/lib")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -L${TOLVEX_MINGW_SYSROOT}/lib")

# Tests run under Wine, in a prefix of the build folder's own, without its debug channels, and
# without the prompts to install Wine's .NET and HTML engines (nothing here uses them).
find_program(TOLVEX_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(TOLVEX_WINE)
    set(TOLVEX_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "The Wine prefix the tests run in")
    list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLVEX_WINE_PREFIX)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env WINEPREFIX=${TOLVEX_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${TOLVEX_WINE})
endif()

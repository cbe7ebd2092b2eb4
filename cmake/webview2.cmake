# The SDK of the Windows web view (the NuGet package Microsoft.Web.WebView2, restored by
# scripts/lib/webview2-sdk.sh into the cache outside the clone): its header for the shell's
# Win32 host, and its loader, copied beside the program. Windows builds only.
#
# The SDK comes from TOLVEX_WEBVIEW2_SDK (a cache or environment variable), else from the path
# the setup script keeps pointing at the current version.
if(NOT TOLVEX_WEBVIEW2_SDK)
    if(NOT "$ENV{TOLVEX_WEBVIEW2_SDK}" STREQUAL "")
        set(sdk "$ENV{TOLVEX_WEBVIEW2_SDK}")
    elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
        set(sdk "$ENV{XDG_CACHE_HOME}/tolvex/webview2-sdk")
    else()
        set(sdk "$ENV{HOME}/.cache/tolvex/webview2-sdk")
    endif()
    # Resolved, so that a configured build keeps the version it was configured with.
    file(REAL_PATH "${sdk}" sdk)
    set(TOLVEX_WEBVIEW2_SDK "${sdk}" CACHE PATH "The restored NuGet package Microsoft.Web.WebView2")
endif()
set(TOLVEX_WEBVIEW2_INCLUDE "${TOLVEX_WEBVIEW2_SDK}/build/native/include")
set(TOLVEX_WEBVIEW2_LOADER "${TOLVEX_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll")
if(NOT EXISTS "${TOLVEX_WEBVIEW2_INCLUDE}/WebView2.h" OR NOT EXISTS "${TOLVEX_WEBVIEW2_LOADER}")
    message(FATAL_ERROR "No web view SDK at ${TOLVEX_WEBVIEW2_SDK}: run scripts/setup")
endif()

# The header as a system one: it carries the other compiler's pragmas, which are no warnings of
# ours. The shims give it the spellings of mingw-w64's headers.
add_library(tolvex_webview2_sdk INTERFACE)
target_include_directories(tolvex_webview2_sdk SYSTEM INTERFACE ${CMAKE_CURRENT_LIST_DIR}/mingw-shims
                                                                 ${TOLVEX_WEBVIEW2_INCLUDE})

# The loader is loaded from the program's own folder at run time: the build folder's copy serves
# the program there and the Windows package.
set(TOLVEX_WEBVIEW2_LOADER_COPY ${PROJECT_BINARY_DIR}/WebView2Loader.dll)
add_custom_command(
    OUTPUT ${TOLVEX_WEBVIEW2_LOADER_COPY}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TOLVEX_WEBVIEW2_LOADER} ${TOLVEX_WEBVIEW2_LOADER_COPY}
    DEPENDS ${TOLVEX_WEBVIEW2_LOADER}
    COMMENT "Copying the web view's loader beside the program"
    VERBATIM)
add_custom_target(tolvex_webview2_loader ALL DEPENDS ${TOLVEX_WEBVIEW2_LOADER_COPY})

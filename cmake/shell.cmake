# Build-time parts of the desktop shell: the configuration source turned into the application
# context, the drawn pictures rendered and embedded, and the web-file packer with its tables.

set(TOLVEX_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${TOLVEX_GENERATED_DIR})

# --- generators -----------------------------------------------------------------------------
# The programs that write the generated sources run on the build machine: in a native build they
# are targets of this build, in a cross build they come from the build machine's own project.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
add_library(tolvex_web_packer STATIC ${PROJECT_SOURCE_DIR}/tools/web_packer.cpp)
target_include_directories(tolvex_web_packer PUBLIC ${PROJECT_SOURCE_DIR}/tools)
target_link_libraries(tolvex_web_packer PUBLIC tolvex_shell PkgConfig::BROTLI)
if(CMAKE_CROSSCOMPILING)
    include(${CMAKE_CURRENT_LIST_DIR}/host_tools.cmake)
else()
    include(${CMAKE_CURRENT_LIST_DIR}/generators.cmake)
    set(TOLVEX_GEN_CONTEXT tolvex_gen_context)
    set(TOLVEX_EMBED_ICONS tolvex_embed_icons)
    set(TOLVEX_PACK_WEB tolvex_pack_web)
endif()

# --- configuration --------------------------------------------------------------------------
# tolvex_app_context(<output> <version>): the configuration as a C++ source, for a program that
# reports <version>: the project's own for the program, a later one for the test builds' update.
function(tolvex_app_context output version)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${TOLVEX_GEN_CONTEXT}
                ${PROJECT_SOURCE_DIR}/config/app.json ${PROJECT_SOURCE_DIR}/config/permissions.json ${output}
                "TOLVEX_VERSION=${version}" "TOLVEX_DOWNLOAD_HOST=${TOLVEX_DOWNLOAD_HOST}"
                "${TOLVEX_UPDATER_PUBKEY_SETTING}"
        DEPENDS ${TOLVEX_GEN_CONTEXT} ${PROJECT_SOURCE_DIR}/config/app.json
                ${PROJECT_SOURCE_DIR}/config/permissions.json ${TOLVEX_UPDATER_PUBKEY_FILE}
        COMMENT "Generating the application context of version ${version} from config/"
        VERBATIM)
endfunction()
tolvex_app_context(${TOLVEX_GENERATED_DIR}/app_context_data.cpp ${PROJECT_VERSION})

# --- pictures -------------------------------------------------------------------------------
find_program(TOLVEX_RSVG_CONVERT rsvg-convert REQUIRED)
set(TOLVEX_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
file(MAKE_DIRECTORY ${TOLVEX_ICON_DIR})

function(tolvex_render_svg svg png size)
    add_custom_command(
        OUTPUT ${TOLVEX_ICON_DIR}/${png}
        COMMAND ${TOLVEX_RSVG_CONVERT} -w ${size} -h ${size} -o ${TOLVEX_ICON_DIR}/${png}
                ${PROJECT_SOURCE_DIR}/icons/${svg}
        DEPENDS ${PROJECT_SOURCE_DIR}/icons/${svg}
        VERBATIM)
endfunction()

tolvex_render_svg(tray-icon-color.svg tray-icon-color.png 32)
tolvex_render_svg(icon-green.svg icon-green.png 32)
tolvex_render_svg(icon.svg 32x32.png 32)
tolvex_render_svg(icon.svg 64x64.png 64)
tolvex_render_svg(icon.svg 128x128.png 128)
tolvex_render_svg(icon.svg 128x128@2x.png 256)

# The installers' icons from the same drawing: Windows' with the sizes its shell shows (the
# largest kept as PNG, as Windows stores it), and the macOS set.
find_program(TOLVEX_ICOTOOL icotool REQUIRED)
find_program(TOLVEX_PNG2ICNS png2icns REQUIRED)
foreach(size 16 24 48 512)
    tolvex_render_svg(icon.svg ${size}x${size}.png ${size})
endforeach()
set(ico_sizes 16x16.png 24x24.png 32x32.png 48x48.png)
list(TRANSFORM ico_sizes PREPEND ${TOLVEX_ICON_DIR}/)
add_custom_command(
    OUTPUT ${TOLVEX_ICON_DIR}/icon.ico
    COMMAND ${TOLVEX_ICOTOOL} --create -o ${TOLVEX_ICON_DIR}/icon.ico ${ico_sizes}
            --raw=${TOLVEX_ICON_DIR}/128x128@2x.png
    DEPENDS ${ico_sizes} ${TOLVEX_ICON_DIR}/128x128@2x.png
    VERBATIM)
set(icns_sizes 16x16.png 32x32.png 48x48.png 128x128.png 128x128@2x.png 512x512.png)
list(TRANSFORM icns_sizes PREPEND ${TOLVEX_ICON_DIR}/)
add_custom_command(
    OUTPUT ${TOLVEX_ICON_DIR}/icon.icns
    COMMAND ${TOLVEX_PNG2ICNS} ${TOLVEX_ICON_DIR}/icon.icns ${icns_sizes}
    DEPENDS ${icns_sizes}
    VERBATIM)
add_custom_target(tolvex_icons ALL DEPENDS
    ${TOLVEX_ICON_DIR}/64x64.png ${TOLVEX_ICON_DIR}/128x128.png ${TOLVEX_ICON_DIR}/128x128@2x.png
    ${TOLVEX_ICON_DIR}/icon.ico ${TOLVEX_ICON_DIR}/icon.icns)

add_custom_command(
    OUTPUT ${TOLVEX_GENERATED_DIR}/icons_data.cpp
    COMMAND ${TOLVEX_EMBED_ICONS} ${TOLVEX_ICON_DIR}/tray-icon-color.png ${TOLVEX_ICON_DIR}/icon-green.png
            ${TOLVEX_ICON_DIR}/32x32.png ${TOLVEX_GENERATED_DIR}/icons_data.cpp
    DEPENDS ${TOLVEX_EMBED_ICONS} ${TOLVEX_ICON_DIR}/tray-icon-color.png ${TOLVEX_ICON_DIR}/icon-green.png
            ${TOLVEX_ICON_DIR}/32x32.png
    COMMENT "Embedding the tray pictures and the default window icon"
    VERBATIM)

# Both generated sources are part of the shell's library (src/CMakeLists.txt). A custom command
# is only run for targets of its own directory, so this target carries them: the shell's library
# depends on it and is rebuilt whenever a generator or its input changes.
add_custom_target(tolvex_shell_generated DEPENDS ${TOLVEX_GENERATED_DIR}/app_context_data.cpp
                                                 ${TOLVEX_GENERATED_DIR}/icons_data.cpp)
if(TOLVEX_UPDATER_KEY_PAIR)
    add_dependencies(tolvex_shell_generated tolvex_update_keys)
endif()

if(NOT WIN32)
    # The window, its web view and the tray (src/shell/gtk/).
    pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
endif()

# --- web files ------------------------------------------------------------------------------
# tolvex_web_files(<library> <folder> <function> <input>...): a static library whose one function
# returns the packed table of every file under <folder>, packed again whenever an input changes.
function(tolvex_web_files library folder function)
    set(output ${TOLVEX_GENERATED_DIR}/${library}.cpp)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${TOLVEX_PACK_WEB} ${folder} ${function} ${output}
        DEPENDS ${TOLVEX_PACK_WEB} ${ARGN}
        COMMENT "Packing the web files of ${folder}"
        VERBATIM)
    add_library(${library} STATIC ${output})
    target_link_libraries(${library} PUBLIC tolvex_shell)
endfunction()

# The program embeds the web interface as this build makes it: Vite builds it into the build
# folder with this build's product site, so the page links to the site the backend opens. The
# pictures are drawn first (tools/art.mjs skips those that are up to date); the type checks are
# the interface's own build's (npm run build), which its tests use.
find_program(TOLVEX_NODE node REQUIRED)
set(TOLVEX_WEB_SOURCE ${PROJECT_SOURCE_DIR}/web)
set(TOLVEX_VITE ${TOLVEX_WEB_SOURCE}/node_modules/vite/bin/vite.js)
if(NOT EXISTS ${TOLVEX_VITE})
    message(FATAL_ERROR "The web interface's npm packages are not installed: run scripts/setup")
endif()
set(TOLVEX_WEB_DIST ${PROJECT_BINARY_DIR}/web-dist)
set(TOLVEX_WEB_BUILT ${PROJECT_BINARY_DIR}/web-dist.built)
file(GLOB_RECURSE web_inputs CONFIGURE_DEPENDS ${TOLVEX_WEB_SOURCE}/src/* ${TOLVEX_WEB_SOURCE}/tools/*)
list(APPEND web_inputs ${TOLVEX_WEB_SOURCE}/index.html ${TOLVEX_WEB_SOURCE}/vite.config.ts
     ${TOLVEX_WEB_SOURCE}/tsconfig.json ${TOLVEX_WEB_SOURCE}/package-lock.json)
add_custom_command(
    OUTPUT ${TOLVEX_WEB_BUILT}
    COMMAND ${TOLVEX_NODE} tools/art.mjs
    COMMAND ${CMAKE_COMMAND} -E env VITE_PRODUCT_SITE_DOMAIN=${TOLVEX_PRODUCT_SITE_DOMAIN}
            ${TOLVEX_NODE} ${TOLVEX_VITE} build --outDir ${TOLVEX_WEB_DIST} --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${TOLVEX_WEB_BUILT}
    WORKING_DIRECTORY ${TOLVEX_WEB_SOURCE}
    DEPENDS ${web_inputs}
    COMMENT "Building the web interface for the product site ${TOLVEX_PRODUCT_SITE_DOMAIN}"
    VERBATIM)
tolvex_web_files(tolvex_web_files ${TOLVEX_WEB_DIST} program_web_files ${TOLVEX_WEB_BUILT})

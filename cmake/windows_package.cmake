# The Windows program as it is installed: its resources (manifest, icon, version), compiled into
# the program by mingw-w64's windres, and its Windows Installer package, made by wixl (Debian's
# msitools). Windows builds only.
#
# tolvex_windows_resources(<target> <version>)
#     compiles packaging/windows/resources.rc.in, filled in for a program that reports <version>,
#     into the program <target>.
# tolvex_windows_package(<target> <msi> <program> <version>)
#     makes <msi> (target <target>, part of the build) from packaging/windows/package.wxs: the
#     program target <program> installed as tolvex.exe with the web view's loader, the engine beside it and the rule-set
#     resource, for <version>.

enable_language(RC)
find_program(TOLVEX_WIXL wixl REQUIRED)
set(TOLVEX_WINDOWS_ENGINE "" CACHE FILEPATH
    "The engine the Windows package installs beside the program as sing-box.exe; builds with tests carry the stand-in engine when it is empty")

# The names the package and the version resource show are the configuration's own.
file(READ ${PROJECT_SOURCE_DIR}/config/app.json tolvex_app_json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/config/app.json)
string(JSON TOLVEX_PRODUCT_NAME GET "${tolvex_app_json}" productName)
string(JSON TOLVEX_PRODUCT_AUTHORS GET "${tolvex_app_json}" package authors)
string(JSON TOLVEX_PRODUCT_DESCRIPTION GET "${tolvex_app_json}" package description)

function(tolvex_windows_resources target version)
    string(REPLACE "." ";" parts ${version})
    list(GET parts 0 TOLVEX_RC_MAJOR)
    list(GET parts 1 TOLVEX_RC_MINOR)
    list(GET parts 2 TOLVEX_RC_PATCH)
    set(TOLVEX_RC_VERSION ${version})
    set(TOLVEX_RC_PRODUCT ${TOLVEX_PRODUCT_NAME})
    set(TOLVEX_RC_COMPANY ${TOLVEX_PRODUCT_AUTHORS})
    set(TOLVEX_RC_DESCRIPTION ${TOLVEX_PRODUCT_DESCRIPTION})
    set(TOLVEX_RC_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/tolvex.manifest)
    set(TOLVEX_RC_ICON ${TOLVEX_ICON_DIR}/icon.ico)
    set(rc ${TOLVEX_GENERATED_DIR}/resources-${version}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/resources.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES
                                OBJECT_DEPENDS "${TOLVEX_RC_MANIFEST};${TOLVEX_RC_ICON}")
    add_dependencies(${target} tolvex_icons)
endfunction()

function(tolvex_windows_package target msi program version)
    if(TOLVEX_WINDOWS_ENGINE)
        set(engine ${TOLVEX_WINDOWS_ENGINE})
        set(engine_dependency ${TOLVEX_WINDOWS_ENGINE})
    elseif(TARGET tolvex-standin-engine)
        set(engine $<TARGET_FILE:tolvex-standin-engine>)
        set(engine_dependency tolvex-standin-engine)
    else()
        message(STATUS "No engine for the Windows package (TOLVEX_WINDOWS_ENGINE): ${msi} is not made")
        return()
    endif()
    # wixl finds the files only by paths relative to the folder it runs in.
    set(here ${PROJECT_BINARY_DIR})
    add_custom_command(
        OUTPUT ${msi}
        COMMAND ${TOLVEX_WIXL} --arch x64 -o ${msi}
                -D "Version=${version}" -D "Product=${TOLVEX_PRODUCT_NAME}"
                -D "Manufacturer=${TOLVEX_PRODUCT_AUTHORS}" -D "Description=${TOLVEX_PRODUCT_DESCRIPTION}"
                -D "Program=$<PATH:RELATIVE_PATH,$<TARGET_FILE:${program}>,${here}>"
                -D "WebViewLoader=$<PATH:RELATIVE_PATH,${TOLVEX_WEBVIEW2_LOADER_COPY},${here}>"
                -D "Engine=$<PATH:RELATIVE_PATH,${engine},${here}>"
                -D "RuleSet=$<PATH:RELATIVE_PATH,${TOLVEX_RULESET_RESOURCE},${here}>"
                -D "Icon=$<PATH:RELATIVE_PATH,${TOLVEX_ICON_DIR}/icon.ico,${here}>"
                ${PROJECT_SOURCE_DIR}/packaging/windows/package.wxs
        DEPENDS ${program} ${engine_dependency} ${TOLVEX_WEBVIEW2_LOADER_COPY} ${TOLVEX_RULESET_RESOURCE} ${TOLVEX_ICON_DIR}/icon.ico
                ${PROJECT_SOURCE_DIR}/packaging/windows/package.wxs
        WORKING_DIRECTORY ${here}
        COMMENT "Making the Windows Installer package ${msi}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${msi})
    # The icon and the rule-set are made by the top folder's rules.
    add_dependencies(${target} tolvex_icons tolvex_ruleset_resource tolvex_webview2_loader)
endfunction()

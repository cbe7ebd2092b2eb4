# The build-time generators, compiled for the machine that runs the build: shell.cmake includes
# this file in a native build, tools/host/CMakeLists.txt (the build machine's own project) in a
# cross build. Either defines tolvex_web_packer and the packages first.

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH source_root)

# The configuration generator reads the source with the same reader the program uses, so a
# source that builds is a source that starts.
# The permission code cuts the names it echoes with the text helpers.
add_executable(tolvex_gen_context
    ${source_root}/tools/gen_context.cpp
    ${source_root}/src/base/text.cpp
    ${source_root}/src/base/utf8.cpp
    ${source_root}/src/shell/app_config.cpp
    ${source_root}/src/shell/permissions.cpp
    ${source_root}/src/shell/update/semver.cpp)
target_include_directories(tolvex_gen_context PRIVATE ${source_root}/src)
# The open filter among the permissions reads Unicode's character properties.
target_link_libraries(tolvex_gen_context PRIVATE nlohmann_json::nlohmann_json PkgConfig::ICU)

pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(tolvex_embed_icons ${source_root}/tools/embed_icons.cpp)
target_link_libraries(tolvex_embed_icons PRIVATE PkgConfig::GDK_PIXBUF)

add_executable(tolvex_pack_web ${source_root}/tools/pack_web.cpp)
target_link_libraries(tolvex_pack_web PRIVATE tolvex_web_packer)

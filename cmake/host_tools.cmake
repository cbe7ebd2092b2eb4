# A cross build runs its generators on the build machine: tools/host, built with the build
# machine's compiler into host-tools/ of the build folder before anything needs them. Sets
# TOLVEX_GEN_CONTEXT, TOLVEX_EMBED_ICONS and TOLVEX_PACK_WEB to the programs.

include(ExternalProject)

set(host_dir ${PROJECT_BINARY_DIR}/host-tools)
set(TOLVEX_GEN_CONTEXT ${host_dir}/tolvex_gen_context)
set(TOLVEX_EMBED_ICONS ${host_dir}/tolvex_embed_icons)
set(TOLVEX_PACK_WEB ${host_dir}/tolvex_pack_web)

# Always built (a no-op when nothing changed), so an edited generator is rebuilt; the generated
# sources only follow when a program actually changed.
ExternalProject_Add(tolvex_host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/host
    BINARY_DIR ${host_dir}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    BUILD_ALWAYS TRUE
    BUILD_BYPRODUCTS ${TOLVEX_GEN_CONTEXT} ${TOLVEX_EMBED_ICONS} ${TOLVEX_PACK_WEB}
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD TRUE)

# tolvex_component(<folder> SOURCES <file>... [USES <component>...] [LIBRARIES <target>...])
#
# One folder of src/ as the static library tolvex_<folder>, linked to the components it USES,
# which must have been declared before it: the components form the layers of the backend, each
# above the ones it uses. The build checks every file of the folder before it compiles the
# library (check_includes.cmake): an include of a component the folder does not reach through
# its USES fails the build, and so does a POSIX or Win32 header outside src/platform/.

set(TOLVEX_CHECK_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)

# Adds the build step that checks the includes of `files` (paths under src/) against `reach`,
# and makes `target` wait for it.
function(tolvex_check_includes target files reach)
    string(REPLACE ";" "," file_list "${files}")
    string(REPLACE ";" "," reach_list "${reach}")
    list(TRANSFORM files PREPEND ${PROJECT_SOURCE_DIR}/src/ OUTPUT_VARIABLE inputs)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes-checked)
    add_custom_command(
        OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -DFILES=${file_list}
                -DREACH=${reach_list} -DSTAMP=${stamp} -P ${TOLVEX_CHECK_INCLUDES}
        DEPENDS ${inputs} ${TOLVEX_CHECK_INCLUDES}
        COMMENT "Checking the includes of ${target}"
        VERBATIM)
    add_custom_target(${target}_includes DEPENDS ${stamp})
    add_dependencies(${target} ${target}_includes)
endfunction()

function(tolvex_component folder)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;USES;LIBRARIES")
    set(target tolvex_${folder})
    add_library(${target} STATIC ${ARG_SOURCES})
    # Compiled a few files at a time: the headers and the inline code they share are compiled
    # once for each batch rather than once for each file, so the files of a folder keep their
    # file-local names apart. Compiled alone: the Windows layer's files, whose system headers
    # depend on the order they come in, and the sources the build generates, so that a program
    # that brings its own application context (the test builds' next version) links none of the
    # library's.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${TOLVEX_UNITY_BUILD})
    foreach(source IN LISTS ARG_SOURCES)
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${source}" generated)
        if(generated OR source MATCHES "^(platform/windows|shell/win32)/")
            set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    set(reach ${folder})
    foreach(lower IN LISTS ARG_USES)
        get_property(lower_reach GLOBAL PROPERTY TOLVEX_REACH_${lower})
        if(NOT lower_reach)
            message(FATAL_ERROR "component ${folder} uses ${lower}, which is not declared below it")
        endif()
        target_link_libraries(${target} PUBLIC tolvex_${lower})
        list(APPEND reach ${lower_reach})
    endforeach()
    list(REMOVE_DUPLICATES reach)
    set_property(GLOBAL PROPERTY TOLVEX_REACH_${folder} ${reach})
    target_link_libraries(${target} PUBLIC ${ARG_LIBRARIES})

    # Every file of the folder is checked, the other operating system's platform files included.
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src
         ${PROJECT_SOURCE_DIR}/src/${folder}/*.h ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
    tolvex_check_includes(${target} "${files}" "${reach}")
endfunction()

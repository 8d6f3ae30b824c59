# fd_add_test_modules(<prefix> <folder> [ONLY <names>])
#   The test modules built with fd_add_module into <folder> (the mods/ folder beside a test program
#   or a program variant), as targets <prefix>_<name>; with ONLY, just those. Sets <prefix>_TARGETS
#   in the caller for its DEPENDS. The modules write their calls to the log (journalmodule.h).
#     echo           "echo": answers with a copy of each command and reports it under its name
#     echotwin       a second "echo", loaded after the first
#     defaulta/b     two keeping every default body ("not_set")
#     nocreate       a library without "create"
#     missingsymbol  a library needing a function the program lacks
#     projector      "RemoteDesktop": answers startPojector with {"data": {username, password}}
#     viewer         "RdRender": reports from its own thread on {"cmd": "testReport"}
#     notes          a plain file, and a symbolic link to the echo module
function(fd_add_test_modules prefix folder)
    cmake_parse_arguments(A "" "" "ONLY" ${ARGN})
    set(all echo echotwin defaulta defaultb nocreate missingsymbol projector viewer notes)
    if(A_ONLY)
        set(all ${A_ONLY})
    endif()
    set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    set(targets "")
    foreach(name ${all})
        set(target ${prefix}_${name})
        if(name STREQUAL "notes")
            add_custom_target(${target}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dir}/notes.txt ${folder}/notes.txt
                COMMAND ${CMAKE_COMMAND} -E create_symlink libtestmod_echo.so ${folder}/libtestmod_echo_link.so
                VERBATIM)
        else()
            set(source ${name}.cpp)
            set(exports create)
            if(name MATCHES "^default")
                set(source defaultmod.cpp)
            elseif(name STREQUAL "nocreate")
                set(exports make)
            endif()
            # Each module's source is compiled once for every folder that holds the module.
            set(objects fd_testmod_objects_${name})
            if(NOT TARGET ${objects})
                fd_add_module_objects(${objects} SOURCES ${dir}/${source} LINKS Qt5::Qml Threads::Threads)
                target_include_directories(${objects} PRIVATE ${dir})
                if(name MATCHES "^default")
                    target_compile_definitions(${objects} PRIVATE TESTMOD_TAG="${name}")
                endif()
            endif()
            fd_add_module(${target} SOURCES $<TARGET_OBJECTS:${objects}> OUTPUT_DIRECTORY ${folder}
                EXPORTS ${exports} LINKS Qt5::Qml Threads::Threads)
            set_target_properties(${target} PROPERTIES OUTPUT_NAME testmod_${name})
        endif()
        list(APPEND targets ${target})
    endforeach()
    set(${prefix}_TARGETS ${targets} PARENT_SCOPE)
endfunction()

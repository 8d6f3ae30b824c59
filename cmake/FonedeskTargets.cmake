# Helpers shared by src/, tests/ and bench/. The layering of the program's targets is described at
# the top of src/CMakeLists.txt.

# fd_add_subsystem(<target> SOURCES <files> [LINKS <targets below it>])
#   One subsystem of the program as a static library. Tests and benchmarks link it as usual (only
#   what they use); the program links every subsystem whole, in the order they were added.
function(fd_add_subsystem target)
    cmake_parse_arguments(S "" "" "SOURCES;LINKS" ${ARGN})
    add_library(${target} STATIC ${S_SOURCES})
    target_link_libraries(${target} PUBLIC ${S_LINKS})
    set_property(GLOBAL APPEND PROPERTY FD_SUBSYSTEM_TARGETS ${target})
endfunction()

# fd_attach_resources(<target> <object library>)
#   Qt resources register themselves from static initialisers, which a static library would drop
#   unless something refers to them. The resource objects therefore go straight into every program
#   that links <target>, directly or through another subsystem, and never into a static library.
function(fd_attach_resources target resources)
    target_sources(${target} INTERFACE
        "$<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,STATIC_LIBRARY>>:$<TARGET_OBJECTS:${resources}>>")
endfunction()

# A program built from src/main.cpp: Fonedesk2 itself, and test-only variants that carry
# other resources (for example a main page that cannot be created).
function(fd_add_program target)
    cmake_parse_arguments(P "" "" "SOURCES" ${ARGN})
    add_executable(${target} ${CMAKE_SOURCE_DIR}/src/main.cpp ${P_SOURCES})
    # Modules loaded from mods/ bind their unresolved symbols to the program, so every object of
    # every subsystem ends up in it.
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
    if(TARGET fd_tsan_qtlocks)
        target_link_libraries(${target} PRIVATE fd_tsan_qtlocks)
    endif()
    get_property(subsystems GLOBAL PROPERTY FD_SUBSYSTEM_TARGETS)
    # Each archive once, whole. (The LINK_LIBRARY feature would name the archives a second time,
    # whole again, where they reach the program through one another.) The plain links below carry
    # their usage requirements and make the program relink when one changes.
    set(archives "")
    foreach(subsystem ${subsystems})
        list(APPEND archives "$<TARGET_FILE:${subsystem}>")
    endforeach()
    target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive")
    target_link_libraries(${target} PRIVATE ${subsystems})
    target_link_libraries(${target} PRIVATE
        pushwire chatwire voicewire
        Qt5::Widgets Qt5::Qml Qt5::Quick Qt5::QuickControls2 Qt5::WebView Threads::Threads)
endfunction()

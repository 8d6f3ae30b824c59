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

# fd_link_program_whole(<target>)
#   Links every subsystem into target whole and exports the result's symbols, so that modules
#   loaded from mods/ bind their unresolved symbols to it: the program, and tests that load modules.
function(fd_link_program_whole target)
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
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
        Qt5::Widgets Qt5::Qml Qt5::Quick Qt5::QuickControls2 Threads::Threads)
endfunction()

# A program built from src/main.cpp: Fonedesk2 itself, and test-only variants that carry
# other resources (for example a main page that cannot be created).
function(fd_add_program target)
    cmake_parse_arguments(P "" "" "SOURCES" ${ARGN})
    add_executable(${target} ${CMAKE_SOURCE_DIR}/src/main.cpp ${P_SOURCES})
    if(TARGET fd_tsan_qtlocks)
        target_link_libraries(${target} PRIVATE fd_tsan_qtlocks)
    endif()
    # Modules loaded from mods/ bind their unresolved symbols to the program, so every object of
    # every subsystem ends up in it.
    fd_link_program_whole(${target})
endfunction()

# fd_add_module(<target> SOURCES <files> [OUTPUT_DIRECTORY <folder>] [EXPORTS <functions>]
#               [LINKS <libraries>])
#   A module library loaded by the program from its mods/ folder (FONEDESK_MODS_DIR unless
#   OUTPUT_DIRECTORY says otherwise). It exports only its entry functions (EXPORTS, "create" by
#   default); everything else it defines stays its own, so that none of its symbols binds to a
#   like-named one of the program. Its references to the program's classes stay open and bind to
#   the program's exports when it is loaded: it sees the program's headers but links none of its
#   archives. LINKS: what it carries itself (Qt's shared libraries, a hidden copy of a static one).
function(fd_add_module target)
    cmake_parse_arguments(M "" "OUTPUT_DIRECTORY" "SOURCES;EXPORTS;LINKS" ${ARGN})
    if(NOT M_OUTPUT_DIRECTORY)
        set(M_OUTPUT_DIRECTORY ${FONEDESK_MODS_DIR})
    endif()
    if(NOT M_EXPORTS)
        set(M_EXPORTS create)
    endif()
    add_library(${target} MODULE ${M_SOURCES})
    set_target_properties(${target} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIRECTORY}
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    # Hidden visibility leaves what static libraries bring in; the version script hides that too.
    list(JOIN M_EXPORTS "; " globals)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
    file(CONFIGURE OUTPUT ${script} CONTENT "{\n    global: ${globals};\n    local: *;\n};\n")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:fd_core,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:fd_core,INTERFACE_COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE Qt5::Core ${M_LINKS})
endfunction()

# Helpers shared by src/, tests/ and bench/. The layering of the program's targets is described at
# the top of src/CMakeLists.txt.

# fd_add_subsystem(<target> SOURCES <files> [LINKS <targets below it>])
#   One subsystem of the program as a static library. Tests and benchmarks link it as usual (only
#   what they use); the program links every subsystem whole, in the order they were added.
#   With FONEDESK_SHARED_SUBSYSTEMS (the test build) it is a shared library instead: each of the
#   build's two hundred programs then links a few libraries rather than copying the archives, with
#   all their debug information, into itself.
function(fd_add_subsystem target)
    cmake_parse_arguments(S "" "" "SOURCES;LINKS" ${ARGN})
    if(FONEDESK_SHARED_SUBSYSTEMS)
        add_library(${target} SHARED ${S_SOURCES})
        # The objects stay those of the static build (nothing uses an export macro), so the two
        # builds share the compiler cache. Every symbol must resolve when the library is linked,
        # as it must when the program links the archives, not first when a test loads it.
        set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
        target_link_options(${target} PRIVATE "LINKER:-z,defs")
    else()
        add_library(${target} STATIC ${S_SOURCES})
    endif()
    target_link_libraries(${target} PUBLIC ${S_LINKS})
    fd_use_program_pch(${target})
    set_property(GLOBAL APPEND PROPERTY FD_SUBSYSTEM_TARGETS ${target})
endfunction()

# fd_add_program_pch(<target> SOURCES <host file> HEADERS <headers> INCLUDES <Qt targets>)
#   The Qt headers that most of the program's own sources parse before their own, precompiled once
#   by <target> for every subsystem, module and program source (fd_use_program_pch). GCC takes the
#   copy only where the flags it was made with hold: position-independent code (-fPIC, which every
#   library, module and object library has, where programs have -fPIE) and the same definitions of
#   every macro the headers test. So the copy is made with the definitions all its users share
#   (fd_core's and QtCore's, QT_NO_DEBUG among them in release builds), and takes the other Qt
#   modules' include folders (INCLUDES) without their QT_*_LIB definitions, which not every user has.
function(fd_add_program_pch target)
    cmake_parse_arguments(P "" "" "SOURCES;HEADERS;INCLUDES" ${ARGN})
    add_library(${target} OBJECT ${P_SOURCES})
    set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_libraries(${target} PRIVATE Qt5::Core)
    foreach(qt ${P_INCLUDES})
        target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${qt},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_compile_definitions(${target} PRIVATE QT_MESSAGELOGCONTEXT)
    target_precompile_headers(${target} PRIVATE ${P_HEADERS})
endfunction()

# fd_use_program_pch(<target>): the program's precompiled Qt headers for <target>'s C++ sources.
function(fd_use_program_pch target)
    target_precompile_headers(${target} REUSE_FROM fd_program_pch)
endfunction()

# fd_attach_resources(<target> <object library>)
#   Qt resources register themselves from static initialisers, which a static library would drop
#   unless something refers to them. The resource objects therefore go straight into every program
#   that links <target>, directly or through another subsystem, and never into a library: shared
#   subsystems would register them a second time, and before the program's own resources, which
#   must come first (a test's variant of a file replaces the subsystem's).
function(fd_attach_resources target resources)
    set(library "$<OR:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,STATIC_LIBRARY>,$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>>")
    target_sources(${target} INTERFACE "$<$<NOT:${library}>:$<TARGET_OBJECTS:${resources}>>")
endfunction()

# fd_link_program_whole(<target>)
#   Links every subsystem into target whole and exports the result's symbols, so that modules
#   loaded from mods/ bind their unresolved symbols to it: the program, and tests that load modules.
#   Shared subsystems are whole already: the target needs each of them, whether or not it calls
#   it, and modules bind to their exports.
function(fd_link_program_whole target)
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
    get_property(subsystems GLOBAL PROPERTY FD_SUBSYSTEM_TARGETS)
    if(FONEDESK_SHARED_SUBSYSTEMS)
        target_link_options(${target} PRIVATE "LINKER:--no-as-needed")
    else()
        # Each archive once, whole. (The LINK_LIBRARY feature would name the archives a second
        # time, whole again, where they reach the program through one another.) The plain links
        # below carry their usage requirements and make the program relink when one changes.
        set(archives "")
        foreach(subsystem ${subsystems})
            list(APPEND archives "$<TARGET_FILE:${subsystem}>")
        endforeach()
        target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive")
    endif()
    target_link_libraries(${target} PRIVATE ${subsystems})
    target_link_libraries(${target} PRIVATE
        pushwire chatwire voicewire
        Qt5::Widgets Qt5::Qml Qt5::Quick Qt5::QuickControls2 Threads::Threads)
endfunction()

# A program built from src/main.cpp: Fonedesk2 itself, and test-only variants that carry
# other resources (for example a main page that cannot be created).
function(fd_add_program target)
    cmake_parse_arguments(P "" "" "SOURCES" ${ARGN})
    # main.cpp is compiled once for the program and its test variants, with the flags of the
    # subsystems it includes (position-independent as theirs, so it takes their precompiled headers).
    if(NOT TARGET fd_program_main)
        add_library(fd_program_main OBJECT ${CMAKE_SOURCE_DIR}/src/main.cpp)
        set_target_properties(fd_program_main PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        get_property(subsystems GLOBAL PROPERTY FD_SUBSYSTEM_TARGETS)
        target_link_libraries(fd_program_main PRIVATE ${subsystems}
            pushwire chatwire voicewire Qt5::Widgets Qt5::Qml Qt5::Quick Qt5::QuickControls2)
        fd_use_program_pch(fd_program_main)
    endif()
    add_executable(${target} $<TARGET_OBJECTS:fd_program_main> ${P_SOURCES})
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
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
#   SOURCES may name the objects of fd_add_module_objects ($<TARGET_OBJECTS:...>) in place of files.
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
        LINKER_LANGUAGE CXX)
    fd_module_compile_settings(${target} "${M_LINKS}")
    # Hidden visibility leaves what static libraries bring in; the version script hides that too.
    list(JOIN M_EXPORTS "; " globals)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
    file(CONFIGURE OUTPUT ${script} CONTENT "{\n    global: ${globals};\n    local: *;\n};\n")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# fd_add_module_objects(<target> SOURCES <files> [LINKS <libraries>])
#   A module's sources compiled once, as fd_add_module compiles its own, for the modules built from
#   them into several mods/ folders: each names $<TARGET_OBJECTS:<target>> among its SOURCES.
function(fd_add_module_objects target)
    cmake_parse_arguments(M "" "" "SOURCES;LINKS" ${ARGN})
    add_library(${target} OBJECT ${M_SOURCES})
    fd_module_compile_settings(${target} "${M_LINKS}")
endfunction()

# What a module's sources compile with: the program's headers and definitions, hidden symbols.
function(fd_module_compile_settings target links)
    set_target_properties(${target} PROPERTIES
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:fd_core,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:fd_core,INTERFACE_COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE Qt5::Core ${links})
    fd_use_program_pch(${target})
    # A module's moc output, if any, is included by its sources; the automatic moc file is then
    # empty, and the precompiled copy would cost it as much as a source.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

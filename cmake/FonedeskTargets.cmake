# Helpers shared by src/, tests/ and bench/.

# Links the program library whole: every object (and so every static resource
# initialiser and every symbol a module may bind to) ends up in the binary.
function(fd_link_fonedesk target)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,fonedesk>")
endfunction()

# A program built from src/main.cpp: Fonedesk2 itself, and test-only variants that carry
# other resources (for example a main page that cannot be created).
function(fd_add_program target)
    cmake_parse_arguments(P "" "" "SOURCES" ${ARGN})
    add_executable(${target} ${CMAKE_SOURCE_DIR}/src/main.cpp ${P_SOURCES})
    # Modules loaded from mods/ bind their unresolved symbols to the program.
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    if(TARGET fonedesk)
        fd_link_fonedesk(${target})
    endif()
    target_link_libraries(${target} PRIVATE
        Qt5::Widgets Qt5::Qml Qt5::Quick Qt5::QuickControls2 Qt5::WebView Threads::Threads)
endfunction()

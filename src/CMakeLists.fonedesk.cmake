# Extra build steps of the program library "fonedesk" (included after the library exists).

# Widget forms (the boot page) are compiled from the .ui file beside their source.
set_target_properties(fonedesk PROPERTIES AUTOUIC ON)

# Interface translations: the .ts files are compiled to .qm at build time and carried as the
# resources ":/translate/<code>.qm". Refresh the .ts files from the sources with the target
# "fd_lupdate" after adding or changing a tr() text, then fill in both languages.
set(FD_TS_FILES
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/translate/en_US.ts
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/translate/zh_TW.ts)
set(FD_QM_DIR ${CMAKE_CURRENT_BINARY_DIR}/translate)
set_source_files_properties(${FD_TS_FILES} PROPERTIES OUTPUT_LOCATION ${FD_QM_DIR})
qt5_add_translation(FD_QM_FILES ${FD_TS_FILES})

set(FD_TRANSLATE_QRC ${FD_QM_DIR}/translate.qrc)
set(_fd_qrc "<RCC>\n    <qresource prefix=\"/translate\">\n")
foreach(qm ${FD_QM_FILES})
    get_filename_component(qm_name ${qm} NAME)
    string(APPEND _fd_qrc "        <file>${qm_name}</file>\n")
endforeach()
string(APPEND _fd_qrc "    </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${FD_TRANSLATE_QRC} CONTENT "${_fd_qrc}")

# rcc runs explicitly: the .qm files it packs do not exist until the build makes them.
set(FD_TRANSLATE_CPP ${FD_QM_DIR}/qrc_translate.cpp)
add_custom_command(
    OUTPUT ${FD_TRANSLATE_CPP}
    COMMAND Qt5::rcc --name translate --output ${FD_TRANSLATE_CPP} ${FD_TRANSLATE_QRC}
    DEPENDS ${FD_QM_FILES} ${FD_TRANSLATE_QRC}
    WORKING_DIRECTORY ${FD_QM_DIR}
    VERBATIM)
set_source_files_properties(${FD_TRANSLATE_CPP} PROPERTIES SKIP_AUTOGEN ON GENERATED ON)
target_sources(fonedesk PRIVATE ${FD_TRANSLATE_CPP})

add_custom_target(fd_lupdate
    COMMAND Qt5::lupdate -locations none -no-obsolete ${CMAKE_CURRENT_SOURCE_DIR} -extensions cpp,h,ui,qml,js
            -ts ${FD_TS_FILES}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    VERBATIM)

# The settings-value cipher.
target_link_libraries(fonedesk PUBLIC OpenSSL::Crypto)

# Log lines carry the source file and line of every message, in release builds too.
target_compile_definitions(fonedesk PUBLIC QT_MESSAGELOGCONTEXT)

include(${CMAKE_SOURCE_DIR}/cmake/SqliteTemplate.cmake)

# Server-profile database template, ":/database/config.sqlite".
fd_add_sqlite_template(fonedesk SQL ${CMAKE_CURRENT_SOURCE_DIR}/resources/database/config.sql RESOURCE database/config.sqlite)

# Per-user database template, ":/database/phone.sqlite".
fd_add_sqlite_template(fonedesk SQL ${CMAKE_CURRENT_SOURCE_DIR}/resources/database/phone.sql RESOURCE database/phone.sqlite)

# The meeting client's HTTP requests (cpp-httplib with its TLS client over OpenSSL).
target_link_libraries(fonedesk PUBLIC PkgConfig::HTTPLIB OpenSSL::SSL)

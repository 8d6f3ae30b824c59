include_guard(GLOBAL)

# fd_add_sqlite_template(<target> SQL <script.sql> RESOURCE <path inside the resources>)
#
# Template databases are kept in the tree as reviewable SQL scripts. At build time the sqlite3
# tool runs the script into a fresh file, which <target> then carries as the resource
# ":/<path>". A failing statement fails the build; a half-built file never becomes the output.
function(fd_add_sqlite_template target)
    cmake_parse_arguments(S "" "SQL;RESOURCE" "" ${ARGN})
    if(NOT S_SQL OR NOT S_RESOURCE)
        message(FATAL_ERROR "fd_add_sqlite_template: SQL and RESOURCE are required")
    endif()
    get_filename_component(sql "${S_SQL}" ABSOLUTE)
    string(MAKE_C_IDENTIFIER "${S_RESOURCE}" stem)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/sqlite_templates")
    set(db "${dir}/${stem}.sqlite")

    add_custom_command(OUTPUT "${db}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
        COMMAND ${CMAKE_COMMAND} -E rm -f "${db}.tmp"
        COMMAND ${SQLITE3_TOOL} -bail "${db}.tmp" ".read ${sql}"
        COMMAND ${CMAKE_COMMAND} -E rename "${db}.tmp" "${db}"
        DEPENDS "${sql}"
        COMMENT "Building the template database ${S_RESOURCE}"
        VERBATIM)

    set(qrc "${dir}/${stem}.qrc")
    file(CONFIGURE OUTPUT "${qrc}" CONTENT
"<RCC>
    <qresource prefix=\"/\">
        <file alias=\"${S_RESOURCE}\">${db}</file>
    </qresource>
</RCC>
")
    set_source_files_properties("${qrc}" PROPERTIES SKIP_AUTORCC ON)
    qt5_add_resources(rcc_sources "${qrc}")
    target_sources(${target} PRIVATE ${rcc_sources})
endfunction()

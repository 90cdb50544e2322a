# Debug symbols of the shipped binaries, apart from them: the binaries ship
# stripped, and a crash dump from an inspection PC is symbolised with the
# files of the debug zip. MinGW: DWARF in NAME.debug, found through the
# binary's .gnu_debuglink. MSVC: a PDB beside each binary. Both link without
# time stamps, so that one commit builds the same bytes.

if(MINGW)
    find_program(PCBTRANS_OBJCOPY NAMES ${CMAKE_OBJCOPY} x86_64-w64-mingw32-objcopy objcopy REQUIRED)
    # Paths in the debug information are relative to the source and build
    # folders, wherever they are.
    add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
    add_link_options(LINKER:--no-insert-timestamp)
elseif(MSVC)
    add_compile_options(/Brepro)
    add_link_options(/Brepro)
endif()

# pcbtrans_debug_symbols(TARGET): TARGET ships stripped, its symbols go to
# the Debug component (not in the main package; see the debug zip).
function(pcbtrans_debug_symbols target)
    if(MINGW)
        target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-g>)
        set(file "$<TARGET_FILE:${target}>")
        # objcopy stamps the PE header with SOURCE_DATE_EPOCH, or else now.
        set(objcopy "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${PCBTRANS_SOURCE_DATE}" "${PCBTRANS_OBJCOPY}")
        # The stamp changes with the commit: a new commit relinks, so that an
        # incremental build packs what a fresh one does.
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${PCBTRANS_GENERATED_INCLUDE}/pcbtrans_version.h")
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${objcopy} --only-keep-debug "${file}" "${file}.debug"
            COMMAND ${objcopy} --strip-all "--add-gnu-debuglink=${file}.debug" "${file}"
            VERBATIM)
        install(FILES "${file}.debug" DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Debug EXCLUDE_FROM_ALL)
    elseif(MSVC)
        target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:/Z7>)
        target_link_options(${target} PRIVATE $<$<CONFIG:Release>:/DEBUG /OPT:REF /OPT:ICF /PDBALTPATH:%_PDB%>)
        install(FILES "$<TARGET_PDB_FILE:${target}>" DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Debug
            EXCLUDE_FROM_ALL)
    endif()
endfunction()

# The Debian package: the programs, the default library, desktop entries with icons, the spectrum file
# types and manual pages made from the command-line programs' --help texts.
include(GNUInstallDirs)
set(pkg ${PROJECT_SOURCE_DIR}/packaging)
# Starters in bin for the programs installed in their own folder.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
foreach(program ZELK_II BRIX_MCA KOVA_MCA KOVA_KOPTA Isoforge BRIX_Isoforge KOVA_Isoforge Nuxport zelk-send)
  set(PROGRAM ${program})
  set(PROGRAM_DIR ${ZELK_INSTALL_PROGRAM_DIR})
  set(PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
  configure_file(${pkg}/starter.sh.in ${CMAKE_BINARY_DIR}/starters/${program} @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/starters/${program} DESTINATION bin)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/data/Library/ZELKLib.lib DESTINATION ${CMAKE_INSTALL_DATADIR}/zelk-suite/Library)
install(FILES ${pkg}/zelk-ii.desktop ${pkg}/isoforge.desktop ${pkg}/nuxport.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon zelk-ii isoforge nuxport)
  install(FILES ${pkg}/icons/${icon}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endforeach()
# The Debian changelog and copyright file every package carries.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND gzip -9nc ${pkg}/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${pkg}/changelog)
add_custom_target(zelk_package_doc ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz ${pkg}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zelk-suite)
install(FILES ${pkg}/zelk-suite-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME zelk-suite.xml)

# Manual pages of the window programs (written by hand) and of their edition names.
foreach(page ZELK_II Isoforge Nuxport)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${pkg}/man/${page}.1 > ${CMAKE_BINARY_DIR}/man/${page}.1.gz
    DEPENDS ${pkg}/man/${page}.1)
  list(APPEND window_pages ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
endforeach()
foreach(alias BRIX_MCA:ZELK_II KOVA_MCA:ZELK_II KOVA_KOPTA:ZELK_II BRIX_Isoforge:Isoforge KOVA_Isoforge:Isoforge)
  string(REPLACE ":" ";" pair ${alias})
  list(GET pair 0 name)
  list(GET pair 1 target)
  file(WRITE ${CMAKE_BINARY_DIR}/man/${name}.1 ".so man1/${target}.1\n")
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${name}.1.gz
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/man/${name}.1 > ${CMAKE_BINARY_DIR}/man/${name}.1.gz
    DEPENDS ${CMAKE_BINARY_DIR}/man/${name}.1)
  list(APPEND window_pages ${CMAKE_BINARY_DIR}/man/${name}.1.gz)
endforeach()
add_custom_target(zelk_window_man_pages ALL DEPENDS ${window_pages})
install(FILES ${window_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Manual pages of the command-line programs, from their --help (help2man, when installed).
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(man_pages)
  set(man_name_zelk-analyse "analyse gamma-ray spectrum files as the ZELK-II workstation does")
  set(man_name_zelk-sim "simulated ZELK-II analyser on a pseudo-terminal")
  set(man_name_zelk-send "send a command text to a running ZELK-II workstation")
  foreach(program zelk-analyse zelk-sim zelk-send)
    if(TARGET ${program})
      set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
      add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        # The folders --help names are the installed ones, not the build machine's.
        COMMAND ${CMAKE_COMMAND} -E env "ZELK_HOME=~/ZELK_II"
                "ZELK_COMMAND_SOCKET=$XDG_RUNTIME_DIR/ZELK_II-<user>-<data folder hash>"
                ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
                "--name=${man_name_${program}}" -o ${CMAKE_BINARY_DIR}/man/${program}.1 $<TARGET_FILE:${program}>
        COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/man/${program}.1
        DEPENDS ${program} VERBATIM)
      list(APPEND man_pages ${page})
    endif()
  endforeach()
  add_custom_target(zelk_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelk-suite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZELK-II developers <zelk-dev@zelk-suite.org>" CACHE STRING "Maintainer of the package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ZELK-II gamma-spectroscopy workstation and tools")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The multichannel-analyser workstation ZELK_II, the nuclide library editor
 Isoforge, the N42 converter Nuxport, the batch analysis program zelk-analyse,
 and the analyser simulator zelk-sim and command sender zelk-send.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # zelk-suite_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "shared-mime-info, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

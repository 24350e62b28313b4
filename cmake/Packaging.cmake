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
install(FILES ${pkg}/zelk-suite-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME zelk-suite.xml)

# Manual pages of the command-line programs, from their --help (help2man, when installed).
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(man_pages)
  foreach(program zelk-analyse zelk-sim zelk-send)
    if(TARGET ${program})
      set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
      add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
                --name=${program} -o ${CMAKE_BINARY_DIR}/man/${program}.1 $<TARGET_FILE:${program}>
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
set(CPACK_PACKAGE_CONTACT "ZELK-II developers <zelk-dev@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ZELK-II gamma-spectroscopy workstation, library editor, N42 converter and batch analysis")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ZELK-II gamma-spectroscopy suite
 The multichannel-analyser workstation ZELK_II, the nuclide library editor Isoforge, the N42
 converter Nuxport, the batch analysis program zelk-analyse, and the analyser simulator and command
 sender zelk-sim and zelk-send.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # zelk-suite_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "shared-mime-info, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

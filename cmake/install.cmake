# Installation and the Debian packages.
#
#   volmar  the programmer, boardsim (for training and checks), the manual,
#           the udev rule that lets the operator open USB serial adapters
#   fwdesk  the station (when it is built), fwgen and the starter files of a
#           new station folder; depends on volmar
#
# `cpack` in a build folder (or scripts/package) writes both packages. The
# version is the project's; the dependencies come from dpkg-shlibdeps.
include(GNUInstallDirs)

set(FW_RELEASE_DATE "2026-12-12")
set(FW_RELEASE_DATE_RFC2822 "Sat, 12 Dec 2026 12:00:00 +0000")
set(FW_MAINTAINER "Firmware bench team <bench@fwbench.org>")
set(FW_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(FW_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
# Fixed paths the programs and the manual pages name, relative to the prefix:
# Help looks for the manual in PREFIX/share/doc/volmar, the station for its
# starter files in PREFIX/share/fwdesk (both next to PREFIX/bin).
set(FW_VOLMAR_DOC share/doc/volmar)
set(FW_FWDESK_DOC share/doc/fwdesk)
set(FW_FWDESK_DATA share/fwdesk)
set(FW_UDEV_RULES lib/udev/rules.d)
set(VOLMAR_DOC_DIR /usr/${FW_VOLMAR_DOC})
set(FWDESK_DATA_DIR /usr/${FW_FWDESK_DATA})

# Generated files: the manual pages and changelog compressed as Debian wants
# them (gzip -9n, no time stamp), the metainfo with the project's version.
function(fw_gzip input output)
  execute_process(COMMAND gzip -9nc "${input}" OUTPUT_FILE "${output}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${input} failed")
  endif()
endfunction()

file(MAKE_DIRECTORY ${FW_PACKAGING_OUT}/man ${FW_PACKAGING_OUT}/metainfo)
foreach(page volmar boardsim fwdesk fwgen)
  configure_file(${FW_PACKAGING}/man/${page}.1 ${FW_PACKAGING_OUT}/man/${page}.1 @ONLY)
  fw_gzip(${FW_PACKAGING_OUT}/man/${page}.1 ${FW_PACKAGING_OUT}/man/${page}.1.gz)
endforeach()
foreach(app Volmar Fwdesk)
  configure_file(${FW_PACKAGING}/metainfo/org.fwbench.${app}.metainfo.xml.in
                 ${FW_PACKAGING_OUT}/metainfo/org.fwbench.${app}.metainfo.xml @ONLY)
endforeach()
configure_file(${FW_PACKAGING}/doc/changelog.in ${FW_PACKAGING_OUT}/changelog @ONLY)
fw_gzip(${FW_PACKAGING_OUT}/changelog ${FW_PACKAGING_OUT}/changelog.gz)

# fw_install_desktop(APP COMPONENT): desktop entry, icons and metainfo.
function(fw_install_desktop app component)
  set(id org.fwbench.${app})
  install(FILES ${FW_PACKAGING}/desktop/${id}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ${component})
  install(FILES ${FW_PACKAGING_OUT}/metainfo/${id}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT ${component})
  install(FILES ${FW_PACKAGING}/icons/${id}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps COMPONENT ${component})
  install(FILES ${FW_PACKAGING}/icons/${id}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT ${component})
endfunction()

# Everything the packages hold that the build makes; scripts/package and the
# package test build it before packing.
add_custom_target(fw_package_inputs)

# fw_install_programs(COMPONENT PROGRAM...): the programs of a package that
# this build has, each with its manual page.
function(fw_install_programs component)
  set(programs)
  foreach(program ${ARGN})
    if(TARGET ${program})
      list(APPEND programs ${program})
      install(FILES ${FW_PACKAGING_OUT}/man/${program}.1.gz
              DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    endif()
  endforeach()
  if(programs)
    install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
    add_dependencies(fw_package_inputs ${programs})
  endif()
endfunction()

# --- volmar -----------------------------------------------------------------
fw_install_programs(volmar volmar boardsim)
fw_install_desktop(Volmar volmar)
install(FILES ${FW_PACKAGING}/udev/60-volmar-serial.rules
        DESTINATION ${FW_UDEV_RULES} COMPONENT volmar)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/help/
        DESTINATION ${FW_VOLMAR_DOC}/help COMPONENT volmar
        PATTERN README EXCLUDE)
install(FILES ${FW_PACKAGING}/doc/copyright ${FW_PACKAGING_OUT}/changelog.gz
        DESTINATION ${FW_VOLMAR_DOC} COMPONENT volmar)

# Run from a build folder, Help finds the manual beside the program as well.
if(TARGET volmar)
  file(GLOB_RECURSE fw_help_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/help/*)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/help.stamp
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/help $<TARGET_FILE_DIR:volmar>/help
    COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/help.stamp
    DEPENDS ${fw_help_files}
    COMMENT "The manual beside volmar"
    VERBATIM)
  add_custom_target(volmar_help ALL DEPENDS ${PROJECT_BINARY_DIR}/help.stamp)
endif()

# --- fwdesk -----------------------------------------------------------------
fw_install_programs(fwdesk fwdesk fwgen)
if(TARGET fwdesk)
  fw_install_desktop(Fwdesk fwdesk)
endif()
# The starter files of a new station folder: an empty database (made by the
# build), the project template, empty parameter defaults and the status and
# file-mask lists.
if(TARGET fwdesk_makedb)
  add_custom_command(
    OUTPUT ${FW_PACKAGING_OUT}/station/firmware_db.dat
    COMMAND ${CMAKE_COMMAND} -E make_directory ${FW_PACKAGING_OUT}/station
    COMMAND ${CMAKE_COMMAND} -E rm -f ${FW_PACKAGING_OUT}/station/firmware_db.dat
    COMMAND fwdesk_makedb ${FW_PACKAGING_OUT}/station/firmware_db.dat
    DEPENDS fwdesk_makedb
    COMMENT "Empty firmware database for new stations"
    VERBATIM)
  add_custom_target(fw_station_database ALL DEPENDS ${FW_PACKAGING_OUT}/station/firmware_db.dat)
  add_dependencies(fw_package_inputs fw_station_database)
  install(FILES ${FW_PACKAGING_OUT}/station/firmware_db.dat
                ${PROJECT_SOURCE_DIR}/fwdesk/launch/usb.qb2
                ${FW_PACKAGING}/station/parameters.ini
                ${FW_PACKAGING}/station/firmware_status.txt
                ${FW_PACKAGING}/station/firmware_files.txt
          DESTINATION ${FW_FWDESK_DATA} COMPONENT fwdesk)
endif()
install(FILES ${FW_PACKAGING}/doc/copyright ${FW_PACKAGING_OUT}/changelog.gz
        DESTINATION ${FW_FWDESK_DOC} COMPONENT fwdesk)

# --- the packages -----------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME firmware-bench)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Firmware bench team")
set(CPACK_PACKAGE_CONTACT "${FW_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL volmar fwdesk)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FW_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_VOLMAR_PACKAGE_NAME volmar)
set(CPACK_DEBIAN_VOLMAR_PACKAGE_SECTION electronics)
# Qt's own texts (box buttons, file dialogs) in Russian.
set(CPACK_DEBIAN_VOLMAR_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_FWDESK_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_VOLMAR_DESCRIPTION
"in-system programmer for Atmel chips on a serial programmer board
Volmar drives a programmer board attached to a serial port and programs
Atmel chips through their serial programming interface: AVR
microcontrollers (ATmega, ATtiny, AT90, ATA), AT89S microcontrollers, the
AT86RF401 and AT25, AT26 and AT45 serial memories. It loads and saves Flash
and EEPROM images as Intel HEX or raw files, programs, reads, verifies,
blank-checks and erases chips, handles lock and fuse bits, keeps jobs in
project files and runs them unattended from the command line.

The package also holds boardsim, a simulated programmer board with a
target chip on a pseudo-terminal, for training and checks without
hardware, and a udev rule that lets the user at the seat open USB serial
adapters.")
set(CPACK_DEBIAN_FWDESK_PACKAGE_NAME fwdesk)
set(CPACK_DEBIAN_FWDESK_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FWDESK_PACKAGE_DEPENDS "volmar (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_FWDESK_DESCRIPTION
"firmware station for the Q47 vehicle navigator
Fwdesk keeps a catalogue of the navigator's firmware builds (Intel HEX
files) with their test records in a local database or on a shared MySQL
or MariaDB server, sets the device parameters of a build for one device
and starts the Volmar programmer on the patched copy.

The package also holds fwgen, which writes realistic navigator builds for
training and checks.")
include(CPack)

# The package test (label package): packs this build folder, checks the
# packages and what they install.
if(TARGET fwdesk)
  set(fw_fwdesk_expected with-fwdesk)
else()
  set(fw_fwdesk_expected without-fwdesk)
endif()
add_test(NAME package
         COMMAND bash ${FW_PACKAGING}/tests/package_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
                 ${fw_fwdesk_expected})
set_tests_properties(package PROPERTIES LABELS package TIMEOUT 900)

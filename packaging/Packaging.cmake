# The installed layout and the Debian package (cpack -G DEB, see scripts/package.sh).
#   /usr/lib/velkora/Velk, VelkGuardian   the two programs side by side, as they find each other
#   /usr/bin/velkora                      desktop start: base folder ~/.local/share/velkora
#   /usr/bin/dbsync, vlusign              the kit's comparison tool and the vendor's signing tool
#   /lib/systemd/system/velkora.service   unattended servers: base folder /var/lib/velkora
#   /etc/xdg/autostart/velkora.desktop    desktops: Velk starts with the user's session
set(velk_pkg ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS Velk VelkGuardian RUNTIME DESTINATION lib/velkora)
install(TARGETS vlusign RUNTIME DESTINATION bin)
install(PROGRAMS ${velk_pkg}/velkora DESTINATION bin)
install(FILES ${velk_pkg}/velkora.desktop DESTINATION share/applications)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/assets/icons/velkora-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME velkora.png)
endforeach()
install(FILES ${velk_pkg}/velkora.service DESTINATION /lib/systemd/system)
install(FILES ${velk_pkg}/velkora-autostart.desktop DESTINATION /etc/xdg/autostart
        RENAME velkora.desktop)
install(FILES ${velk_pkg}/copyright ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/velkora)
configure_file(${velk_pkg}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_target(velk_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/velkora)
foreach(page velkora dbsync vlusign)
  set(gz ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -9n -c ${velk_pkg}/man/${page}.1 > ${gz}
    DEPENDS ${velk_pkg}/man/${page}.1)
  list(APPEND velk_man_pages ${gz})
endforeach()
add_custom_target(velk_man_pages ALL DEPENDS ${velk_man_pages})
install(FILES ${velk_man_pages} DESTINATION share/man/man1)

# cpack installs what scripts/package.sh built (the programs and pages), without building every
# test first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Velkora developers <packages@velkora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "assistant for Firebird database applications")
# The synopsis comes from the summary above; this is the extended description.
set(CPACK_PACKAGE_DESCRIPTION
  "Velk lives in the notification area beside a vendor's Firebird/InterBase\n\
applications and speaks Bulgarian: scheduled backups (Firebird backup\n\
service, ZIP archives, FTP export, retention), updates of the vendor's\n\
applications with schema synchronisation, vendor messages and e-mail alerts.\n\
VelkGuardian restarts Velk when its heartbeat stops. On unattended servers\n\
the velkora systemd service runs Velk headless; on desktops it starts with\n\
the user's session.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the binaries (dpkg-shlibdeps); what they cannot tell is added here:
# Qt's own Bulgarian texts, adduser for the service user, and the Firebird engine that the
# client library loads as a plug-in (libEngine12.so, without it no file path opens: dbsync and
# the backup through the engine inside Velk need it on a machine without a Firebird server).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, qt6-translations-l10n, firebird3.0-server-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${velk_pkg}/postinst ${velk_pkg}/prerm ${velk_pkg}/postrm ${velk_pkg}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Install rules and the Debian package (CPack). The five programs go to bin/; the
# ticker's HTTP helper under libexec/kestrane/; the help page and the service's
# sample under share/kestrane/, where an installed program finds them; the desktop
# entry, icons, metainfo, autostart entry, systemd user units and man pages where a
# desktop and the package tools look for them.
include(GNUInstallDirs)

set(kestrane_resources ${CMAKE_SOURCE_DIR}/resources)
set(kestrane_app_id com.kestrane.Ticker)
set(kestrane_data_dir ${CMAKE_INSTALL_DATADIR}/kestrane)
install(TARGETS ticker ticker-service ticker-reg ticker-feed ticker-sign
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ticker-http RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kestrane)
install(FILES ${kestrane_resources}/ktrhelp.html DESTINATION ${kestrane_data_dir})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/service/sample/ DESTINATION ${kestrane_data_dir}/service-sample)

install(FILES ${kestrane_resources}/desktop/${kestrane_app_id}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${kestrane_resources}/desktop/${kestrane_app_id}.metainfo.xml
               ${CMAKE_BINARY_DIR}/package/${kestrane_app_id}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/${kestrane_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${kestrane_resources}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The socket is enabled for every user by the link in sockets.target.wants, so the
# first connection of any user's ticker starts that user's service.
set(kestrane_user_units lib/systemd/user)
install(FILES ${kestrane_resources}/systemd/kestrane-service.socket DESTINATION ${kestrane_user_units})
# The autostart entry and the service unit depend on the prefix.
configure_file(${CMAKE_SOURCE_DIR}/cmake/InstallPrefixed.cmake.in ${CMAKE_BINARY_DIR}/package/install-prefixed.cmake
               @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/package/install-prefixed.cmake)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package/wants)
file(CREATE_LINK ../kestrane-service.socket ${CMAKE_BINARY_DIR}/package/wants/kestrane-service.socket SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/package/wants/kestrane-service.socket
        DESTINATION ${kestrane_user_units}/sockets.target.wants)

# Man pages and the package's changelog (a native package's, changelog.gz), compressed without a name or time stamp,
# so that the same sources make the same package.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(CPACK_PACKAGE_CONTACT "Kestrane Software <ticker@kestrane.example.org>")
configure_file(${kestrane_resources}/debian/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
set(kestrane_compressed)
function(kestrane_compress source target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${GZIP_PROGRAM} -DSOURCE=${source} -DTARGET=${target}
            -P ${CMAKE_SOURCE_DIR}/cmake/Compress.cmake
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/cmake/Compress.cmake VERBATIM)
  set(kestrane_compressed ${kestrane_compressed} ${target} PARENT_SCOPE)
endfunction()
set(kestrane_man_pages)
foreach(program ticker ticker-service ticker-reg ticker-feed ticker-sign)
  kestrane_compress(${kestrane_resources}/man/${program}.1 ${CMAKE_BINARY_DIR}/package/man/${program}.1.gz)
  list(APPEND kestrane_man_pages ${CMAKE_BINARY_DIR}/package/man/${program}.1.gz)
endforeach()
kestrane_compress(${CMAKE_BINARY_DIR}/package/changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
add_custom_target(package-documents ALL DEPENDS ${kestrane_compressed})
install(FILES ${kestrane_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz ${kestrane_resources}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrane-ticker)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrane-ticker)
set(CPACK_PACKAGE_VENDOR "Kestrane Software")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "news and stock ticker for the desktop panel")
# The summary becomes the first line; CPack indents these lines and marks the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kestrane Ticker scrolls stock quotes, the weather at a list of airports
and news headlines across a narrow strip in the panel beside the clock, in
a small window of its own, or along the bottom of the screen saver.

The package holds the ticker, its content service with invented sample
data (started for each user by a systemd user socket on its first
connection), and the command-line tools for its settings and content.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from the binaries; the X11 platform plugin and the fonts are
# loaded at run time, so the binaries do not name them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2")
# Headlines and the help page open in the desktop's default browser through xdg-open
# when no browser command is set.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${kestrane_resources}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Installs with DESTDIR and the real prefix, so the decisions above see /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

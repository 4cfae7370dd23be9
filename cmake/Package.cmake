# Install rules, which the Debian package (debian/, built by scripts/package) uses as
# they stand. The programs go to bin/ under the project's name, so that they clash
# with no other package's (the build tree keeps the short names); the ticker's HTTP
# helper under libexec/kestrane/; the help page and the service's sample under
# share/kestrane/, where an installed program finds them; the desktop entry, icons,
# metainfo, autostart entry, systemd user units and man pages where a desktop and
# the package tools look for them.
include(GNUInstallDirs)

set(kestrane_resources ${CMAKE_SOURCE_DIR}/resources)
set(kestrane_app_id com.kestrane.Ticker)
set(kestrane_data_dir ${CMAKE_INSTALL_DATADIR}/kestrane)
# Each program, as the build tree names it and as it is installed.
set(kestrane_installed_names ticker kestrane-ticker ticker-service kestrane-service ticker-reg kestrane-reg
                             ticker-feed kestrane-feed ticker-sign kestrane-sign)
while(kestrane_installed_names)
  list(POP_FRONT kestrane_installed_names program installed)
  install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${installed})
  install(FILES ${kestrane_resources}/man/${installed}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endwhile()
install(TARGETS ticker-http RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kestrane)
install(FILES ${kestrane_resources}/ktrhelp.html DESTINATION ${kestrane_data_dir})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/service/sample/ DESTINATION ${kestrane_data_dir}/service-sample)

install(FILES ${kestrane_resources}/desktop/${kestrane_app_id}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The release's date is the build's version time, so the same sources make the same file.
set(kestrane_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${KESTRANE_VERSION_TIME})
string(TIMESTAMP kestrane_release_date "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${kestrane_saved_epoch}")
configure_file(${kestrane_resources}/desktop/${kestrane_app_id}.metainfo.xml
               ${CMAKE_BINARY_DIR}/package/${kestrane_app_id}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/${kestrane_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${kestrane_resources}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The units; the package enables the socket for every user (dh_installsystemduser),
# so that the first connection of a user's ticker starts that user's service.
set(kestrane_user_units lib/systemd/user)
install(FILES ${kestrane_resources}/systemd/kestrane-service.socket DESTINATION ${kestrane_user_units})
# The autostart entry and the service unit depend on the prefix.
configure_file(${CMAKE_SOURCE_DIR}/cmake/InstallPrefixed.cmake.in ${CMAKE_BINARY_DIR}/package/install-prefixed.cmake
               @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/package/install-prefixed.cmake)

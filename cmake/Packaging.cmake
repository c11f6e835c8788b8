# The Debian packages, made by CPack from a release tree (./play package):
#   korvane  the client in /usr/lib/korvane with its battlefield beside it (where it looks for its
#            files), /usr/games/korvane leading there, the menu entry, icons, metainfo, man page
#   srvkv    the server the same way, also on the administrator's path (/usr/sbin/srvKV), its man
#            page, /etc/srvkv/srvKV.conf (a conffile, every key commented out, written from the
#            option table) and a systemd unit that runs it as the system user srvkv with
#            /var/lib/srvkv as its game folder and its control socket in /run/srvkv
# Their rules belong to the components korvane and srvkv only: a plain `cmake --install` (a game
# folder) never installs them.
include(GNUInstallDirs)

set(KV_HOMEPAGE "https://korvane.invalid" CACHE STRING "The project's web page (the metainfo's links)")
set(KV_MAINTAINER "korvane developers <korvane@korvane.invalid>" CACHE STRING
    "Who answers for the packages (their Maintainer and changelog)")
set(KV_APPSTREAM_ID "io.korvane.korvane")
set(KV_PACKAGE_DIR ${CMAKE_BINARY_DIR}/packaging)

# Man pages and the changelog, gzipped as Debian wants them (no name or time in the header).
function(kv_gzip input output)
  configure_file(${input} ${KV_PACKAGE_DIR}/${output} @ONLY)
  add_custom_command(OUTPUT ${KV_PACKAGE_DIR}/${output}.gz
    COMMAND gzip -9nkf ${KV_PACKAGE_DIR}/${output}
    DEPENDS ${KV_PACKAGE_DIR}/${output}
    VERBATIM)
endfunction()
kv_gzip(${PROJECT_SOURCE_DIR}/packaging/korvane.6 korvane.6)
kv_gzip(${PROJECT_SOURCE_DIR}/packaging/srvKV.6 srvKV.6)
kv_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/korvane.metainfo.xml.in
               ${KV_PACKAGE_DIR}/${KV_APPSTREAM_ID}.metainfo.xml @ONLY)
add_custom_command(OUTPUT ${KV_PACKAGE_DIR}/srvKV.conf
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:kvconf>
          ${KV_PACKAGE_DIR}/srvKV.conf
  DEPENDS kvconf
  COMMENT "Writing srvKV.conf from the option table"
  VERBATIM)
add_custom_target(kv_packaging_files ALL DEPENDS
  ${KV_PACKAGE_DIR}/korvane.6.gz ${KV_PACKAGE_DIR}/srvKV.6.gz ${KV_PACKAGE_DIR}/changelog.gz
  ${KV_PACKAGE_DIR}/srvKV.conf)
file(CREATE_LINK ../lib/korvane/korvane ${KV_PACKAGE_DIR}/korvane SYMBOLIC)
file(CREATE_LINK ../lib/srvkv/srvKV ${KV_PACKAGE_DIR}/srvKV SYMBOLIC)

set(kv_share ${CMAKE_INSTALL_DATAROOTDIR})
foreach(component korvane srvkv)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${KV_PACKAGE_DIR}/changelog.gz
          DESTINATION ${kv_share}/doc/${component} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

install(TARGETS korvane RUNTIME DESTINATION lib/korvane COMPONENT korvane EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/bin/mapa.bmp DESTINATION lib/korvane
        COMPONENT korvane EXCLUDE_FROM_ALL)
install(FILES ${KV_PACKAGE_DIR}/korvane DESTINATION games COMPONENT korvane EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/korvane.desktop
        DESTINATION ${kv_share}/applications COMPONENT korvane EXCLUDE_FROM_ALL)
foreach(size 48 128 256)
  install(FILES ${CMAKE_BINARY_DIR}/icons/korvane-${size}.png
          DESTINATION ${kv_share}/icons/hicolor/${size}x${size}/apps RENAME korvane.png
          COMPONENT korvane EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/icons/korvane.svg DESTINATION ${kv_share}/icons/hicolor/scalable/apps
        COMPONENT korvane EXCLUDE_FROM_ALL)
install(FILES ${KV_PACKAGE_DIR}/${KV_APPSTREAM_ID}.metainfo.xml DESTINATION ${kv_share}/metainfo
        COMPONENT korvane EXCLUDE_FROM_ALL)
install(FILES ${KV_PACKAGE_DIR}/korvane.6.gz DESTINATION ${kv_share}/man/man6
        COMPONENT korvane EXCLUDE_FROM_ALL)

install(TARGETS srvKV RUNTIME DESTINATION lib/srvkv COMPONENT srvkv EXCLUDE_FROM_ALL)
install(FILES ${KV_PACKAGE_DIR}/srvKV DESTINATION games COMPONENT srvkv EXCLUDE_FROM_ALL)
# /usr/games is on neither root's path nor sudo's secure_path: the operator's "sudo srvKV ctl ..."
# finds it here.
install(FILES ${KV_PACKAGE_DIR}/srvKV DESTINATION sbin COMPONENT srvkv EXCLUDE_FROM_ALL)
install(FILES ${KV_PACKAGE_DIR}/srvKV.6.gz DESTINATION ${kv_share}/man/man6
        COMPONENT srvkv EXCLUDE_FROM_ALL)
# Outside the prefix, as the unit below; listed in the package's conffiles.
install(FILES ${KV_PACKAGE_DIR}/srvKV.conf DESTINATION /etc/srvkv COMPONENT srvkv EXCLUDE_FROM_ALL)
# Where Debian 12 keeps the units of its packages: /lib, outside the prefix. The DEB generator
# installs into a scratch root of its own (DESTDIR), so the absolute path lands in the package.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/srvkv.service DESTINATION /lib/systemd/system
        COMPONENT srvkv EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "korvane")
set(CPACK_PACKAGE_CONTACT "${KV_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL korvane srvkv)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KV_HOMEPAGE})
set(CPACK_DEBIAN_KORVANE_PACKAGE_NAME korvane)
set(CPACK_DEBIAN_SRVKV_PACKAGE_NAME srvkv)
# Loaded when the program runs, so shlibdeps cannot see them: SDL2 for the sound (without it the
# game is silent) and the fonts metric-compatible with those the window asks for.
set(CPACK_DEBIAN_KORVANE_PACKAGE_RECOMMENDS "libsdl2-2.0-0, fonts-liberation")
set(CPACK_DEBIAN_SRVKV_PACKAGE_DEPENDS "adduser")
set(CPACK_COMPONENT_KORVANE_DESCRIPTION
    "tank battle for up to four players on a local network\nThe korvane game client: four players drive a tank each, the others wait in a\nline and watch. It finds the server on its subnet by itself.")
set(CPACK_COMPONENT_SRVKV_DESCRIPTION
    "server of the korvane tank battle\nsrvKV keeps the registry of players, gives four of them a tank and streams\nthe battle. It runs as a systemd service with /var/lib/srvkv as its folder.")
set(CPACK_DEBIAN_SRVKV_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/deb/srvkv/conffiles
    ${PROJECT_SOURCE_DIR}/packaging/deb/srvkv/postinst
    ${PROJECT_SOURCE_DIR}/packaging/deb/srvkv/prerm
    ${PROJECT_SOURCE_DIR}/packaging/deb/srvkv/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

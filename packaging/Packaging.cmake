# What an installed Orvex holds beside its programs, and the Debian package.
#
# The programs find their shared files in <bin>/../share/orvex, so the
# installed tree may be moved as a whole: the binary and data folders keep
# their GNU names relative to the prefix.
set(ORVEX_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/orvex)

install(FILES ${PROJECT_SOURCE_DIR}/app/Database.reg DESTINATION ${ORVEX_SHARE_DIR})

# Desktop integration under the application id.
set(ORVEX_APP_ID example.brellon.Orvex)
set(ORVEX_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
install(FILES ${ORVEX_PACKAGING_DIR}/${ORVEX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ORVEX_PACKAGING_DIR}/${ORVEX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ORVEX_PACKAGING_DIR}/icons/${ORVEX_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The PNG sizes are rendered from the SVG and kept in the source tree:
#   rsvg-convert -w N -h N example.brellon.Orvex.svg -o example.brellon.Orvex-N.png
foreach(size 48 128 256)
  install(FILES ${ORVEX_PACKAGING_DIR}/icons/${ORVEX_APP_ID}-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${ORVEX_APP_ID}.png)
endforeach()

# Copies SOURCE into the build folder as NAME.gz, compressed as Debian keeps
# such files (-n: no name or time stamp, so the same text gives the same
# bytes), and appends the result to the list in OUT_LIST.
function(orvex_gzip source name out_list)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/gz/${name})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND gzip -9 -n -f ${copy}
                     DEPENDS ${source}
                     VERBATIM)
  set(${out_list} ${${out_list}} ${copy}.gz PARENT_SCOPE)
endfunction()

set(ORVEX_MAN_PAGES)
orvex_gzip(${ORVEX_PACKAGING_DIR}/man/orvex.1 orvex.1 ORVEX_MAN_PAGES)
orvex_gzip(${ORVEX_PACKAGING_DIR}/man/orvex-cli.1 orvex-cli.1 ORVEX_MAN_PAGES)
install(FILES ${ORVEX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's copyright and change log, where Debian keeps them.
set(ORVEX_DOC_FILES)
orvex_gzip(${ORVEX_PACKAGING_DIR}/debian/changelog changelog.Debian ORVEX_DOC_FILES)
install(FILES ${ORVEX_DOC_FILES} ${ORVEX_PACKAGING_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvex)
add_custom_target(orvex-gz ALL DEPENDS ${ORVEX_MAN_PAGES} ${ORVEX_DOC_FILES})

# The Debian package: cpack -G DEB in the build folder, or the "package" target.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvex)
set(CPACK_PACKAGE_VENDOR Brellon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and exporter for TIGER/Line 2006 census maps")
# Lines of the long description as Debian shows them (at most 80 columns).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Orvex reads the US Census Bureau's TIGER/Line 2006 data from compressed\n"
       "per-state databases, draws states, counties and layers on a map where\n"
       "shapes can be picked to read their attributes, and exports them as\n"
       "shapefiles named the user's way. The command-line tool orvex-cli lists\n"
       "and exports the same data for scripting.\n"
       "A sample data set of Delaware, Iowa and New Mexico is included.")
set(CPACK_PACKAGE_CONTACT "Brellon <orvex@brellon.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://brellon.example/orvex)
# Libraries linked by the programs; the embedded database engine is a plugin
# the client library loads at run time, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core")
include(CPack)

# The Debian package: "cpack" (or "ninja package") in a build directory makes
# qxreplay_<version>_<arch>.deb with the program in /usr/bin. Its Depends
# field names the packages of every library the program loads: those it
# links (dpkg-shlibdeps, with their least versions) and those its libraries
# load in turn (IndirectDepends.cmake, at packaging time).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qxreplay)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "qxreplay maintainers <qxreplay@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Replay debugger for recorded executions of Quenx programs")
set(CPACK_PACKAGE_DESCRIPTION "A debug adapter (Debug Adapter Protocol on stdin and stdout)\n\
that replays a recorded execution of a Quenx program for an editor, forwards\n\
and backwards, and the report modes that describe a replay package and an\n\
execution's timeline.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(QX_PACKAGED_PROGRAM "${CMAKE_BINARY_DIR}/app/qxreplay")
configure_file(${CMAKE_CURRENT_LIST_DIR}/IndirectDepends.cmake.in
               ${CMAKE_BINARY_DIR}/IndirectDepends.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/IndirectDepends.cmake)
include(CPack)

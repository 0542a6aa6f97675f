# The Debian package: `scripts/package`, or `cpack -G DEB` in the build folder,
# writes kx410_VERSION_ARCH.deb there.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kx410)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KX-410 console maintainers <kx410@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control console for the KX-410 environmental noise logger")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Links to a KX-410 noise logger over a serial cable or a dial-up modem, shows\n\
its live level and status, starts and stops measurements, programs its\n\
timers, calibrates it, downloads its statistical buffers into CSV files and\n\
plots them, in a window or a text terminal. With a logger simulator for\n\
rehearsals and tests.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# kx410_1.5.0_amd64.deb: the Debian name, without a revision.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The linked libraries (SDL2, ncurses, zlib, libpng, the C++ run time) come
# from dpkg-shlibdeps; the screen font is read at run time, so its package
# is named by hand.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "console-data")
find_program(KX410_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KX410_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found (package dpkg-dev): a package built here lists console-data only")
endif()
include(CPack)

add_test(NAME package
         COMMAND ${CMAKE_SOURCE_DIR}/tests/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(package PROPERTIES LABELS "package" SKIP_RETURN_CODE 77 TIMEOUT 300)

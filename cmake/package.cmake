# SPDX-FileCopyrightText: 2026 The KX-410 console developers
# SPDX-License-Identifier: MIT
#
# The Debian package: `scripts/package` builds it as Debian builds packages
# (dpkg-buildflags, hardened, reproducible, the prefix /usr) and writes
# kx410_VERSION_ARCH.deb.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kx410)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KX410_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KX410_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KX410_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control console for the KX-410 environmental noise logger")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Links to a KX-410 noise logger over a serial cable or a dial-up modem, shows\n\
its live level and status, starts and stops measurements, programs its\n\
timers, calibrates it, downloads its statistical buffers into CSV files and\n\
plots them, in a window or a text terminal. With a logger simulator for\n\
rehearsals and tests.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The package's install is this build's own, with its prefix (/usr, from
# scripts/package) and the staging folder as DESTDIR, so that what depends
# on the prefix is made for it: the site defaults go to /etc/kx410
# (install_prefixed.cmake).
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
# kx410_1.5.0_amd64.deb: the Debian name, without a revision.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The site defaults are conffiles: an upgrade never overwrites an
# administrator's edit silently. The maintainer scripts give the access
# codes their group.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The linked libraries (SDL2, ncurses, zlib, libpng, the C++ run time) come
# from dpkg-shlibdeps; the postinst makes the group kx410 with adduser.
# The screen font is built in (font.cmake).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
# The PC's own screen font, drawn in place of the built-in one where it is
# there; only suggested, as console-data asks a keyboard question when it is
# installed.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "console-data")
find_program(KX410_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KX410_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found (package dpkg-dev): a package built here lists no libraries")
endif()
include(CPack)

# The package test builds the package from the source twice, whatever this
# build's own flags, so it runs in the everyday build alone (the first of
# scripts/test-all's four), not again in the sanitizer, release and clang builds.
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT KX410_SANITIZE)
  add_test(NAME package COMMAND ${CMAKE_SOURCE_DIR}/tests/package_test.sh ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION})
  set_tests_properties(package PROPERTIES LABELS "package" SKIP_RETURN_CODE 77 TIMEOUT 3000)
endif()

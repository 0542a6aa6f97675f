# SPDX-FileCopyrightText: 2026 The KX-410 console developers
# SPDX-License-Identifier: MIT
#
# Versions, install rules, manual pages and the Debian package.
#
# The programs are installed by name when their target exists, so a new
# program joins by being named in KX410_PROGRAMS (and getting a page in
# man/). The layout follows from the prefix, because the console finds its
# pieces relative to its own folder (platform/posix/install_layout.h):
#   bin/kx410 ...   share/man/man1/*.1.gz   share/doc/kx410/
#   the site defaults KX410.DEF and ACCESS.DEF: /etc/kx410/ for the prefix
#   /usr, else PREFIX/etc/kx410/
# The paths that depend on the prefix (the site defaults, the manual pages
# that name them) are made when installing, from the prefix of that install.

set(KX410_PROGRAMS kx410 kx410-sim kx410-batch)
list(APPEND KX410_PROGRAMS kx410-fleet)

# ---- one version for every program: project(VERSION) ----------------------
configure_file(${CMAKE_CURRENT_LIST_DIR}/kx410_version.h.in
               ${CMAKE_BINARY_DIR}/generated/kx410_version.h @ONLY)
add_library(kx410_version INTERFACE)
target_include_directories(kx410_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# The tests compare the programs' --version with it.
if(TARGET kx410_tests)
  target_link_libraries(kx410_tests PRIVATE kx410_version)
endif()

set(KX410_INSTALLED_PROGRAMS "")
foreach(program IN LISTS KX410_PROGRAMS)
  if(TARGET ${program})
    target_link_libraries(${program} PRIVATE kx410_version)
    install(TARGETS ${program} RUNTIME DESTINATION bin)
    list(APPEND KX410_INSTALLED_PROGRAMS ${program})
  endif()
endforeach()

# ---- the build folder's template ----------------------------------------------
# Programs run from this build folder, wherever it is, find the checkout's
# ready working folder through this file beside them.
file(WRITE ${CMAKE_BINARY_DIR}/kx410-source-work.path "${CMAKE_SOURCE_DIR}/work\n")

# ---- manual pages ------------------------------------------------------------
# Written by hand in man(7); the version and the site defaults' folder come
# in from here. The build's own copies (for the test) name the folder of
# the configured prefix; an install makes its pages again for its own prefix.
find_program(KX410_GZIP gzip REQUIRED)  # for the installed pages and the changelog
set(KX410_SITE_DEFAULTS ${CMAKE_INSTALL_PREFIX}/etc/kx410)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(KX410_SITE_DEFAULTS /etc/kx410)
endif()
foreach(program IN LISTS KX410_PROGRAMS)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  configure_file(${CMAKE_SOURCE_DIR}/man/${program}.1.in ${page} @ONLY)
endforeach()

# ---- the Debian package's documents ------------------------------------------
set(KX410_MAINTAINER "KX-410 console developers <kx410-console@users.noreply.github.com>"
    CACHE STRING "The package's maintainer, as name <mail address>")
set(KX410_HOMEPAGE "https://github.com/kx410-console/kx410" CACHE STRING "The project's home page")
# The date of the changelog entry: that of the last commit when the package
# is built (scripts/package sets SOURCE_DATE_EPOCH), so two builds of one
# commit are the same.
string(TIMESTAMP KX410_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
# KX410_FONT_COPYRIGHT: from font.cmake.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)

# ---- what the install does with the prefix --------------------------------------
install(CODE "set(KX410_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
set(KX410_BINARY_DIR \"${CMAKE_BINARY_DIR}\")
set(PROJECT_VERSION \"${PROJECT_VERSION}\")
set(KX410_PROGRAMS \"${KX410_INSTALLED_PROGRAMS}\")
set(KX410_GZIP \"${KX410_GZIP}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_prefixed.cmake)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/debian/copyright DESTINATION share/doc/kx410)
install(FILES ${CMAKE_SOURCE_DIR}/man/examples/kx410-download.crontab
              ${CMAKE_SOURCE_DIR}/man/examples/kx410-download.service
              ${CMAKE_SOURCE_DIR}/man/examples/kx410-download.timer
              ${CMAKE_SOURCE_DIR}/man/examples/99-kx410.rules
        DESTINATION share/doc/kx410/examples)
# The fleet's units, verified by tests/fleet_units_test.sh.
install(FILES ${CMAKE_SOURCE_DIR}/man/examples/kx410-fleet.service ${CMAKE_SOURCE_DIR}/man/examples/kx410-fleet.timer
        DESTINATION share/doc/kx410/examples)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides DESTINATION share/lintian/overrides RENAME kx410)

find_program(KX410_MAN man)
if(KX410_MAN)
  # Every program is built with the suite, so every page is checked against
  # its program's --help.
  set(KX410_PROGRAM_FILES "")
  foreach(program IN LISTS KX410_PROGRAMS)
    list(APPEND KX410_PROGRAM_FILES $<TARGET_FILE:${program}>)
  endforeach()
  add_test(NAME man_pages
           COMMAND ${CMAKE_SOURCE_DIR}/tests/man_pages_test.sh ${CMAKE_BINARY_DIR}/man ${KX410_PROGRAM_FILES})
  set_tests_properties(man_pages PROPERTIES LABELS "man" SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)

# Versions, install rules, manual pages and the Debian package.
#
# The programs are installed by name when their target exists, so a new
# program joins by being named in KX410_PROGRAMS (and getting a page in
# man/). The layout is fixed because the console finds its pieces relative
# to its own folder (platform/posix/install_layout.h):
#   bin/kx410 ...   share/kx410/template/   share/man/man1/*.1.gz

set(KX410_PROGRAMS kx410 kx410-sim kx410-batch)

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

# ---- the working folder template -------------------------------------------
install(FILES ${CMAKE_SOURCE_DIR}/work/KX410.DEF ${CMAKE_SOURCE_DIR}/work/ACCESS.DEF
        DESTINATION share/kx410/template)
install(DIRECTORY DESTINATION share/kx410/template/data)

# ---- manual pages ------------------------------------------------------------
# Written by hand in man(7); the version comes in from here. Installed
# gzip-compressed, as Debian keeps them; every page is built (and checked by
# the test), only the installed programs' pages are installed.
find_program(KX410_GZIP gzip REQUIRED)
set(KX410_MAN_PAGES "")
foreach(program IN LISTS KX410_PROGRAMS)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  configure_file(${CMAKE_SOURCE_DIR}/man/${program}.1.in ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
                     COMMAND ${KX410_GZIP} -9 -n -k -f ${page}
                     DEPENDS ${page} ${CMAKE_SOURCE_DIR}/man/${program}.1.in
                     COMMENT "Compressing the manual page ${program}.1")
  list(APPEND KX410_MAN_PAGES ${page}.gz)
  if(program IN_LIST KX410_INSTALLED_PROGRAMS)
    install(FILES ${page}.gz DESTINATION share/man/man1)
  endif()
endforeach()
add_custom_target(kx410_man_pages ALL DEPENDS ${KX410_MAN_PAGES})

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

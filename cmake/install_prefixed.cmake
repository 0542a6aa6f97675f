# SPDX-FileCopyrightText: 2026 The KX-410 console developers
# SPDX-License-Identifier: MIT
#
# Run by `cmake --install` (and by cpack), with the prefix of that install
# in CMAKE_INSTALL_PREFIX: installs what depends on it. install.cmake sets
# KX410_SOURCE_DIR, KX410_BINARY_DIR, PROJECT_VERSION, KX410_PROGRAMS and
# KX410_GZIP first.

# The site defaults for new working folders: Debian keeps configuration in
# /etc, other prefixes keep it in their own tree. ACCESS.DEF holds the
# site's access codes and is readable by its owner and group alone (the
# package gives it the group kx410).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(KX410_SITE_DEFAULTS /etc/kx410)
else()
  set(KX410_SITE_DEFAULTS ${CMAKE_INSTALL_PREFIX}/etc/kx410)
endif()
file(INSTALL ${KX410_SOURCE_DIR}/work/KX410.DEF DESTINATION ${KX410_SITE_DEFAULTS}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL ${KX410_SOURCE_DIR}/work/ACCESS.DEF DESTINATION ${KX410_SITE_DEFAULTS}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)

# The manual pages name the site defaults' folder of this install, and are
# kept gzip-compressed (without a name or time in the header) as Debian
# keeps them; so is the changelog.
set(pages ${KX410_BINARY_DIR}/installed-man)
file(MAKE_DIRECTORY ${pages})
set(compressed "")
foreach(program IN LISTS KX410_PROGRAMS)
  configure_file(${KX410_SOURCE_DIR}/man/${program}.1.in ${pages}/${program}.1 @ONLY)
  execute_process(COMMAND ${KX410_GZIP} -9 -n -c ${pages}/${program}.1 OUTPUT_FILE ${pages}/${program}.1.gz
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress the manual page ${program}.1")
  endif()
  list(APPEND compressed ${pages}/${program}.1.gz)
endforeach()
file(INSTALL ${compressed} DESTINATION ${CMAKE_INSTALL_PREFIX}/share/man/man1)
execute_process(COMMAND ${KX410_GZIP} -9 -n -c ${KX410_BINARY_DIR}/debian/changelog
                OUTPUT_FILE ${pages}/changelog.gz RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot compress the changelog")
endif()
file(INSTALL ${pages}/changelog.gz DESTINATION ${CMAKE_INSTALL_PREFIX}/share/doc/kx410)

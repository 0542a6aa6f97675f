# SPDX-FileCopyrightText: 2026 The KX-410 console developers
# SPDX-License-Identifier: MIT
#
# The screen font: 256 glyphs of 8 x 8 in the PC's code page 850, made at
# build time from two installed Debian packages that ask nothing when they
# are installed (cmake/make_screen_font.py says which glyph comes from
# which), and built into the platform library: the programs read no font
# file at run time. The glyphs keep their packages' licences, which the
# Debian package's copyright file names.

find_file(KX410_VGA_FONT_HEADER SDL2_gfxPrimitives_font.h PATHS /usr/include/SDL2 NO_DEFAULT_PATH)
find_file(KX410_OUTLINE_FONT Px_TandyNew_TV.ttf PATHS /usr/share/fonts/pc NO_DEFAULT_PATH)
# Debian's own Python, whose fontTools (python3-fonttools) reads the outline.
find_program(KX410_FONT_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KX410_VGA_FONT_HEADER OR NOT KX410_OUTLINE_FONT OR NOT KX410_FONT_PYTHON)
  message(FATAL_ERROR "The screen font is made from libsdl2-gfx-dev, fonts-pc-extra and python3-fonttools: "
                      "run scripts/install-deps")
endif()
set(KX410_FONT_HEADER ${CMAKE_BINARY_DIR}/generated/font/screen_font_glyphs.h)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/font)
add_custom_command(OUTPUT ${KX410_FONT_HEADER}
                   COMMAND ${KX410_FONT_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/make_screen_font.py
                           ${KX410_VGA_FONT_HEADER} ${KX410_OUTLINE_FONT} ${KX410_FONT_HEADER}
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_screen_font.py ${KX410_VGA_FONT_HEADER}
                           ${KX410_OUTLINE_FONT}
                   COMMENT "Making the screen font's glyph table")
add_custom_target(kx410_screen_font DEPENDS ${KX410_FONT_HEADER})
add_dependencies(kx410_platform kx410_screen_font)
target_include_directories(kx410_platform PRIVATE ${CMAKE_BINARY_DIR}/generated/font)

set(KX410_FONT_COPYRIGHT
    " The screen font is built into the programs, made at build time from the glyphs\n\
 of two Debian packages: the VGA 8 x 8 font of SDL2_gfx (libsdl2-gfx-dev,\n\
 Copyright 2012-2014 Andreas Schiffler, License: Zlib) for the characters that\n\
 the PC code pages 437 and 850 share, and the Tandy New TV font of the PC ROM\n\
 font collection (fonts-pc-extra, Copyright 2015-2016 VileR, License:\n\
 CC-BY-SA-4.0) for those only code page 850 has. See\n\
 /usr/share/doc/libsdl2-gfx-dev/copyright\n\
 and /usr/share/doc/fonts-pc-extra/copyright on a machine with those packages.")

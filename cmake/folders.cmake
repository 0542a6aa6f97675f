# SPDX-FileCopyrightText: 2026 The KX-410 console developers
# SPDX-License-Identifier: MIT
# kx410_folder(<folder> [USES <folder>...])
#   Builds the folder's sources (all *.cpp but main.cpp) into the library
#   kx410_<folder with / as _>, linked to the libraries of the folders it
#   uses. Its include path is a view of the source tree with the headers of
#   only itself and of everything below it in the layers. A folder inside
#   another (platform/posix in platform) is a folder of its own: seeing
#   platform/ does not show it.
#
# kx410_program(<name> <source> FOLDER <folder> LIBRARIES <target>...)
#   An executable whose source belongs to <folder> and sees what it sees.
# kx410_program(<name> <source> FOLDER <folder> USES <folder>... [LIBRARIES ...])
#   The same for a folder that is no library of its own (fuzz/), or a
#   program that chooses more than its folder uses (the real back-ends of
#   kx410): it sees, and links, the folders it uses.

function(kx410_target_name folder out)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} kx410_${name} PARENT_SCOPE)
endfunction()

# The folders visible from `folder`: itself and every folder it uses,
# directly or not.
function(kx410_visible_folders folder uses out)
  set(visible ${folder})
  foreach(used ${uses})
    # Every arrow points down: a folder is declared after what it uses, or
    # it would not see it.
    get_property(declared GLOBAL PROPERTY KX410_VISIBLE_${used} SET)
    if(NOT declared)
      message(FATAL_ERROR "${folder} uses ${used}, which is not declared before it")
    endif()
    get_property(below GLOBAL PROPERTY KX410_VISIBLE_${used})
    list(APPEND visible ${below})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set(${out} ${visible} PARENT_SCOPE)
endfunction()

# A tree of links to the headers of the visible folders, each at its place
# in the source tree; returns its path. A new header shows at the next
# build (the glob is checked then).
function(kx410_include_view folder visible out)
  string(REPLACE "/" "_" name "${folder}")
  set(view ${CMAKE_BINARY_DIR}/include-views/${name})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(seen ${visible})
    file(MAKE_DIRECTORY ${view}/${seen})
    file(GLOB headers CONFIGURE_DEPENDS LIST_DIRECTORIES false ${CMAKE_SOURCE_DIR}/${seen}/*.h)
    foreach(header ${headers})
      get_filename_component(leaf ${header} NAME)
      file(CREATE_LINK ${header} ${view}/${seen}/${leaf} SYMBOLIC)
    endforeach()
  endforeach()
  set(${out} ${view} PARENT_SCOPE)
endfunction()

function(kx410_folder folder)
  cmake_parse_arguments(ARG "" "" "USES" ${ARGN})
  kx410_target_name(${folder} target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/main\\.cpp$")
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  set(libraries "")
  foreach(used ${ARG_USES})
    kx410_target_name(${used} used_target)
    list(APPEND libraries ${used_target})
  endforeach()
  target_link_libraries(${target} ${scope} ${libraries})
  kx410_visible_folders(${folder} "${ARG_USES}" visible)
  set_property(GLOBAL PROPERTY KX410_VISIBLE_${folder} ${visible})
  if(sources)
    kx410_include_view(${folder} "${visible}" view)
    # PRIVATE: a folder above sees more, through its own view.
    target_include_directories(${target} PRIVATE ${view})
  endif()
endfunction()

function(kx410_program name source)
  cmake_parse_arguments(ARG "" "FOLDER" "USES;LIBRARIES" ${ARGN})
  add_executable(${name} ${CMAKE_SOURCE_DIR}/${source})
  if(ARG_USES)
    kx410_visible_folders(${ARG_FOLDER} "${ARG_USES}" visible)
    foreach(used ${ARG_USES})
      kx410_target_name(${used} used_target)
      list(APPEND ARG_LIBRARIES ${used_target})
    endforeach()
  else()
    get_property(visible GLOBAL PROPERTY KX410_VISIBLE_${ARG_FOLDER})
  endif()
  kx410_include_view(program-${name} "${visible}" view)
  target_include_directories(${name} PRIVATE ${view})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
endfunction()

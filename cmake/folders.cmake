# SPDX-FileCopyrightText: 2026 The KX-410 console developers
# SPDX-License-Identifier: MIT
# kx410_folder(<folder> [USES <folder>...])
#   Builds the folder's sources (all *.cpp but main.cpp) into the library
#   kx410_<folder with / as _>, linked to the libraries of the folders it
#   uses. Its include path is a view of the source tree with only the
#   top-level folders of itself and of everything below it in the layers.
#
# kx410_program(<name> <source> FOLDER <folder> LIBRARIES <target>...)
#   An executable whose source belongs to <folder> and sees what it sees.
# kx410_program(<name> <source> FOLDER <folder> USES <folder>... [LIBRARIES ...])
#   The same for a folder that is no library of its own (fuzz/): it sees,
#   and links, the folders it uses.

function(kx410_target_name folder out)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} kx410_${name} PARENT_SCOPE)
endfunction()

# The top-level folders visible from `folder`: its own and those of every
# folder it uses, directly or not.
function(kx410_visible_folders folder uses out)
  string(REGEX REPLACE "/.*" "" top "${folder}")
  set(visible ${top})
  foreach(used ${uses})
    get_property(below GLOBAL PROPERTY KX410_VISIBLE_${used})
    list(APPEND visible ${below})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set(${out} ${visible} PARENT_SCOPE)
endfunction()

# A folder of links to the visible top-level folders; returns its path.
function(kx410_include_view folder visible out)
  string(REPLACE "/" "_" name "${folder}")
  set(view ${CMAKE_BINARY_DIR}/include-views/${name})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(top ${visible})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${top} ${view}/${top} SYMBOLIC)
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

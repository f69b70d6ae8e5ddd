# SPDX-License-Identifier: Apache-2.0
# Read at the end of project() in the portable build (toolchain.cmake): libraries are found as
# their static archives only.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# compat.o comes on every link line through the standard libraries, which are no input of the
# link to ninja: each program is made to depend on it as well, so that a new compat.o relinks
# them. Done once every target of the project exists.
function(_kestu_link_depends_on_compat dir compat)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_property(TARGET ${t} APPEND PROPERTY LINK_DEPENDS ${compat})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _kestu_link_depends_on_compat(${sub} ${compat})
  endforeach()
endfunction()
if(DEFINED ENV{KESTU_DIST_COMPAT})
  cmake_language(DEFER CALL _kestu_link_depends_on_compat ${CMAKE_CURRENT_SOURCE_DIR}
                 $ENV{KESTU_DIST_COMPAT})
endif()

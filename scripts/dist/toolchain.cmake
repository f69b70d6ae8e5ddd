# SPDX-License-Identifier: Apache-2.0
# The portable build: GCC 12 from the Debian 11 build root, compiling against that root's
# glibc 2.31 headers and libraries (the sysroot), third-party libraries and the C++ runtime
# linked statically, glibc itself dynamically. KESTU_DIST_ROOT names the root.
set(_root $ENV{KESTU_DIST_ROOT})
if(NOT _root)
  message(FATAL_ERROR "KESTU_DIST_ROOT is not set")
endif()
set(CMAKE_SYSROOT ${_root})
set(CMAKE_C_COMPILER ${_root}/opt/kestu-gcc/bin/gcc)
set(CMAKE_CXX_COMPILER ${_root}/opt/kestu-gcc/bin/g++)
set(CMAKE_FIND_ROOT_PATH ${_root})
set(CMAKE_PREFIX_PATH /opt/kestu-deps)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every library found is its static archive; glibc's are named by the compiler driver. The
# platform's settings come after this file, so the choice is made once the project is set up.
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/static-libraries.cmake)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${_root})
set(ENV{PKG_CONFIG_LIBDIR}
    "${_root}/opt/kestu-deps/lib/pkgconfig:${_root}/usr/lib/x86_64-linux-gnu/pkgconfig:${_root}/usr/share/pkgconfig")

# compat.o binds the maths calls whose glibc 2.31 versions are newer than the floor to their
# first versions, and stands in for explicit_bzero, getrandom and getentropy, which glibc 2.17
# lacks (-Wl,--wrap sends every call there, from any object or archive). GnuTLS's own dependencies close every link, in the order static
# archives need.
set(_compat $ENV{KESTU_DIST_COMPAT})
set(_wrap "")
foreach(f exp exp2 log log2 pow explicit_bzero __explicit_bzero_chk getrandom getentropy)
  string(APPEND _wrap " -Wl,--wrap=${f}")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc${_wrap}")
set(CMAKE_CXX_STANDARD_LIBRARIES
    "${_compat} -l:libtasn1.a -l:libhogweed.a -l:libnettle.a -l:libgmp.a -l:libatomic.a -lm")
set(CMAKE_C_STANDARD_LIBRARIES "${_compat} -lm")

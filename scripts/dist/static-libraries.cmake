# SPDX-License-Identifier: Apache-2.0
# Read at the end of project() in the portable build (toolchain.cmake): libraries are found as
# their static archives only.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

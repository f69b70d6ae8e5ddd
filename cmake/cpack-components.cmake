# Read by cpack for each generator: each package takes the programs and its own component.
if(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_COMPONENTS_ALL programs rpm)
else()
  set(CPACK_COMPONENTS_ALL programs deb)
endif()

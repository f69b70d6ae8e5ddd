# Installing kestu and kestu-exporter.
#
# `cmake --install` (and `make install`) puts the two programs, their manual pages and the
# documentation under the prefix. The Debian package (`make deb`, CPack's DEB generator) holds
# the same programs under /usr plus what only a package may carry: compressed manual pages and
# changelog, the exporter's service unit, its defaults file under /etc and the maintainer
# scripts that create its system user. Those extras belong to the `deb` component, which a plain
# install leaves out (EXCLUDE_FROM_ALL), so `make install` never writes outside its prefix.
# The device tool simulator is a test fixture and is never installed.

include(GNUInstallDirs)

set(KESTU_PROGRAMS kestu kestu-exporter)
set(KESTU_DOCS
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/deploy/debian/copyright
  ${PROJECT_SOURCE_DIR}/deploy/prometheus/prometheus.yml
  ${PROJECT_SOURCE_DIR}/deploy/prometheus/kestu-rules.yml)
set(KESTU_MAN_PAGES
  ${PROJECT_SOURCE_DIR}/man/kestu.1
  ${PROJECT_SOURCE_DIR}/man/kestu-exporter.1)
set(KESTU_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kestu)

install(TARGETS ${KESTU_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(FILES ${KESTU_DOCS} DESTINATION ${KESTU_DOC_DIR} COMPONENT programs)
# A plain install takes the manual pages as they are; the package takes them compressed, as
# Debian's policy asks, and leaves this component out.
install(FILES ${KESTU_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)

set(_gz_dir ${PROJECT_BINARY_DIR}/package)
configure_file(${PROJECT_SOURCE_DIR}/deploy/debian/changelog.in ${_gz_dir}/changelog @ONLY)
set(_gz_files "")
foreach(src ${KESTU_MAN_PAGES} ${_gz_dir}/changelog)
  get_filename_component(_name ${src} NAME)
  set(_gz ${_gz_dir}/${_name}.gz)
  # -n leaves name and time out of the header, so the package builds the same bytes every time.
  add_custom_command(OUTPUT ${_gz} COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${src} ${_gz}
                     DEPENDS ${src} VERBATIM)
  list(APPEND _gz_files ${_gz})
endforeach()
add_custom_target(kestu-package-files ALL DEPENDS ${_gz_files})
install(FILES ${_gz_dir}/kestu.1.gz ${_gz_dir}/kestu-exporter.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${_gz_dir}/changelog.gz DESTINATION ${KESTU_DOC_DIR} COMPONENT deb
        EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/systemd/kestu-exporter.service
        DESTINATION /lib/systemd/system COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/systemd/kestu-exporter.default
        DESTINATION /etc/default RENAME kestu-exporter COMPONENT deb EXCLUDE_FROM_ALL)

# The Debian package: one package of the programs and the deb component, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kestu maintainers <kestu@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal monitor and Prometheus exporter for DCU accelerators")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kestu is a full-screen terminal monitor for the DCU accelerators of a host:
per device its state, utilisation, temperature, power and memory use, the
host's load over time, and the processes that hold device memory.

kestu-exporter serves the same device figures, and optionally the device
processes, as Prometheus metrics; it runs as the kestu-exporter service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL programs deb)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts add the system user with adduser and hand the unit to systemd with
# the helpers of init-system-helpers.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.52)")
# libcurl is loaded at run time, for the Docker Engine only, so dpkg-shlibdeps cannot see it;
# without it the container index stays empty and everything else works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libcurl4)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/deploy/debian/conffiles
    ${PROJECT_SOURCE_DIR}/deploy/debian/postinst
    ${PROJECT_SOURCE_DIR}/deploy/debian/prerm
    ${PROJECT_SOURCE_DIR}/deploy/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

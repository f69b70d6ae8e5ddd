# Installing kestu, kestu-exporter and kestu-fleet.
#
# `cmake --install` (and `make install`) puts the three programs, their manual pages and the
# documentation under the prefix. The Debian package (`make deb`, CPack's DEB generator) holds
# the same programs under /usr plus what only a package may carry: compressed manual pages and
# changelog, the exporter's service unit, its defaults file under /etc and the maintainer
# scripts that create its system user. Those extras belong to the `deb` component, which a plain
# install leaves out (EXCLUDE_FROM_ALL), so `make install` never writes outside its prefix. The
# RPM (CPack's RPM generator, made by `make dist`) takes the `rpm` component instead: the same
# files with the unit where RPM-based systems keep theirs.
# The device tool simulator is a test fixture and is never installed.

include(GNUInstallDirs)

set(KESTU_PROGRAMS kestu kestu-exporter kestu-fleet)
# Set by the portable build (scripts/dist): the oldest glibc its programs need.
set(KESTU_PACKAGE_GLIBC_FLOOR "" CACHE STRING "The oldest glibc the portable programs need")
set(KESTU_DOCS
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/deploy/debian/copyright
  ${PROJECT_SOURCE_DIR}/deploy/prometheus/prometheus.yml
  ${PROJECT_SOURCE_DIR}/deploy/prometheus/kestu-rules.yml)
set(KESTU_MAN_PAGES
  ${PROJECT_SOURCE_DIR}/man/kestu.1
  ${PROJECT_SOURCE_DIR}/man/kestu-exporter.1
  ${PROJECT_SOURCE_DIR}/man/kestu-fleet.1)
set(KESTU_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kestu)

install(TARGETS ${KESTU_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(FILES ${KESTU_DOCS} DESTINATION ${KESTU_DOC_DIR} COMPONENT programs)
# The portable build carries third-party libraries inside the programs; this names them.
if(KESTU_PACKAGE_GLIBC_FLOOR)
  install(FILES ${PROJECT_SOURCE_DIR}/scripts/dist/THIRD-PARTY DESTINATION ${KESTU_DOC_DIR}
          COMPONENT programs)
  # What lintian reports of the static links, and why it is so.
  install(FILES ${PROJECT_SOURCE_DIR}/scripts/dist/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kestu COMPONENT deb
          EXCLUDE_FROM_ALL)
endif()
# A plain install takes the manual pages as they are; the package takes them compressed, as
# Debian's policy asks, and leaves this component out.
install(FILES ${KESTU_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)

set(_gz_dir ${PROJECT_BINARY_DIR}/package)
configure_file(${PROJECT_SOURCE_DIR}/deploy/debian/changelog.in ${_gz_dir}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/deploy/rpm/changelog.in ${_gz_dir}/rpm-changelog @ONLY)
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
install(FILES ${_gz_dir}/kestu.1.gz ${_gz_dir}/kestu-exporter.1.gz ${_gz_dir}/kestu-fleet.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${_gz_dir}/changelog.gz DESTINATION ${KESTU_DOC_DIR} COMPONENT deb
        EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/systemd/kestu-exporter.service
        DESTINATION /lib/systemd/system COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/systemd/kestu-exporter.default
        DESTINATION /etc/default RENAME kestu-exporter COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${_gz_dir}/kestu.1.gz ${_gz_dir}/kestu-exporter.1.gz ${_gz_dir}/kestu-fleet.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT rpm EXCLUDE_FROM_ALL)
# Debian's packages point to the system's copy of the licence; an RPM carries its own.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${KESTU_DOC_DIR} COMPONENT rpm
        EXCLUDE_FROM_ALL)
# Under the prefix (/usr), not by an absolute path: CPack's RPM marks every file installed by an
# absolute path a configuration file.
install(FILES ${PROJECT_SOURCE_DIR}/deploy/systemd/kestu-exporter.service
        DESTINATION lib/systemd/system COMPONENT rpm EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/systemd/kestu-exporter.default
        DESTINATION /etc/default RENAME kestu-exporter COMPONENT rpm EXCLUDE_FROM_ALL)
# The drop-in for systemd before 239, put in force by the scriptlet only under such a systemd.
install(FILES ${PROJECT_SOURCE_DIR}/deploy/systemd/kestu-exporter-before-239.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kestu COMPONENT rpm EXCLUDE_FROM_ALL)

# The Debian package: one package of the programs and the deb component, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kestu maintainers <kestu@example.org>")
set(CPACK_PACKAGE_VENDOR "the kestu authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal monitor and Prometheus exporter for DCU accelerators")
set(KESTU_DESCRIPTION
    "kestu is a full-screen terminal monitor for the DCU accelerators of a host:
per device its state, utilisation, temperature, power and memory use, the
host's load over time, and the processes that hold device memory.

kestu-exporter serves the same device figures, and optionally the device
processes, as Prometheus metrics; it runs as the kestu-exporter service.

kestu-fleet shows every host of a fleet in one terminal, read from the
Prometheus-compatible server that scrapes their exporters.")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${KESTU_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# Each generator takes the programs and its own component (cmake/cpack-components.cmake).
set(CPACK_COMPONENTS_ALL programs deb)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-components.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The maintainer scripts add the system user with adduser and hand the unit to systemd with
# the helpers of init-system-helpers; the unit's ExecReload sends its signal with /bin/kill,
# which procps carries (a minimal system may lack it, and `systemctl reload` then fails).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.52), procps")
# The portable build links everything but glibc statically and names the oldest glibc its
# programs run on: dpkg-shlibdeps would read the build root's glibc and ask for that.
if(KESTU_PACKAGE_GLIBC_FLOOR)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  string(PREPEND CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${KESTU_PACKAGE_GLIBC_FLOOR}), ")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# libcurl is loaded at run time, for the Docker Engine and kestu-fleet's queries, so
# dpkg-shlibdeps cannot see it; without it the container index stays empty and kestu-fleet
# cannot start, and everything else works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libcurl4)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/deploy/debian/conffiles
    ${PROJECT_SOURCE_DIR}/deploy/debian/postinst
    ${PROJECT_SOURCE_DIR}/deploy/debian/prerm
    ${PROJECT_SOURCE_DIR}/deploy/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The RPM: the same programs, and the scriptlets that make the service user and hand the unit
# to systemd. It asks for what rpm finds the programs need (glibc's libraries), the shell its
# scriptlets run in, and the unit's kill: util-linux carries it on RPM-based systems, whose
# procps-ng is built without one.
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE "Apache-2.0")
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_REQUIRES "util-linux")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${KESTU_DESCRIPTION}")
set(CPACK_RPM_CHANGELOG_FILE ${_gz_dir}/rpm-changelog)
set(CPACK_PACKAGE_RELOCATABLE OFF)
# No /usr/lib/.build-id links: two packages holding the same link would conflict.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none\n%define packager ${CPACK_PACKAGE_CONTACT}")
set(CPACK_RPM_PRE_INSTALL_SCRIPT_FILE ${PROJECT_SOURCE_DIR}/deploy/rpm/pre)
set(CPACK_RPM_POST_INSTALL_SCRIPT_FILE ${PROJECT_SOURCE_DIR}/deploy/rpm/post)
set(CPACK_RPM_PRE_UNINSTALL_SCRIPT_FILE ${PROJECT_SOURCE_DIR}/deploy/rpm/preun)
set(CPACK_RPM_POST_UNINSTALL_SCRIPT_FILE ${PROJECT_SOURCE_DIR}/deploy/rpm/postun)
# The administrator's defaults survive an upgrade; the folders that other packages own are
# not claimed.
set(CPACK_RPM_USER_FILELIST "%config(noreplace) /etc/default/kestu-exporter")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /etc/default /usr/lib/systemd /usr/lib/systemd/system /usr/share/man /usr/share/man/man1)
include(CPack)

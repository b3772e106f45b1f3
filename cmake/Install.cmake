# Install rules for Linux in Debian's places, and the Debian package built by CPack
# (scripts/package-deb.sh). Installed under /usr, the programs keep their list and
# settings per user (src/platform/store/AppPaths.h).
include(GNUInstallDirs)

# The project has no home page yet: Homepage, Source and the AppStream URL and screenshot are
# left out until it has one (then: KELVARO_HOMEPAGE, the screenshot at <home page>/screenshot.png).
set(KELVARO_HOMEPAGE "" CACHE STRING "Home page named in the package and the AppStream metadata")
# Whoever builds the package names themselves ("Name <address>"); scripts/package-deb.sh takes
# DEBFULLNAME and DEBEMAIL, else git's user.name and user.email.
set(KELVARO_MAINTAINER "" CACHE STRING "Package maintainer, \"Name <address>\"")
# The AppStream component id, which is also the desktop entry's file name (<id>.desktop).
# Without a domain of our own it is not in reverse-DNS form (appstreamcli warns about that).
set(KELVARO_APP_ID "kelvaro")
# The date of this version's release, for the AppStream metadata and the package changelog.
set(KELVARO_RELEASE_DATE "2026-12-16")
set(KELVARO_CHANGELOG_DATE "Wed, 16 Dec 2026 00:00:00 +0000")
# The package is built for the release it is built on (dpkg-shlibdeps names that release's
# libraries in Depends), and its version says which: 0.1.0~deb12 on Debian 12, 0.1.0~deb13
# on Debian 13. Empty: taken from /etc/os-release (ID, VERSION_ID).
set(KELVARO_DEB_RELEASE "" CACHE STRING "Release tag appended to the package version after '~' (deb12)")
set(_deb_release "${KELVARO_DEB_RELEASE}")
if(_deb_release STREQUAL "")
  cmake_host_system_information(RESULT _os_id QUERY DISTRIB_ID)
  cmake_host_system_information(RESULT _os_version QUERY DISTRIB_VERSION_ID)
  if(_os_version STREQUAL "")  # a release not yet out (testing, unstable) has no number
    cmake_host_system_information(RESULT _os_version QUERY DISTRIB_VERSION_CODENAME)
  endif()
  string(REGEX REPLACE "^debian$" "deb" _os_id "${_os_id}")
  string(REGEX REPLACE "[^A-Za-z0-9.+]" "" _deb_release "${_os_id}${_os_version}")
endif()
set(KELVARO_DEB_VERSION "${PROJECT_VERSION}")
if(NOT _deb_release STREQUAL "")
  string(APPEND KELVARO_DEB_VERSION "~${_deb_release}")
endif()
set(KELVARO_DEB_VERSION "${KELVARO_DEB_VERSION}" CACHE INTERNAL "The package's version (scripts/package-deb.sh)")

set(_pkg ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux)
set(_gen ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# Two packages: kelvaro (component runtime, everything but the header) and kelvaro-dev
# (component dev: the picker component's C interface).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)
install(TARGETS kelvaro-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/kelvaro/dirChooserX.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelvaro COMPONENT dev)
if(TARGET kelvaro)  # the window and its menu entry, in a build with Qt
  install(TARGETS kelvaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${_pkg}/kelvaro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          RENAME ${KELVARO_APP_ID}.desktop)
  configure_file(${_pkg}/kelvaro.metainfo.xml.in ${_gen}/${KELVARO_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${_gen}/${KELVARO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The file managers' context menus: Dolphin's service menu, Nemo's actions and a Nautilus
  # extension (active where python3-nautilus is installed). Others offer the desktop entry
  # (MimeType inode/directory) under "Öffnen mit".
  install(FILES ${_pkg}/filemanagers/kelvaro-servicemenu.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus RENAME kelvaro.desktop)
  install(FILES ${_pkg}/filemanagers/kelvaro-record.nemo_action ${_pkg}/filemanagers/kelvaro-verify.nemo_action
          DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
  install(FILES ${_pkg}/filemanagers/kelvaro-nautilus.py
          DESTINATION ${CMAKE_INSTALL_DATADIR}/nautilus-python/extensions RENAME kelvaro.py)
endif()
install(FILES ${_pkg}/icons/kelvaro.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(_size 16 22 24 32 48 64 128 256)
  install(FILES ${_pkg}/icons/${_size}x${_size}/kelvaro.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()
install(FILES ${_pkg}/kelvaro-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kelvaro-cli)

# Manual pages and the changelog go compressed without a time stamp (gzip -n), as Debian
# wants them.
configure_file(${_pkg}/copyright.in ${_gen}/copyright @ONLY)
configure_file(${_pkg}/changelog.in ${_gen}/changelog @ONLY)
set(_compressed)
foreach(_page kelvaro.1 kelvaro-cli.1)
  configure_file(${_pkg}/man/${_page} ${_gen}/${_page} @ONLY)
  list(APPEND _compressed ${_gen}/${_page})
endforeach()
list(APPEND _compressed ${_gen}/changelog)
set(_gz_files)
foreach(_file IN LISTS _compressed)
  add_custom_command(OUTPUT ${_file}.gz
                     COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${_file} ${_file}.gz
                     DEPENDS ${_file} VERBATIM)
  list(APPEND _gz_files ${_file}.gz)
endforeach()
add_custom_target(kelvaro_packaging_files ALL DEPENDS ${_gz_files})
install(FILES ${_gen}/kelvaro.1.gz ${_gen}/kelvaro-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_gen}/copyright ${_gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvaro)
install(FILES ${_gen}/copyright ${_gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvaro-dev
        COMPONENT dev)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kelvaro developers")
set(CPACK_PACKAGE_CONTACT ${KELVARO_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_VERSION ${KELVARO_DEB_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kelvaro_<version>~deb12_amd64.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KELVARO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NOT KELVARO_HOMEPAGE STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KELVARO_HOMEPAGE})
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_PACKAGE_SOURCE kelvaro)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME kelvaro)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME kelvaro-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "kelvaro (= ${KELVARO_DEB_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "check that burned or copied files read back unchanged - picker interface
Kelvaro tells whether the files written to a medium read back unchanged.
.
This package contains the C header dirChooserX.h, the interface of an
optional folder-picker component that replaces the folder dialog of the
window's recording.")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries come from dpkg-shlibdeps; Qt's platform plugins are loaded at run time and
# so are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "python3-nautilus")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "check that burned or copied files read back unchanged
Kelvaro tells whether the files written to a medium (a freshly burned CD,
DVD or BD, a USB stick, a backup disk) read back unchanged. Before burning,
it records a fingerprint of every file: its name, its size and three CRC-32
values over samples at its head, middle and tail. After burning, it walks the
medium and compares every file with its fingerprint.
.
The package contains the window (kelvaro, German texts) and the command
kelvaro-cli for the same runs in a terminal.")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
include(CPack)

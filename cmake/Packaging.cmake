# Debian package of everything `cmake --install` installs: `cpack -G DEB` in the build folder.
#
# The package keeps the install prefix the build was configured with, because the systemd unit names
# harrowdale-cli by its full installed path. Configure with -DCMAKE_INSTALL_PREFIX=/usr for a package
# whose menu entry, file type and icons the system's caches pick up when it is installed.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Packages install into ${CMAKE_INSTALL_PREFIX}; "
    "configure with -DCMAKE_INSTALL_PREFIX=/usr for a .deb to distribute")
endif()

set(CPACK_PACKAGE_NAME harrowdale)
set(CPACK_PACKAGE_VENDOR Kestly)
set(CPACK_PACKAGE_VERSION ${HARROWDALE_VERSION_STRING})
set(CPACK_PACKAGE_CONTACT "Harrowdale support <support@harrowdale.invalid>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://harrowdale.invalid/)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a web site up to date by uploading changed files over FTP")
set(CPACK_PACKAGE_DESCRIPTION
  "Harrowdale watches local folders and uploads every new or changed file to a folder on an FTP \
server (plain FTP or FTPS). Tasks choose the files by type and pattern and can reduce large images \
on the way. The desktop program harrowdale shows the tasks and an Activity pane and can live in the \
notification area; harrowdale-cli runs the same projects without a window, for servers and systemd.")

set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps finds every library the binaries link; what is loaded at run time it cannot see, so
# that is named here: libcurl, which the upgrade check opens only when it runs, and Qt's SVG plugins,
# which draw the window's icons (the linker drops libQt6Svg itself, no symbol of it being used).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
if(HARROWDALE_GUI)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libqt6svg6")
endif()
# Certificates for FTPS and the upgrade check; xdg-utils opens the manual and the support address;
# Qt's Wayland plugin spares a Wayland session the detour through XWayland; libsystemd0 carries
# harrowdale-cli's desktop notifications, loaded only when one is due.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, xdg-utils, libsystemd0")
if(HARROWDALE_GUI)
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", qt6-wayland")
endif()

set(CPACK_GENERATOR DEB)
include(CPack)

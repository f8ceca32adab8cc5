# Desktop integration: the menu entry, the project file type, the icons, the AppStream data and the
# HTML manual. Installed files only; the program never registers itself at run time.
include(GNUInstallDirs)

set(HARROWDALE_APP_ID com.kestly.harrowdale)
# The day the version in project() was released; AppStream wants one. Change the two together.
set(HARROWDALE_RELEASE_DATE 2026-12-15)

set(_hd_desktop_src ${CMAKE_SOURCE_DIR}/contrib/desktop)
set(_hd_icons_src ${CMAKE_SOURCE_DIR}/contrib/icons)
set(HARROWDALE_METAINFO_FILE ${CMAKE_BINARY_DIR}/share/metainfo/${HARROWDALE_APP_ID}.metainfo.xml)
configure_file(${_hd_desktop_src}/${HARROWDALE_APP_ID}.metainfo.xml.in ${HARROWDALE_METAINFO_FILE} @ONLY)

install(FILES ${_hd_desktop_src}/harrowdale.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_hd_desktop_src}/harrowdale.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${HARROWDALE_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(HARROWDALE_ICON_SIZES 16 22 24 32 48 64 128 256)
foreach(_hd_icon harrowdale application-x-harrowdale-project)
  if(_hd_icon STREQUAL "harrowdale")
    set(_hd_context apps)
  else()
    set(_hd_context mimetypes)
  endif()
  install(FILES ${_hd_icons_src}/${_hd_icon}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/${_hd_context})
  foreach(_hd_size ${HARROWDALE_ICON_SIZES})
    install(FILES ${_hd_icons_src}/png/${_hd_icon}-${_hd_size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_hd_size}x${_hd_size}/${_hd_context}
      RENAME ${_hd_icon}.png)
  endforeach()
endforeach()

# The manual. Help File opens ../share/doc/harrowdale/manual/index.html next to the running binary, so
# the build tree gets the same layout as an installation: build/bin/harrowdale finds
# build/share/doc/harrowdale/manual/.
set(_hd_manual_src ${CMAKE_SOURCE_DIR}/docs/manual)
set(HARROWDALE_MANUAL_SUBDIR ${CMAKE_INSTALL_DATADIR}/doc/harrowdale/manual)
set(_hd_manual_build ${CMAKE_BINARY_DIR}/share/doc/harrowdale/manual)
file(GLOB_RECURSE _hd_manual_files CONFIGURE_DEPENDS RELATIVE ${_hd_manual_src} ${_hd_manual_src}/*)
set(_hd_manual_outputs)
foreach(_hd_file ${_hd_manual_files})
  get_filename_component(_hd_dir ${_hd_manual_build}/${_hd_file} DIRECTORY)
  add_custom_command(OUTPUT ${_hd_manual_build}/${_hd_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_hd_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${_hd_manual_src}/${_hd_file} ${_hd_manual_build}/${_hd_file}
    DEPENDS ${_hd_manual_src}/${_hd_file}
    COMMENT "Copying manual/${_hd_file}"
    VERBATIM)
  list(APPEND _hd_manual_outputs ${_hd_manual_build}/${_hd_file})
endforeach()
# The manual's heading shows the program's icon; it lives once, with the other icons.
add_custom_command(OUTPUT ${_hd_manual_build}/images/harrowdale.svg
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_hd_manual_build}/images
  COMMAND ${CMAKE_COMMAND} -E copy ${_hd_icons_src}/harrowdale.svg ${_hd_manual_build}/images/harrowdale.svg
  DEPENDS ${_hd_icons_src}/harrowdale.svg
  VERBATIM)
list(APPEND _hd_manual_outputs ${_hd_manual_build}/images/harrowdale.svg)
add_custom_target(harrowdale_manual ALL DEPENDS ${_hd_manual_outputs})
if(TARGET harrowdale)
  # Building just the program must not leave Help File pointing at a missing page.
  add_dependencies(harrowdale harrowdale_manual)
endif()
install(DIRECTORY ${_hd_manual_src}/ DESTINATION ${HARROWDALE_MANUAL_SUBDIR})
install(FILES ${_hd_icons_src}/harrowdale.svg DESTINATION ${HARROWDALE_MANUAL_SUBDIR}/images)

# What `cmake --install` puts under the prefix: the executable, the launcher entry, the icon at the usual sizes
# (from the PNG the window uses) and the AppStream metainfo, all named by the application's identifier.
include(GNUInstallDirs)

install(TARGETS vellumora-vurevo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Sizes of the hicolor theme up to the source's own 128 x 128 (no larger: they would only be blurred).
set(VZ_ICON_SIZES 16 24 32 48 64 128)
find_program(VZ_VIPS vips REQUIRED)
set(VZ_ICON_DIR "${CMAKE_BINARY_DIR}/icons")
set(VZ_ICON_FILES "")
foreach(size ${VZ_ICON_SIZES})
  set(icon "${VZ_ICON_DIR}/${size}x${size}/${VZ_IDENTIFIER}.png")
  add_custom_command(
    OUTPUT "${icon}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${VZ_ICON_DIR}/${size}x${size}"
    COMMAND ${VZ_VIPS} thumbnail "${VZ_APP_ICON}" "${icon}[bitdepth=8,strip]" ${size}
    DEPENDS "${VZ_APP_ICON}"
    COMMENT "Icon at ${size} x ${size}")
  list(APPEND VZ_ICON_FILES "${icon}")
  install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
add_custom_target(vz_icons ALL DEPENDS ${VZ_ICON_FILES})

# The desktop entry names the installed executable by its full path, known only when installing (the prefix
# can be given then), so a launcher finds it also where the bin folder is not on PATH (~/.local/bin). It is
# written straight under the prefix, so an install as root leaves nothing of root's in the build folder.
install(CODE "
  set(VZ_IDENTIFIER \"${VZ_IDENTIFIER}\")
  set(VZ_PRODUCT_NAME \"${VZ_PRODUCT_NAME}\")
  set(VZ_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(VZ_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(VZ_DESKTOP_SOURCE \"${CMAKE_SOURCE_DIR}/src/app/resources/desktop/launcher.desktop.in\")
")
install(SCRIPT "${CMAKE_SOURCE_DIR}/cmake/install_desktop_entry.cmake")
# The release's own date, beside its version in src/app/config.hpp.
configure_file("${CMAKE_SOURCE_DIR}/src/app/resources/desktop/metainfo.xml.in"
               "${CMAKE_BINARY_DIR}/install/${VZ_IDENTIFIER}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/install/${VZ_IDENTIFIER}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
# Last: the list of what this install wrote, kept under the prefix (build/install_manifest.txt holds only the
# latest install of the build folder, whatever its prefix), itself among them.
install(CODE "
  set(list \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/vellumora-vurevo/installed-files.txt\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${list}\")
  list(JOIN CMAKE_INSTALL_MANIFEST_FILES \"\\n\" files)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${list}\")
  file(WRITE \"\$ENV{DESTDIR}\${list}\" \"\${files}\\n\")
")

# The Windows installer, made by CPack's NSIS generator (Debian's nsis) from the install rules
# (cmake/Install.cmake): rummage-<version>-win64.exe installs rummage-demo.exe with a Start-menu
# entry, rummage.exe, the licence, and the component's headers, static libraries and CMake
# package for MinGW users, and an uninstaller. Both run silently with /S. Build it with
# `cpack --config build/windows/CPackConfig.cmake` (scripts/test-windows.sh does, and tries it).

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME rummage)
set(CPACK_PACKAGE_VENDOR "The Rummage developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME "rummage-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Rummage")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Rummage")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
# Everything in one piece: the installer offers no choice of components.
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_MONOLITHIC_INSTALL ON)

# A 64-bit installer, for the 64-bit programs it installs (Debian's nsis has the stubs).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_PACKAGE_NAME "Rummage ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "Rummage")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# The Start-menu entry for the window.
set(CPACK_PACKAGE_EXECUTABLES "rummage-demo" "Rummage")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY "${CMAKE_INSTALL_BINDIR}")

include(CPack)

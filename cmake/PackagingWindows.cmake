# The Windows installer, made by CPack's NSIS generator (Debian's nsis) from the install rules
# (cmake/Install.cmake): rummage-<version>-win64.exe installs rummage-demo.exe with a Start-menu
# entry, rummage.exe, the licence, and the component's headers, static libraries and CMake
# package for MinGW users, and an uninstaller (no manual page: Windows has no use for it). Both
# run silently with /S. Build it with `cpack --config build/windows/CPackConfig.cmake`
# (scripts/test-windows.sh does, and tries it).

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
# The Start-menu entry for the window; it shows the program's own icon (app/win32), as do the
# entry of the installed programs list (DisplayIcon) and the installer and uninstaller.
set(CPACK_PACKAGE_EXECUTABLES "rummage-demo" "Rummage")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY "${CMAKE_INSTALL_BINDIR}")
set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\\\rummage-demo.exe")
set(CPACK_NSIS_MUI_ICON "${PROJECT_BINARY_DIR}/app/win32/rummage-demo.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_BINARY_DIR}/app/win32/rummage-demo.ico")
# No option to add the programs' folder to PATH: CPack's code for it works on strings of at most
# 1,024 characters and can cut a longer PATH. The README says how to run rummage.exe.
set(CPACK_NSIS_MODIFY_PATH OFF)

include(CPack)

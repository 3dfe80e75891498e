# Debian packages made by CPack from the install rules (cmake/Install.cmake):
#   rummage_<version>_<arch>.deb      the programs, the man page and the desktop integration
#   rummage-dev_<version>_<arch>.deb  the component's headers, libraries and CMake package
# Build them with `cpack` in the build directory (scripts/test-package.sh installs and tries them).
# The programs' dependencies are read from their shared libraries by dpkg-shlibdeps (dpkg-dev).

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rummage)
set(CPACK_PACKAGE_VENDOR "The Rummage developers")
# A placeholder address until the project has one of its own.
set(CPACK_PACKAGE_CONTACT "The Rummage developers <rummage@example.org>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# Under the MIT licence; each package holds it as share/doc/<package>/copyright (Install.cmake).
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME rummage)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The window's font; the libraries are added by dpkg-shlibdeps.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "fonts-cantarell")
# CPack puts the project's description before each package's own as its summary line.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "The desktop program rummage-demo and the command-line
front end rummage. Both list the full path of every file whose name matches a file
specification with the wildcards * and ?, in a directory and optionally in every
directory below it.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME rummage-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The CMake package finds utf8proc through pkg-config.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libutf8proc-dev, pkg-config")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "The headers, static libraries and CMake package
of the file search component TRummage, on which the rummage programs are built:
find_package(Rummage), then link the target Rummage::search.")

include(CPack)

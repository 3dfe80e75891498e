# Debian packages made by CPack from the install rules (cmake/Install.cmake):
#   rummage_<version>_<arch>.deb      the programs, their manual pages, the shell completions and
#                                     the desktop integration
#   rummage-dev_<version>_<arch>.deb  the component's headers, libraries and CMake package
# Build them with `cpack` in the build directory (scripts/test-package.sh checks them with
# lintian, installs and tries them). The programs' dependencies are read from their shared
# libraries by dpkg-shlibdeps (dpkg-dev). Each package carries the changelog, docs/changelog.in,
# signed by the maintainer RUMMAGE_PACKAGE_MAINTAINER (set in Install.cmake: a packager sets it
# to their own name and address).

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rummage)
set(CPACK_PACKAGE_VENDOR "The Rummage developers")
set(CPACK_PACKAGE_CONTACT "${RUMMAGE_PACKAGE_MAINTAINER}")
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

# Each package's description below starts with its own synopsis: with the summary empty,
# CPack puts none before them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME rummage)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The window's font; the libraries are added by dpkg-shlibdeps.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "fonts-cantarell")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "fast file finder by name, with a window and a command line
Rummage lists the full path of every file whose name matches a file
specification with the wildcards * and ?, in a directory and optionally in
every directory below it.
.
This package holds the desktop program rummage-demo and the command-line
front end rummage, with their manual pages and the completions of rummage
for bash, zsh and fish.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME rummage-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The CMake package finds utf8proc through pkg-config.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libutf8proc-dev, pkg-config")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "file search component of Rummage (development files)
The headers, static libraries and CMake package of TRummage, the file search
component on which the rummage programs are built: find_package(Rummage),
then link the target Rummage::search. It lists the full path of every file
whose name matches a file specification with the wildcards * and ?.")

include(CPack)

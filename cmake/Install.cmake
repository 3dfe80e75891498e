# Install rules: the two programs, the component's headers and libraries with a CMake package
# (find_package(Rummage), then Rummage::search), and on Linux the manual pages, the changelog,
# the shell completions and the desktop integration files.
# Included at the end of the top-level CMakeLists.txt, once every target exists.
#
# Components: "Runtime" (programs, manual pages, completions, desktop file, icon, metainfo) and
# "Development" (headers, static libraries, CMake package), each with the licence and the
# changelog; the Debian packages are cut along them.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(RUMMAGE_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Rummage"
    CACHE STRING "Where the CMake package of Rummage is installed, relative to the prefix")

# The programs, where they are built.
foreach(program IN ITEMS rummage rummage-demo)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  endif()
endforeach()

# The component's CMake package. Where the platform layer links the host's utf8proc through
# pkg-config, the package finds it again the same way; where utf8proc is built in (Windows), its
# static library is installed and exported beside the component's.
set(RUMMAGE_UTF8PROC_BUILT_IN OFF)
set(rummage_exported rummage_platform rummage_search rummage_warnings)
if(TARGET utf8proc_static)
  set(RUMMAGE_UTF8PROC_BUILT_IN ON)
  set_target_properties(utf8proc_static PROPERTIES EXPORT_NAME utf8proc)
  list(APPEND rummage_exported utf8proc_static)
endif()
# The libraries. A static library's private link dependencies stay in its exported interface
# as $<LINK_ONLY:...>, so the interface target of the compiler warnings goes along; only its
# (empty) link interface reaches a consumer, never its compile options.
set_target_properties(rummage_platform PROPERTIES EXPORT_NAME platform)
set_target_properties(rummage_search PROPERTIES EXPORT_NAME search)
set_target_properties(rummage_warnings PROPERTIES EXPORT_NAME warnings)
# The public headers are each library's header set (platform/CMakeLists.txt,
# search/CMakeLists.txt), installed under include/rummage/ by their paths in the tree, so that
# "search/Rummage.h" resolves as it does there; the layers' own headers stay out.
install(TARGETS ${rummage_exported}
  EXPORT RummageTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  FILE_SET HEADERS DESTINATION include/rummage COMPONENT Development)

install(EXPORT RummageTargets
  NAMESPACE Rummage::
  DESTINATION ${RUMMAGE_CMAKE_INSTALL_DIR}
  COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/RummageConfig.cmake.in
  ${PROJECT_BINARY_DIR}/RummageConfig.cmake
  INSTALL_DESTINATION ${RUMMAGE_CMAKE_INSTALL_DIR})
# Before 1.0 a minor release may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RummageConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/RummageConfig.cmake
              ${PROJECT_BINARY_DIR}/RummageConfigVersion.cmake
  DESTINATION ${RUMMAGE_CMAKE_INSTALL_DIR}
  COMPONENT Development)

# The licence, as each Debian package carries it (share/doc/<package>/copyright).
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
file(WRITE ${PROJECT_BINARY_DIR}/copyright
     "Rummage: ${PROJECT_DESCRIPTION}.\n\nLicence: MIT\n\n${licence}")
install(FILES ${PROJECT_BINARY_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rummage COMPONENT Runtime)
if(NOT TARGET utf8proc_static)
  install(FILES ${PROJECT_BINARY_DIR}/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rummage-dev COMPONENT Development)
endif()

# Documentation, shell completions and desktop integration: none of it on Windows, where
# manual pages, these shells and these desktop files have no use.
if(WIN32)
  return()
endif()

# The maintainer named by the Debian packages (Packaging.cmake) and their changelog.
set(RUMMAGE_PACKAGE_MAINTAINER "Rummage developers <rummage@example.org>"
    CACHE STRING "The maintainer of the Debian packages, as \"NAME <ADDRESS>\"")

# rummage_gzip(SOURCE OUTPUT_VARIABLE): sets OUTPUT_VARIABLE to SOURCE compressed, made at build
# time by gzip -9n (no name or time inside, so that a source always gives the same bytes), as
# Debian keeps manual pages and changelogs.
find_program(RUMMAGE_GZIP gzip REQUIRED)
add_custom_target(rummage_gzipped ALL)
function(rummage_gzip source output_variable)
  get_filename_component(name "${source}" NAME)
  set(output "${PROJECT_BINARY_DIR}/gzipped/${name}.gz")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/gzipped"
    COMMAND ${RUMMAGE_GZIP} -9nc "${source}" > "${output}"
    DEPENDS "${source}" VERBATIM)
  target_sources(rummage_gzipped PRIVATE "${output}")
  set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

# The changelog, in each package's documentation folder beside its copyright.
configure_file(${PROJECT_SOURCE_DIR}/docs/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
rummage_gzip(${PROJECT_BINARY_DIR}/changelog changelog)
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rummage COMPONENT Runtime)
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rummage-dev
        COMPONENT Development)

# The command line's manual page and completions for bash (loaded by bash-completion), zsh and
# fish, each where the shell looks for the completions of installed packages.
if(TARGET rummage)
  rummage_gzip(${PROJECT_SOURCE_DIR}/docs/rummage.1 man_page)
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/cli/completions/rummage.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME rummage
    COMPONENT Runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/cli/completions/_rummage
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT Runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/cli/completions/rummage.fish
    DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT Runtime)
endif()
# The window's manual page and the desktop files of Linux desktops.
if(TARGET rummage-demo)
  rummage_gzip(${PROJECT_SOURCE_DIR}/docs/rummage-demo.1 man_page)
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/data/rummage-demo.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT Runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/data/rummage-demo.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT Runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/data/io.github.rummage.Rummage.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT Runtime)
endif()

# Install rules: the two programs, the component's headers and libraries with a CMake package
# (find_package(Rummage), then Rummage::search), the man page and the desktop integration files.
# Included at the end of the top-level CMakeLists.txt, once every target exists.
#
# Components: "Runtime" (programs, man page, desktop file, icon, metainfo) and "Development"
# (headers, static libraries, CMake package), each with the licence; the Debian packages are cut
# along them.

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

# Documentation and desktop integration.
if(TARGET rummage)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/rummage.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
endif()
if(TARGET rummage-demo AND NOT WIN32)  # the desktop files of Linux desktops
  install(FILES ${PROJECT_SOURCE_DIR}/data/rummage-demo.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT Runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/data/rummage-demo.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT Runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/data/io.github.rummage.Rummage.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT Runtime)
endif()

# Builds GoogleTest from the source that Debian's googletest package installs, for a target
# that Debian ships no build of it for (Windows). Gives GTest::gtest and GTest::gtest_main, as
# find_package(GTest) does on the host.
set(RUMMAGE_GOOGLETEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest's source (Debian package googletest)")
if(NOT EXISTS "${RUMMAGE_GOOGLETEST_SOURCE_DIR}/googletest/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest's source is not in ${RUMMAGE_GOOGLETEST_SOURCE_DIR}: "
                      "install Debian's package googletest.")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory("${RUMMAGE_GOOGLETEST_SOURCE_DIR}/googletest"
                 "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

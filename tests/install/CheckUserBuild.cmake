# Checks that what a new user builds and installs is the optimised build, as a CTest test:
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> -P CheckUserBuild.cmake
# - scripts/start.sh configures and builds one preset, and the README's install command
#   installs that preset's build folder;
# - configured afresh, that preset is a Release build that treats warnings as warnings and
#   builds neither the tests nor the benchmarks, so that neither GoogleTest nor Google Benchmark
#   is looked for.

foreach(var IN ITEMS SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckUserBuild.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${SOURCE_DIR}/scripts/start.sh" start)
string(REGEX MATCHALL "cmake (--build )?--preset [a-z]+" commands "${start}")
set(presets "")
foreach(command IN LISTS commands)
  string(REGEX REPLACE ".* " "" preset "${command}")
  list(APPEND presets ${preset})
endforeach()
list(REMOVE_DUPLICATES presets)
list(LENGTH commands configured)
list(LENGTH presets named)
if(NOT configured EQUAL 2 OR NOT named EQUAL 1)
  message(FATAL_ERROR "scripts/start.sh should configure and build one preset; it runs "
                      "'${commands}'")
endif()

file(READ "${SOURCE_DIR}/CMakePresets.json" json)
string(JSON count LENGTH "${json}" configurePresets)
math(EXPR last "${count} - 1")
set(binary_dir "")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" configurePresets ${i} name)
  if(name STREQUAL presets)
    string(JSON binary_dir GET "${json}" configurePresets ${i} binaryDir)
  endif()
endforeach()
string(REPLACE "\${sourceDir}/" "" binary_dir "${binary_dir}")
file(READ "${SOURCE_DIR}/README.md" readme)
if(NOT readme MATCHES "\ncmake --install ([^ \n]+)")
  message(FATAL_ERROR "the README gives no 'cmake --install' command")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL binary_dir)
  message(FATAL_ERROR "the README installs ${CMAKE_MATCH_1}, but scripts/start.sh builds the "
                      "preset '${presets}' in '${binary_dir}'")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --preset ${presets} -B "${WORK_DIR}"
                WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the preset '${presets}' failed (${result}):\n${out}")
endif()
set(wanted CMAKE_BUILD_TYPE=Release RUMMAGE_WARNINGS_AS_ERRORS=OFF RUMMAGE_BUILD_TESTS=OFF
           RUMMAGE_BUILD_BENCH=OFF)
foreach(setting IN LISTS wanted)
  string(REGEX REPLACE "=.*" "" variable "${setting}")
  string(REGEX REPLACE ".*=" "" value "${setting}")
  load_cache("${WORK_DIR}" READ_WITH_PREFIX got_ ${variable})
  if(NOT got_${variable} STREQUAL value)
    message(FATAL_ERROR "the preset '${presets}' sets ${variable} to '${got_${variable}}', not "
                        "'${value}'")
  endif()
endforeach()
file(STRINGS "${WORK_DIR}/CMakeCache.txt" looked_for REGEX "^(GTest|benchmark)_DIR:")
if(looked_for)
  message(FATAL_ERROR "the preset '${presets}' looks for what it does not need: ${looked_for}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")

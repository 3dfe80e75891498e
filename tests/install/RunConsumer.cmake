# Builds and runs the outside consumer project (consumer/) against Rummage, as a CTest test.
#   cmake -DMODE=install|subdir -DWORK_DIR=... -DRUMMAGE_BUILD_DIR=... -DRUMMAGE_SOURCE_DIR=...
#         -DGENERATOR=... -DBUILD_TYPE=... -DCXX=... -DCXX_FLAGS=... -DLINKER_FLAGS=...
#         [-DINSTALLED_PROGRAMS=a|b] [-DINSTALLED_FILES=share/x|share/y]
#         [-DPUBLIC_HEADERS=platform/x.h|search/y.h] [-DHEADER_REFERENCES_ALLOWED=x.h:TName|...]
#         [-DAPPSTREAMCLI=...]
#         -P RunConsumer.cmake
# install: `cmake --install` of the build into WORK_DIR/prefix, checks where things went (the
#          headers exactly PUBLIC_HEADERS, naming no header or type that is not installed but
#          those HEADER_REFERENCES_ALLOWED lets through (CheckHeaderReferences.cmake); with
#          appstreamcli, the installed desktop files together), then builds the consumer with
#          find_package(Rummage) from that prefix.
# subdir:  builds the consumer with add_subdirectory() of the source tree and no options.
# Either way the consumer also compiles each public header on its own, and the README's example
# program is built and run.
# The consumer is built with the same compiler and flags as the project (sanitizers included).

foreach(var IN ITEMS MODE WORK_DIR RUMMAGE_SOURCE_DIR GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunConsumer.cmake: ${var} is not set")
  endif()
endforeach()

# Runs a command; stops the test with its output when it fails.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(consumer_args -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX}
                  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")

if(MODE STREQUAL "install")
  set(prefix "${WORK_DIR}/prefix")
  run_step("cmake --install"
           "${CMAKE_COMMAND}" --install "${RUMMAGE_BUILD_DIR}" --prefix "${prefix}")

  # The headers stay in a folder of their own, as the consumer includes them.
  file(GLOB top RELATIVE "${prefix}/include" "${prefix}/include/*")
  if(NOT top STREQUAL "rummage")
    message(FATAL_ERROR "include/ holds '${top}'; expected only the folder rummage")
  endif()
  # INSTALLED_PROGRAMS, INSTALLED_FILES and PUBLIC_HEADERS hold "|" between their items.
  string(REPLACE "|" ";" programs "${INSTALLED_PROGRAMS}")
  string(REPLACE "|" ";" files "${INSTALLED_FILES}")
  string(REPLACE "|" ";" public_headers "${PUBLIC_HEADERS}")
  # The public headers and no other: the layers' own headers are not installed.
  file(GLOB_RECURSE headers RELATIVE "${prefix}/include/rummage" "${prefix}/include/rummage/*")
  list(SORT headers)
  list(SORT public_headers)
  if(NOT headers STREQUAL public_headers)
    set(extra ${headers})
    list(REMOVE_ITEM extra ${public_headers})
    set(missing ${public_headers})
    list(REMOVE_ITEM missing ${headers})
    message(FATAL_ERROR "include/rummage holds other headers than the public ones: "
                        "not public '${extra}', missing '${missing}'")
  endif()
  # Nothing installed names a header or a type that is not installed.
  run_step("Checking what the installed headers name" "${CMAKE_COMMAND}"
           "-DHEADER_ROOT=${prefix}/include/rummage" "-DALLOWED=${HEADER_REFERENCES_ALLOWED}"
           -P "${CMAKE_CURRENT_LIST_DIR}/CheckHeaderReferences.cmake")
  set(wanted ${files})
  foreach(program IN LISTS programs)
    list(APPEND wanted "bin/${program}")
  endforeach()
  foreach(file IN LISTS wanted)
    if(NOT EXISTS "${prefix}/${file}")
      message(FATAL_ERROR "cmake --install did not put ${file} in place")
    endif()
  endforeach()
  # The desktop file names the installed program and icon.
  set(desktop "${prefix}/share/applications/rummage-demo.desktop")
  if(EXISTS "${desktop}")
    file(STRINGS "${desktop}" exec REGEX "^Exec=")
    file(STRINGS "${desktop}" icon REGEX "^Icon=")
    string(REGEX REPLACE "^Exec=([^ ]*).*" "bin/\\1" exec "${exec}")
    string(REGEX REPLACE "^Icon=(.*)" "share/icons/hicolor/scalable/apps/\\1.svg" icon "${icon}")
    foreach(file IN ITEMS "${exec}" "${icon}")
      if(NOT EXISTS "${prefix}/${file}")
        message(FATAL_ERROR "the desktop file names ${file}, which is not installed")
      endif()
    endforeach()
  endif()
  # The installed metainfo and desktop file, checked against each other.
  if(APPSTREAMCLI AND EXISTS "${prefix}/share/metainfo")
    run_step("appstreamcli validate-tree" "${APPSTREAMCLI}" validate-tree --no-net --strict
             "${prefix}")
  endif()
  list(APPEND consumer_args "-DCMAKE_PREFIX_PATH=${prefix}")
elseif(MODE STREQUAL "subdir")
  list(APPEND consumer_args "-DRUMMAGE_SOURCE_DIR=${RUMMAGE_SOURCE_DIR}")
else()
  message(FATAL_ERROR "RunConsumer.cmake: unknown MODE '${MODE}'")
endif()

# The README's example program, as a reader would copy it: the first C++ block of its section
# on the component.
file(READ "${RUMMAGE_SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "\n## The component in C++\n" section)
string(SUBSTRING "${readme}" ${section} -1 readme)
string(FIND "${readme}" "\n```cpp\n" start)
string(SUBSTRING "${readme}" ${start} -1 readme)
string(SUBSTRING "${readme}" 8 -1 readme)
string(FIND "${readme}" "\n```" end)
if(section EQUAL -1 OR start EQUAL -1 OR end EQUAL -1)
  message(FATAL_ERROR "the README has no C++ block in its section on the component")
endif()
string(SUBSTRING "${readme}" 0 ${end} example)
file(WRITE "${WORK_DIR}/readme_example.cpp" "${example}\n")
list(APPEND consumer_args "-DREADME_EXAMPLE=${WORK_DIR}/readme_example.cpp")

run_step("Configuring the consumer"
         "${CMAKE_COMMAND}" -S "${RUMMAGE_SOURCE_DIR}/tests/install/consumer"
         -B "${WORK_DIR}/build" -G "${GENERATOR}" ${consumer_args})
if(MODE STREQUAL "install")
  # The package came from the prefix just installed, not from one found elsewhere.
  file(STRINGS "${WORK_DIR}/build/CMakeCache.txt" rummage_dir REGEX "^Rummage_DIR:")
  string(FIND "${rummage_dir}" "${prefix}/" at)
  if(NOT at GREATER -1)
    message(FATAL_ERROR "find_package(Rummage) found ${rummage_dir}, not the package in ${prefix}")
  endif()
endif()
run_step("Building the consumer" "${CMAKE_COMMAND}" --build "${WORK_DIR}/build"
         --target app headers_alone readme_example)
run_step("Running the consumer" "${WORK_DIR}/build/app" "${WORK_DIR}")
# The example on the tree the consumer made: its three text files, then their number.
execute_process(COMMAND "${WORK_DIR}/build/readme_example" "${WORK_DIR}/tree"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(tree "${WORK_DIR}/tree")
string(REPLACE "\n" ";" lines "${out}")
list(SORT lines)
set(expected "" "3 files found" "${tree}/a.txt" "${tree}/b.TXT" "${tree}/sub/d.txt")
list(SORT expected)
if(NOT result EQUAL 0 OR NOT lines STREQUAL expected)
  message(FATAL_ERROR "the README's example gave (${result}):\n${out}${err}")
endif()

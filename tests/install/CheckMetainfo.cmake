# Validates the AppStream metainfo, as a CTest test:
#   cmake -DAPPSTREAMCLI=<appstreamcli> -DMETAINFO=<file> -DVERSION=<project version>
#         -DLICENSE=<LICENSE> -P CheckMetainfo.cmake
# appstreamcli must find no issue above the pedantic ones, the newest release the file lists
# must be the project's version, and the licence it names the one LICENSE holds.

execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net --strict "${METAINFO}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate failed (${result}):\n${out}")
endif()

file(READ "${METAINFO}" metainfo)
if(NOT metainfo MATCHES "<releases>[ \n]*<release version=\"([^\"]*)\"")
  message(FATAL_ERROR "${METAINFO} lists no release")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR
          "the newest release in the metainfo is ${CMAKE_MATCH_1}, the project is ${VERSION}")
endif()

if(NOT metainfo MATCHES "<project_license>([^<]*)</project_license>")
  message(FATAL_ERROR "${METAINFO} names no project licence")
endif()
set(named "${CMAKE_MATCH_1}")
file(STRINGS "${LICENSE}" first LIMIT_COUNT 1)
if(NOT first STREQUAL "${named} License")
  message(FATAL_ERROR "the metainfo names the licence ${named}; LICENSE begins '${first}'")
endif()

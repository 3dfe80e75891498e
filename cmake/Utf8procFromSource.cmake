# Builds utf8proc as a small static library, utf8proc_static, from the source of Debian's
# utf8proc package, for targets that Debian ships no build of it for (Windows). The source is
# unpacked by scripts/fetch-debian-source.sh; RUMMAGE_UTF8PROC_SOURCE_DIR names its folder.
set(RUMMAGE_UTF8PROC_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/deps/utf8proc"
    CACHE PATH "Unpacked source of Debian's utf8proc package")
if(NOT EXISTS "${RUMMAGE_UTF8PROC_SOURCE_DIR}/utf8proc.c")
  message(FATAL_ERROR
    "utf8proc's source is not in ${RUMMAGE_UTF8PROC_SOURCE_DIR}. Fetch it with "
    "'scripts/fetch-debian-source.sh utf8proc ${RUMMAGE_UTF8PROC_SOURCE_DIR}' "
    "(scripts/test-windows.sh does), or point RUMMAGE_UTF8PROC_SOURCE_DIR at it.")
endif()

enable_language(C)
# utf8proc.c includes utf8proc_data.c, its tables.
add_library(utf8proc_static STATIC "${RUMMAGE_UTF8PROC_SOURCE_DIR}/utf8proc.c")
# Its header is the build's own: no installed header includes it.
target_include_directories(utf8proc_static SYSTEM PUBLIC
                           "$<BUILD_INTERFACE:${RUMMAGE_UTF8PROC_SOURCE_DIR}>")
target_compile_definitions(utf8proc_static PUBLIC UTF8PROC_STATIC)
set_target_properties(utf8proc_static PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)

# Cross-building for 64-bit Windows with Debian's mingw-w64 compilers. The "-posix" ones are
# used: the default ("-win32") ones lack std::mutex and std::thread, which GoogleTest needs.
# Programs are linked statically, so that they run without the compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RUMMAGE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RUMMAGE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RUMMAGE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${RUMMAGE_MINGW_TRIPLET}-windres)

# Libraries and headers come from the target's tree only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${RUMMAGE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

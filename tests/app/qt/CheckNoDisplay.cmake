# Runs the window's program where no graphical display can be opened, as a CTest test:
#   cmake -DDEMO=<rummage-demo> -P CheckNoDisplay.cmake
# In each case (no display named at all; a display named that no server serves; the X11 platform
# asked for by name, with no display) the program must end with exit status 1 (not by a signal,
# so neither an abort nor a core dump), print nothing on standard output, and print exactly one
# line on standard error, which says that it needs a graphical display.

cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED DEMO)
  message(FATAL_ERROR "CheckNoDisplay.cmake: DEMO is not set")
endif()

# A display number that no X server here serves: its socket and lock file are missing.
set(free_display 4711)
while(EXISTS "/tmp/.X11-unix/X${free_display}" OR EXISTS "/tmp/.X${free_display}-lock")
  math(EXPR free_display "${free_display} + 1")
endwhile()

# env(1) runs the program in its own place, so that its exit status (or the signal that ended
# it) is what is seen.
find_program(ENV_PROGRAM env REQUIRED)
set(nothing -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
set(case_none ${nothing})
set(case_no_server ${nothing} DISPLAY=:${free_display})
set(case_x11_by_name ${nothing} QT_QPA_PLATFORM=xcb)
set(expected "rummage-demo: cannot start: it needs a graphical display, and none could be opened\n")

set(failures "")
foreach(case IN ITEMS none no_server x11_by_name)
  execute_process(COMMAND ${ENV_PROGRAM} ${case_${case}} ${DEMO}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT result STREQUAL "1" OR NOT out STREQUAL "" OR NOT err STREQUAL expected)
    string(APPEND failures
           "${case}: exit status '${result}', standard output '${out}', standard error '${err}'\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "rummage-demo without a display:\n${failures}")
endif()

# Checks that the README's section on the command line says what `rummage --help` says, as a
# CTest test:
#   cmake -DRUMMAGE=<program> -DREADME=<README.md> -P CheckReadme.cmake
# - the synopsis that opens the section is the usage line of --help;
# - the options of the section's table are the options that --help lists.

foreach(var IN ITEMS RUMMAGE README)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckReadme.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${RUMMAGE}" --help RESULT_VARIABLE result OUTPUT_VARIABLE help)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "rummage --help exited with ${result}")
endif()

file(READ "${README}" readme)
string(FIND "${readme}" "\n## The command line\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "the README has no section 'The command line'")
endif()
string(SUBSTRING "${readme}" ${start} -1 section)
string(SUBSTRING "${section}" 1 -1 section)
string(FIND "${section}" "\n## " end)
string(SUBSTRING "${section}" 0 ${end} section)

# The synopsis: the first line of the section's first block.
if(NOT section MATCHES "\n```\n([^\n]*)\n")
  message(FATAL_ERROR "the README's section on the command line opens with no synopsis")
endif()
set(synopsis "${CMAKE_MATCH_1}")
if(NOT help MATCHES "^usage: ([^\n]*)\n")
  message(FATAL_ERROR "--help does not begin with a usage line")
endif()
if(NOT synopsis STREQUAL CMAKE_MATCH_1)
  message(FATAL_ERROR "the README's synopsis is '${synopsis}', the usage line '${CMAKE_MATCH_1}'")
endif()

# The options: in --help, the tags of the "Options:" block; in the README, the first cell of
# each row of the table.
string(REGEX MATCH "\nOptions:\n.*" help_options "${help}")
string(REGEX MATCHALL "\n +-[^\n]*" help_lines "${help_options}")
set(help_list "")
foreach(line IN LISTS help_lines)
  string(REGEX REPLACE "^\n +" "" line "${line}")
  string(REGEX REPLACE "  .*" "" tag "${line}")
  string(REGEX MATCHALL "--?[a-z0-9-]*" names "${tag}")
  list(APPEND help_list ${names})
endforeach()
string(REGEX MATCHALL "\n\\| `-[^|]*\\|" rows "${section}")
set(readme_list "")
foreach(row IN LISTS rows)
  string(REGEX MATCHALL "`--?[a-z0-9-]*" names "${row}")
  string(REPLACE "`" "" names "${names}")
  list(APPEND readme_list ${names})
endforeach()
list(SORT help_list)
list(SORT readme_list)
if(NOT help_list STREQUAL readme_list OR help_list STREQUAL "")
  message(FATAL_ERROR "--help lists the options '${help_list}', the README '${readme_list}'")
endif()

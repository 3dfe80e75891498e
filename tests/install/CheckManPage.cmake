# Checks that the man page and `rummage --help` say the same things, as a CTest test:
#   cmake -DRUMMAGE=<program> -DMAN_PAGE=<rummage.1> [-DGROFF=<groff>] -P CheckManPage.cmake
# - every option that --help lists is described in the man page's OPTIONS, and every option
#   described there is listed by --help;
# - every bracketed part of the usage line stands in the man page's SYNOPSIS;
# - the exit statuses that --help gives are those that the man page describes;
# - the man page names the version that --version prints;
# - groff, when given, formats the page without a warning.

foreach(var IN ITEMS RUMMAGE MAN_PAGE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckManPage.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${RUMMAGE}" --help RESULT_VARIABLE result OUTPUT_VARIABLE help)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "rummage --help exited with ${result}")
endif()
execute_process(COMMAND "${RUMMAGE}" --version RESULT_VARIABLE result OUTPUT_VARIABLE version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0 OR NOT version MATCHES "^rummage ([0-9][0-9.]*)$")
  message(FATAL_ERROR "rummage --version printed '${version}' (exit status ${result})")
endif()
set(version_number "${CMAKE_MATCH_1}")

# The page as plain text: "\-" is a minus sign, "\ " a space that does not break, "\&" nothing.
file(READ "${MAN_PAGE}" man)
string(REPLACE "\\-" "-" man "${man}")
string(REPLACE "\\ " " " man "${man}")
string(REPLACE "\\&" "" man "${man}")

# Returns in OUT the text of section NAME (from ".SH NAME" to the next ".SH").
function(man_section name out)
  string(FIND "${man}" ".SH ${name}\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "the man page has no section ${name}")
  endif()
  string(SUBSTRING "${man}" ${start} -1 rest)
  string(LENGTH ".SH ${name}\n" skip)
  string(SUBSTRING "${rest}" ${skip} -1 rest)
  string(FIND "${rest}" "\n.SH " end)
  string(SUBSTRING "${rest}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Options of --help: the lines of its "Options:" block, "  -r, --recursive  text", whose
# tags end at the first run of two blanks.
string(REGEX MATCH "\nOptions:\n.*" help_options "${help}")
string(REGEX MATCHALL "\n +-[^\n]*" help_lines "${help_options}")
set(help_list "")
foreach(line IN LISTS help_lines)
  string(REGEX REPLACE "^\n +" "" line "${line}")
  string(REGEX REPLACE "  .*" "" tag "${line}")
  string(REGEX MATCHALL "--?[a-z0-9-]*" names "${tag}")
  list(APPEND help_list ${names})
endforeach()

# Options of the man page: the tag lines after .TP in OPTIONS, ".BR -r ", " --recursive".
man_section("OPTIONS" man_options)
string(REGEX MATCHALL "\\.TP\n[^\n]*" man_tags "${man_options}")
set(man_list "")
foreach(tag IN LISTS man_tags)
  string(REGEX MATCHALL "--?[a-z0-9-]*" names "${tag}")
  list(APPEND man_list ${names})
endforeach()

list(SORT help_list)
list(SORT man_list)
if(NOT help_list STREQUAL man_list OR help_list STREQUAL "")
  message(FATAL_ERROR "--help lists the options '${help_list}', the man page '${man_list}'")
endif()

# The usage line's parts, "[-r|--recursive]" ... "FILESPEC", "[STARTDIR]", in the synopsis.
man_section("SYNOPSIS" synopsis)
string(REGEX MATCH "usage: rummage ([^\n]*)" usage "${help}")
string(REGEX MATCHALL "\\[[^]]*\\]|[A-Z]+" parts "${CMAKE_MATCH_1}")
foreach(part IN LISTS parts)
  string(REGEX REPLACE "^\\[(.*)\\]$" "\\1" bare "${part}")
  string(FIND "${synopsis}" "${bare}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the usage line's '${part}' is not in the man page's SYNOPSIS")
  endif()
endforeach()

# The exit statuses: those that --help's "Exit status:" paragraph gives ("0 after ...; 1 when
# ...") are those that EXIT STATUS describes (".TP" then ".B 0").
string(REGEX MATCH "\nExit status:[^\n]*(\n[^\n]+)*" help_statuses "${help}")
string(REPLACE ";" "," help_statuses "${help_statuses}")  # ";" would split a CMake list
string(REGEX MATCHALL "(:|,|\n) ?[0-9]+ " help_codes "${help_statuses}")
string(REGEX REPLACE "[^0-9;]" "" help_codes "${help_codes}")
man_section("EXIT STATUS" man_statuses)
string(REGEX MATCHALL "\\.TP\n\\.B [0-9]+" man_codes "${man_statuses}")
string(REGEX REPLACE "[^0-9;]" "" man_codes "${man_codes}")
if(NOT help_codes STREQUAL man_codes OR help_codes STREQUAL "")
  message(FATAL_ERROR "--help gives the exit statuses '${help_codes}', the man page '${man_codes}'")
endif()

if(NOT man MATCHES "\n\\.TH RUMMAGE 1 [^\n]*\"Rummage ${version_number}\"")
  message(FATAL_ERROR "the man page's .TH line does not name version ${version_number}")
endif()

if(GROFF)
  execute_process(COMMAND "${GROFF}" -t -man -ww -z -rcR=1 "${MAN_PAGE}"
                  RESULT_VARIABLE result ERROR_VARIABLE warnings)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff warns about the man page (exit status ${result}):\n${warnings}")
  endif()
endif()

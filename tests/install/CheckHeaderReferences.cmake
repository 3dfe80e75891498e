# Checks that a set of installed headers stands alone: none of them names a header or a type
# that is not installed with it, as a CTest step:
#   cmake -DHEADER_ROOT=<include folder> [-DALLOWED=header:name|...] -P CheckHeaderReferences.cmake
# For each header below HEADER_ROOT (its path relative to it, "platform/FindFile.h"):
# - each #include "..." names a header of the set;
# - each project header it mentions, comments included ("Name.h" or "folder/Name.h", a file
#   name that begins with a capital), is one of the set (by its path where one is given, else
#   by its file name);
# - each type it declares without defining it ("class TName;") is defined in a header of the
#   set, or else stays the implementation's: every use of it outside the declaration lies in a
#   private: section or is a std::unique_ptr<TName>.
# ALLOWED holds "header:name" pairs, separated by "|", let through with the reason beside them
# in the caller. Every finding is printed; the exit status is 1 when there is one.

cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED HEADER_ROOT)
  message(FATAL_ERROR "CheckHeaderReferences.cmake: HEADER_ROOT is not set")
endif()
string(REPLACE "|" ";" allowed "${ALLOWED}")

# The text is searched with ";" turned into another character, so that no match splits a list.
string(ASCII 3 semi)
string(ASCII 1 cut)
set(identifier "[A-Za-z_][A-Za-z0-9_]*")
set(other "[^A-Za-z0-9_]")

get_filename_component(HEADER_ROOT "${HEADER_ROOT}" ABSOLUTE)
file(GLOB_RECURSE headers RELATIVE "${HEADER_ROOT}" "${HEADER_ROOT}/*.h")
if(NOT headers)
  message(FATAL_ERROR "no header found below ${HEADER_ROOT}")
endif()
list(SORT headers)
set(file_names "")
set(defined "")
foreach(header IN LISTS headers)
  get_filename_component(name "${header}" NAME)
  list(APPEND file_names "${name}")
  file(READ "${HEADER_ROOT}/${header}" text)
  string(REPLACE ";" "${semi}" text "${text}")
  set(text_${header} "${text}")
  # Without its comments, for the code's own names.
  string(REGEX REPLACE "//[^\n]*" "" code "${text}")
  set(code_${header} "${code}")
  # The types it defines: "class TName ... {" (also "class TOuter::TName {").
  string(REGEX MATCHALL "(class|struct)[ \t]+${identifier}(::${identifier})*[^${semi}{()]*{"
         definitions "${code}")
  foreach(definition IN LISTS definitions)
    string(REGEX REPLACE "^(class|struct)[ \t]+(${identifier}::)*(${identifier}).*" "\\3" type
           "${definition}")
    list(APPEND defined "${type}")
  endforeach()
endforeach()

set(findings "")
foreach(header IN LISTS headers)
  set(text "${text_${header}}")
  set(code "${code_${header}}")
  set(named "")
  # Its includes of project headers.
  string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${code}")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "#include \"(.*)\"" "\\1" included "${include}")
    if(NOT included IN_LIST headers)
      list(APPEND named "${included}")
    endif()
  endforeach()
  # The project headers it mentions anywhere.
  string(REGEX MATCHALL "[A-Za-z0-9_/]*[A-Z][A-Za-z0-9_]*\\.h(${other}|$)" mentions "${text}")
  foreach(mention IN LISTS mentions)
    string(REGEX REPLACE "${other}$" "" mention "${mention}")
    if(mention MATCHES "/")
      list(FIND headers "${mention}" at)
    else()
      list(FIND file_names "${mention}" at)
    endif()
    if(at EQUAL -1)
      list(APPEND named "${mention}")
    endif()
  endforeach()
  # The types it declares and the set does not define, and their uses outside the private
  # sections and std::unique_ptr.
  string(REGEX MATCHALL "(^|\n)[ \t]*(class|struct)[ \t]+${identifier}[ \t]*${semi}" declarations
         "${code}")
  if(declarations)
    string(REGEX REPLACE "(public:|protected:|\n}[ \t]*${semi})" "${cut}\\1" public "${code}")
    string(REGEX REPLACE "private:[^${cut}]*" "" public "${public}")
  endif()
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE ".*(class|struct)[ \t]+(${identifier}).*" "\\2" type "${declaration}")
    if(type IN_LIST defined)
      continue()
    endif()
    string(REGEX REPLACE "(class|struct)[ \t]+${type}[ \t]*${semi}" "" uses "${public}")
    string(REGEX REPLACE "std::unique_ptr<${type}>" "" uses "${uses}")
    if(uses MATCHES "(^|${other})${type}(${other}|$)")
      list(APPEND named "${type}")
    endif()
  endforeach()

  list(REMOVE_DUPLICATES named)
  foreach(name IN LISTS named)
    if(NOT "${header}:${name}" IN_LIST allowed)
      list(APPEND findings "${header} names ${name}, which is not installed with it")
    endif()
  endforeach()
endforeach()

if(findings)
  list(JOIN findings "\n" report)
  message("${report}")
  message(FATAL_ERROR "the installed headers name what is not installed")
endif()

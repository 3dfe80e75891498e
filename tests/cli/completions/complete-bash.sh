#!/usr/bin/env bash
# Prints, one a line, what bash's completion of rummage offers at the end of a command line:
#   complete-bash.sh COMPLETION_FILE 'COMMAND LINE'
# The line is split into words as bash splits it for completion: at blanks, and at each "=",
# which is a word of its own (COMP_WORDBREAKS); quotes are kept in the words as typed. Then
# bash-completion is loaded, with the completion file, and rummage's completion function is
# called on those words, as bash calls it on <Tab>.
set -uo pipefail
completion=$1 line=$2

source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1

COMP_WORDS=()
read -ra blank_words <<<"$line"
for word in "${blank_words[@]}"; do
  while [[ $word == *=* ]]; do
    [[ -n ${word%%=*} ]] && COMP_WORDS+=("${word%%=*}")
    COMP_WORDS+=("=")
    word=${word#*=}
  done
  [[ -n $word ]] && COMP_WORDS+=("$word")
done
[[ $line == *' ' ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$line
COMP_POINT=${#line}
COMP_TYPE=9
COMP_KEY=9
COMPREPLY=()

function=$(complete -p rummage | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
[[ -n $function ]] || { echo "complete-bash: the file sets no completion function for rummage" >&2; exit 1; }
"$function" rummage "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"

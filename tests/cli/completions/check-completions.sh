#!/usr/bin/env bash
# Checks the completions of rummage in one shell, as CTest tests:
#   check-completions.sh cases SHELL COMPLETIONS_FOLDER
#     every case of cases.txt (beside this script), completed by SHELL (bash, zsh or fish) with
#     its completion file from COMPLETIONS_FOLDER, in a small tree made for them;
#   check-completions.sh options RUMMAGE COMPLETIONS_FOLDER
#     in each of the three shells, "rummage -" offers exactly the options that `RUMMAGE --help`
#     lists, so that the completions cannot drift from the program.
# Exit status 0 when everything held, 1 (with each difference on stderr) otherwise, 77 (a
# skipped test) when a shell or bash-completion is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=$1 what=$2 folder=$(cd "$3" && pwd)

# Whether SHELL can complete here; says why not otherwise.
can_complete() {
  case $1 in
    bash) [[ -f /usr/share/bash-completion/bash_completion ]] || { echo "skipped: bash-completion is not installed"; return 1; } ;;
    *) command -v "$1" >/dev/null || { echo "skipped: $1 is not installed"; return 1; } ;;
  esac
}

# Prints what SHELL offers at the end of LINE, sorted, one a line, directories without "/".
offered() {
  local shell=$1 line=$2
  case $shell in
    bash) "$here/complete-bash.sh" "$folder/rummage.bash" "$line" ;;
    zsh) zsh -f "$here/complete-zsh.zsh" "$folder" "$line" ;;
    fish) "$here/complete-fish.sh" "$folder/rummage.fish" "$line" ;;
  esac | sed 's:/$::' | sed '/^$/d' | LC_ALL=C sort -u
}

# Prints WORDS (separated by blanks) sorted, one a line.
sorted() {
  tr ' ' '\n' <<<"$1" | sed '/^$/d' | LC_ALL=C sort -u
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/alpha" "$work/beta" "$work/-dash"
touch "$work/afile.txt" "$work/bfile.txt"
cd "$work"
failures=0

case $mode in
  cases)
    can_complete "$what" || exit 77
    checked=0
    while IFS= read -r case_line; do
      [[ -z $case_line || $case_line == '#'* ]] && continue
      checked=$((checked + 1))
      line=${case_line%|*} wanted=${case_line##*|}
      got=$(offered "$what" "$line")
      if [[ $got != "$(sorted "$wanted")" ]]; then
        echo "$what: '$line' offered [$(echo $got)], not [$(echo $(sorted "$wanted"))]" >&2
        failures=$((failures + 1))
      fi
    done <"$here/cases.txt"
    ((checked > 0)) || { echo "cases.txt holds no case" >&2; exit 1; }
    ;;
  options)
    # The option names of --help's "Options:" block: each line "  -r, --recursive  text", whose
    # tag ends at the first run of two blanks; the lines that go on a text begin with no "-".
    help_options=$("$what" --help | sed -n '/^Options:$/,/^$/p' | sed -n 's/^ *\(-[^ ].*\)/\1/p' |
      sed 's/  .*//' | grep -o -- '--\?[a-z0-9-]*' | LC_ALL=C sort -u)
    [[ -n $help_options ]] || { echo "rummage --help lists no options" >&2; exit 1; }
    for shell in bash zsh fish; do
      can_complete "$shell" || exit 77
      got=$(offered "$shell" "rummage -")
      if [[ $got != "$help_options" ]]; then
        echo "$shell: 'rummage -' offered [$(echo $got)]; --help lists [$(echo $help_options)]" >&2
        failures=$((failures + 1))
      fi
    done
    ;;
  *) echo "usage: $0 cases SHELL FOLDER | options RUMMAGE FOLDER" >&2; exit 2 ;;
esac
((failures == 0))

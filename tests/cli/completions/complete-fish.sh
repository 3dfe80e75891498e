#!/usr/bin/env bash
# Prints, one a line, what fish's completion of rummage offers at the end of a command line:
#   complete-fish.sh COMPLETION_FILE 'COMMAND LINE'
# fish, without its configuration, loads the completion file and lists the completions of the
# line as it would offer them on <Tab> (complete -C), without their descriptions.
set -euo pipefail
fish --no-config -c 'source $argv[1]; or exit 1; complete -C $argv[2]' "$1" "$2" | cut -f1

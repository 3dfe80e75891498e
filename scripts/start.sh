#!/usr/bin/env bash
# Installs what is missing, builds the optimised programs (the "user" preset, in build/user)
# and starts the window, or prints the command line's help where the window is not built.
# Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset user >/dev/null
cmake --build --preset user
if [[ -x build/user/app/rummage-demo ]]; then
  exec build/user/app/rummage-demo "$@"
fi
exec build/user/cli/rummage --help "$@"

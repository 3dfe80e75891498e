#!/usr/bin/env bash
# Installs what is missing, builds the project and starts the program.
# Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset default -DRUMMAGE_BUILD_TESTS=OFF >/dev/null
cmake --build --preset default
if [[ -x build/default/app/rummage-demo ]]; then
  exec build/default/app/rummage-demo "$@"
fi
exec build/default/cli/rummage --help "$@"

#!/usr/bin/env bash
# Builds the platform layer, the component and the command line with clang and its thread-safety
# analysis (-Wthread-safety), whose findings are errors: what a lock guards is declared beside it
# (platform/ThreadSafety.h), and every access is checked against that.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh sanitize
cmake --preset thread-safety >/dev/null
cmake --build --preset thread-safety

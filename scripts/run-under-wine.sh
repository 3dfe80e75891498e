#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine: the emulator of the windows preset, through which
# CTest runs each test case and lists a test program's cases.
#
# Now and then Wine ends without starting the program: it fails at once, prints nothing (its own
# messages are silenced by WINEDEBUG=-all) and returns a failing status. Every program run this
# way is a GoogleTest program, which prints before any test runs and flushes after each test, so
# a failing run that printed nothing at all never reached the program's first line. Such a run is
# made again, at most twice more, with a note on standard error naming its status and time.
# Anything else (a pass, a failure, a crash after the first line) passes through unchanged: the
# program's standard output and error as it wrote them, and its status.
set -u
runs=3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for ((run = 1; ; ++run)); do
  started=$SECONDS
  # Each stream is copied to its own destination as it is written (so a run that CTest ends for
  # its time limit keeps what it printed) and to a file; the status is kept in a third.
  { { wine "$@"; echo $? >"$dir/status"; } 2>&1 1>&3 | tee "$dir/err" >&2; } 3>&1 |
    tee "$dir/out"
  status=$(<"$dir/status")
  if ((status == 0)) || grep -q '[^[:space:]]' "$dir/out" "$dir/err" || ((run == runs)); then
    exit "$status"
  fi
  echo "run-under-wine: $1 printed nothing and ended with status $status after" \
    "$((SECONDS - started)) s; running it again ($((run + 1)) of $runs)" >&2
done

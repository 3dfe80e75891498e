#!/usr/bin/env bash
# Cross-builds the component, the command-line front end, the window and their tests for 64-bit
# Windows (the "windows" preset: mingw-w64) and runs the tests under Wine through CTest, with a
# private X server (Xvfb) as Wine's display.
# Installs what is missing, fetches the source of Debian's utf8proc package (no Windows build of
# it exists), and starts the prefix's Wine server and the prefix itself before anything else runs
# in it, keeping the server until the end, so that no test program (under a parallel CTest) is
# the one that starts either.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
scripts/install-deps.sh windows
scripts/fetch-debian-source.sh utf8proc build/deps/utf8proc

# A Wine prefix of the project's own (made on first use), quiet, and without the installers of
# Wine's .NET and HTML engines, which would try to download them.
own_prefix=$PWD/build/wine
export WINEPREFIX=${WINEPREFIX:-$own_prefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine turns Windows names into host names through the locale's character set: without a
# UTF-8 locale (a bare machine has none set) names outside ASCII cannot be made.
export LC_ALL=C.UTF-8
mkdir -p "$WINEPREFIX"
# Wine's display for the window and its tests: a private X server, ended on exit.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -s $display_file ]] && break; sleep 0.1; done
[[ -s $display_file ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -1 "$display_file")
# The prefix's Wine server, persistent (-p) so that it cannot end between two programs and under
# one that is starting, and ended and waited for on exit, so that a run after this one never
# meets it ending. One left running for the project's prefix (a run that was interrupted) is
# ended and waited for first; one running for a prefix of the user's own is not ours to end.
if ! wineserver -p 2>/dev/null; then
  if [[ $WINEPREFIX != "$own_prefix" ]]; then
    echo "a Wine server runs for $WINEPREFIX: end it (wineserver -k) or use another prefix" >&2
    exit 1
  fi
  wineserver -k 2>/dev/null || true
  wineserver -w
  wineserver -p || { echo "the Wine server did not start" >&2; exit 1; }
fi
trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; cleanup' EXIT
# The prefix made or brought up to date, its services and desktop started, all waited for.
wine wineboot >/dev/null 2>&1 || { echo "wineboot failed in $WINEPREFIX" >&2; exit 1; }
# Xvfb runs no window manager: for the window's programs, Wine draws the frames itself, caption
# and close box included, as the system does, rather than leaving them to a manager that is not
# there (for these programs alone, so that a prefix of the user's own keeps its setting).
for program in test_window_win32.exe rummage-demo.exe; do
  wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$program\\X11 Driver" /v Managed /t REG_SZ \
    /d N /f >/dev/null 2>&1
done

cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows -j "$(nproc)"
# Test programs that Wine ended before they started, each run again (scripts/run-under-wine.sh).
retried=$(grep -c '^run-under-wine: ' build/windows/Testing/Temporary/LastTest.log || true)
echo "test programs that Wine failed to start and that were run again: $retried"

# The front end on a whole drive, as a user would run it; Wine's drive C: is never empty.
wine build/windows/cli/rummage.exe -r '*.txt' 'C:\' >/dev/null
files=$(wine build/windows/cli/rummage.exe -c -r '*' 'C:\')
echo "rummage.exe -r * C:\\ under Wine: $files files"
[[ $files -gt 0 ]] || { echo "rummage.exe found nothing on drive C:" >&2; exit 1; }

# The installer (CPack's NSIS generator), silently under Wine, into the default folder (whose
# name holds a space): it installs, the installed programs start, the window opens and closing it
# by its close box (a real click) ends the program with status 0, and the README's uninstall
# command removes what was installed.
rm -rf build/windows/packages
cpack --config build/windows/CPackConfig.cmake -B "$PWD/build/windows/packages" >/dev/null
installer=$(echo build/windows/packages/rummage-*-win64.exe)
[[ -f $installer ]] || { echo "no installer was made" >&2; exit 1; }
target='C:\Program Files\Rummage'
unix_target=$(winepath -u "$target" 2>/dev/null)
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Rummage'
start_menu=$(winepath -u 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs' 2>/dev/null)
rm -rf "$unix_target"
wine "$installer" /S
for file in bin/rummage.exe bin/rummage-demo.exe Uninstall.exe include/rummage/search/Rummage.h \
            lib/librummage_search.a lib/librummage_platform.a lib/libutf8proc_static.a \
            lib/cmake/Rummage/RummageConfig.cmake; do
  [[ -f $unix_target/$file ]] || { echo "the installer left out $file" >&2; exit 1; }
done
[[ ! -e $unix_target/share/man ]] || { echo "the installer installed a manual page" >&2; exit 1; }
# The program's icon: in the program (icon group RUMMAGE_PROGRAM_ICON, app/win32/ProgramIcon.h),
# shown by the Start-menu entry (which names the program and no other icon) and by the entry of
# the installed programs.
icons=$(wrestool -l --type=14 "$unix_target/bin/rummage-demo.exe")
[[ $icons == *'--name=1 '* ]] || { echo "the installed rummage-demo.exe carries no icon" >&2; exit 1; }
shortcut=$(find "$start_menu" -name 'Rummage.lnk' | head -1)
[[ -n $shortcut ]] || { echo "the installer made no Start-menu entry" >&2; exit 1; }
grep -qaF "$target\bin\rummage-demo.exe" "$shortcut" ||
  { echo "the Start-menu entry does not start $target\bin\rummage-demo.exe" >&2; exit 1; }
display_icon=$(wine reg query "$uninstall_key" /v DisplayIcon 2>/dev/null | tr -d '\r' |
  sed -n 's/^ *DisplayIcon *REG_SZ *//p')
[[ $display_icon == "$target\bin\rummage-demo.exe" ]] ||
  { echo "the uninstall entry's DisplayIcon is '$display_icon'" >&2; exit 1; }
wine "$unix_target/bin/rummage.exe" --version
wine "$unix_target/bin/rummage-demo.exe" &
demo=$!
if ! wine build/windows/tests/app/win32/rummage-close-window.exe; then
  kill "$demo" 2>/dev/null || true
  echo "rummage-demo.exe: its window could not be closed" >&2
  exit 1
fi
status=0
wait "$demo" || status=$?
[[ $status -eq 0 ]] || { echo "rummage-demo.exe ended with status $status" >&2; exit 1; }
echo "rummage-demo.exe: window opened, closed by its close box, exit status 0"
# A MinGW user's project built against the installed component, and run.
consumer=$(mktemp -d)
cmake -S tests/install/consumer -B "$consumer" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DRummage_DIR="$unix_target/lib/cmake/Rummage" \
  >"$consumer.log" 2>&1 && cmake --build "$consumer" >>"$consumer.log" 2>&1 ||
  { cat "$consumer.log" >&2; rm -rf "$consumer" "$consumer.log"; exit 1; }
mkdir "$consumer/work"
wine "$consumer/app.exe" "$(winepath -w "$consumer/work" 2>/dev/null)" >/dev/null
rm -rf "$consumer" "$consumer.log"
echo "the installed component: a MinGW project built and ran against it"
# The README's uninstall command, as cmd runs it (from a batch file: Wine's own quoting of a
# command line would change it). The uninstaller returns at once and a copy of it in the
# temporary folder does the removal: that copy is waited for (a minute at most), then the
# folder, the Start-menu entry and the uninstall entry must be gone.
uninstall=$(sed -n '/^```bat$/,/^```$/p' README.md | grep -m1 'Uninstall\.exe' || true)
[[ -n $uninstall ]] || { echo "the README gives no uninstall command" >&2; exit 1; }
batch=$(winepath -u 'C:\rummage-uninstall.cmd' 2>/dev/null)
printf '%s\r\n' "$uninstall" >"$batch"
wine cmd /c 'C:\rummage-uninstall.cmd' >/dev/null
rm -f "$batch"
for _ in $(seq 600); do
  pgrep -f '~nsu[^ ]*\.tmp.Un\.exe' >/dev/null || [[ -e $unix_target ]] || break
  sleep 0.1
done
! pgrep -f '~nsu[^ ]*\.tmp.Un\.exe' >/dev/null ||
  { echo "the uninstaller is still running after a minute" >&2; exit 1; }
[[ ! -e $unix_target ]] || { echo "the uninstaller left $target: $(ls -R "$unix_target")" >&2; exit 1; }
! find "$start_menu" -iname '*Rummage*' | grep -q . ||
  { echo "the uninstaller left the Start-menu entry" >&2; exit 1; }
! wine reg query "$uninstall_key" >/dev/null 2>&1 ||
  { echo "the uninstaller left its entry among the installed programs" >&2; exit 1; }
echo "installer $(basename "$installer"): installed to $target, tried, and uninstalled by the README's command"
echo "Windows stage: $((SECONDS - started)) s"

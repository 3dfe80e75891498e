#!/usr/bin/env bash
# Builds the Debian packages with the release preset (warnings as errors), checks them with
# lintian (no error, no warning), installs them on this machine with apt-get, tries what they
# installed, and removes them again:
# - rummage: the files around the programs in place (manual pages, completions, desktop files,
#   changelog); `rummage --version` and a search of a small tree; every shared library that the
#   programs load directly comes from a package that rummage depends on; both packages name the
#   maintainer that the build was given (RUMMAGE_PACKAGE_MAINTAINER);
# - rummage-dev: an outside project built with find_package(Rummage) from /usr finds the right
#   files in a small tree.
# Refuses to run where a rummage package is installed already (it would remove it at the end).
# Runs apt-get directly as root, through sudo otherwise. Exit status 0 when everything held.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
fail() {
  echo "test-package: $*" >&2
  exit 1
}

for pkg in rummage rummage-dev; do
  if [[ $(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true) == installed ]]; then
    fail "the package $pkg is installed already; remove it first"
  fi
done

# The release preset's settings, in a build folder of its own.
build=build/package
cmake --preset release -B "$build" -DRUMMAGE_BUILD_TESTS=OFF -DRUMMAGE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
rm -rf "$build/packages"
cpack --config "$build/CPackConfig.cmake" -B "$PWD/$build/packages" >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
runtime=$build/packages/rummage_${version}_${arch}.deb
dev=$build/packages/rummage-dev_${version}_${arch}.deb
[[ -f $runtime && -f $dev ]] || fail "cpack made no $runtime and $dev"
# As Debian checks its own packages.
lintian --fail-on error,warning "$runtime" "$dev" || fail "lintian finds the above in the packages"

work=$(mktemp -d)
cleanup() {
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y -qq rummage rummage-dev \
    >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "./$runtime" "./$dev" >/dev/null

# The programs and the files around them.
for file in /usr/bin/rummage /usr/bin/rummage-demo /usr/share/man/man1/rummage.1.gz \
  /usr/share/man/man1/rummage-demo.1.gz /usr/share/bash-completion/completions/rummage \
  /usr/share/zsh/vendor-completions/_rummage /usr/share/fish/vendor_completions.d/rummage.fish \
  /usr/share/applications/rummage-demo.desktop \
  /usr/share/icons/hicolor/scalable/apps/rummage-demo.svg \
  /usr/share/metainfo/io.github.rummage.Rummage.metainfo.xml; do
  [[ -f $file ]] || fail "the package did not install $file"
done
# Each package carries the licence and the changelog, and names the maintainer it was built for,
# also as the changelog's signature.
maintainer=$(sed -n 's/^RUMMAGE_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
for pkg in rummage rummage-dev; do
  grep -q '^MIT License$' "/usr/share/doc/$pkg/copyright" 2>/dev/null ||
    fail "the package $pkg holds no /usr/share/doc/$pkg/copyright with the MIT licence"
  [[ $(dpkg-query -W -f='${Maintainer}' "$pkg") == "$maintainer" ]] ||
    fail "the package $pkg names the maintainer '$(dpkg-query -W -f='${Maintainer}' "$pkg")', not '$maintainer'"
  zgrep -qF -- " -- $maintainer  " "/usr/share/doc/$pkg/changelog.gz" ||
    fail "the changelog of $pkg is not signed by '$maintainer'"
done
[[ $(/usr/bin/rummage --version) == "rummage $version" ]] ||
  fail "rummage --version printed '$(/usr/bin/rummage --version)', not 'rummage $version'"

mkdir -p "$work/tree/sub" "$work/tree/.hidden"
touch "$work/tree/a.txt" "$work/tree/B.TXT" "$work/tree/c.md" "$work/tree/sub/d.txt" \
  "$work/tree/.hidden/e.txt"
expected="$work/tree/a.txt
$work/tree/B.TXT
$work/tree/sub/d.txt"
found=$(/usr/bin/rummage -r -s '*.txt' "$work/tree") || fail "rummage -r -s failed"
[[ $found == "$expected" ]] || fail "rummage -r -s '*.txt' found:
$found
instead of:
$expected"

# Every library a program needs directly belongs to a package in rummage's Depends.
depends=$(dpkg-query -W -f='${Depends}' rummage)
depended=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for program in /usr/bin/rummage /usr/bin/rummage-demo; do
  for soname in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
    path=$(ldd "$program" | awk -v so="$soname" '$1 == so {print $3}')
    [[ -n $path ]] || fail "$program: $soname is not found"
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "/usr$path" 2>/dev/null) ||
      fail "$program: no package holds $path"
    owner=${owner%%:*}
    grep -qx "$owner" <<<"$depended" ||
      fail "$program needs $soname of $owner, which is not in Depends: $depends"
  done
done

# The component's package, from an outside project.
cmake -S tests/install/consumer -B "$work/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  >"$work/consumer.log" 2>&1 || fail "configuring the consumer failed: $(cat "$work/consumer.log")"
grep -q '^Rummage_DIR:PATH=/usr/lib/' "$work/consumer/CMakeCache.txt" ||
  fail "the consumer did not find the installed package: $(grep '^Rummage_DIR' "$work/consumer/CMakeCache.txt")"
cmake --build "$work/consumer" >"$work/consumer.log" 2>&1 ||
  fail "building the consumer failed: $(cat "$work/consumer.log")"
"$work/consumer/app" "$work" || fail "the consumer found the wrong files"

DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y -qq rummage rummage-dev >/dev/null
[[ ! -e /usr/bin/rummage && ! -e /usr/lib/cmake/Rummage ]] || fail "removing left files behind"
echo "test-package: $(basename "$runtime") and $(basename "$dev") install, work and remove"

#!/usr/bin/env bash
# Fetches the source of a Debian package with apt-get and unpacks it, patched, into DEST.
# Usage: scripts/fetch-debian-source.sh PACKAGE DEST
# The machine's apt sources are read as they are and copied, as source ("deb-src") entries, into
# a private list under DEST's parent, so that nothing of the system's configuration changes. The
# downloaded files are checked against the signed index as usual. Does nothing when DEST
# already holds the source. Needs dpkg-dev (dpkg-source).
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 PACKAGE DEST" >&2; exit 2; }
package=$1
dest=$2
[[ -f $dest/.debian-source ]] && exit 0

mkdir -p "$(dirname "$dest")"
parent=$(cd "$(dirname "$dest")" && pwd)  # apt takes relative paths as relative to its own
work=$(mktemp -d "$parent/.fetch-$package.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/parts"
touch "$work/sources.list"

# deb822 files: every "Types:" line gains deb-src; one-line lists: "deb" entries are copied.
for file in /etc/apt/sources.list.d/*.sources; do
  [[ -f $file ]] || continue
  sed -E 's/^Types:.*$/Types: deb-src/' "$file" >"$work/parts/$(basename "$file")"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f $file ]] || continue
  sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >"$work/parts/$(basename "$file").list"
done

apt=(apt-get -q -o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
     -o "Dir::State::Lists=$work/lists" -o APT::Sandbox::User=root)
"${apt[@]}" update >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; exit 1; }
(cd "$work" && "${apt[@]}" source --download-only "$package") >"$work/source.log" 2>&1 ||
  { cat "$work/source.log" >&2; exit 1; }

dsc=$(ls "$work"/*.dsc)
rm -rf "$dest"
dpkg-source --no-check -x "$dsc" "$work/unpacked" >/dev/null
mv "$work/unpacked" "$dest"
basename "$dsc" >"$dest/.debian-source"
echo "Fetched the source of $(basename "$dsc" .dsc) into $dest"

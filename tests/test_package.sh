#!/usr/bin/env bash
# Builds the Debian package from an already built tree, unpacks it and checks what an installer
# gets: the programs print the project version, the desktop entry and the AppStream metainfo
# validate, every icon size is there, the dependencies are computed, the copyright file carries
# the licence, the changelog's newest entry is this version, every program has a manual page,
# the command-line program completes in bash, nothing else is shipped.
# Usage: test_package.sh <build dir> <project version> <app id> <program>...
set -euo pipefail
build=$1 version=$2 id=$3
shift 3
programs=()
for p in "$@"; do if [ -n "$p" ]; then programs+=("$p"); fi; done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
debs=("$tmp"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one .deb, got: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zel2dali ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', project version $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
echo "Depends: $depends"
# libqt6widgets6 and libc6 only appear when dpkg-shlibdeps looked at the programs. libqt6gui6
# brings Qt's X11 platform plugin, so the window opens with nothing else named.
for dep in libc6 libqt6core6 libqt6network6 libqt6gui6 libqt6widgets6; do
  [[ ", $depends," == *", $dep "* || ", $depends," == *", $dep,"* ]] || fail "Depends lacks $dep"
done
for plugin in $(dpkg -L libqt6gui6 2>/dev/null | grep '/platforms/libqxcb\.so$'); do
  [ -f "$plugin" ] || fail "libqt6gui6 does not hold $plugin"
done

# Everything belongs to root and lies under /usr.
if dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep -q .; then fail "entries not owned by root"; fi
if dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./$' | grep -v '^\./usr/' | grep -q .; then fail "entries outside /usr"; fi

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
doc=usr/share/doc/zel2dali
expected=(
  "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
  "$doc/copyright"
  "$doc/changelog.gz"
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for p in "${programs[@]}"; do
  expected+=("usr/bin/$p" "usr/share/man/man1/$p.1.gz")
done
completion=usr/share/bash-completion/completions/zel2dali-cli
[[ " ${programs[*]} " == *" zel2dali-cli "* ]] && expected+=("$completion")
for f in "${expected[@]}"; do
  [ -f "$root/$f" ] || fail "missing $f"
done
# Only programs, the desktop entry, the metainfo and icons: no libraries, headers or test programs.
while IFS= read -r f; do
  case "$f" in
    usr/bin/zel2dali*|"usr/share/applications/$id.desktop"|"usr/share/metainfo/$id.metainfo.xml"|usr/share/icons/hicolor/*/apps/"$id".*) ;;
    "$doc/copyright"|"$doc/changelog.gz"|usr/share/man/man1/zel2dali*.1.gz|"$completion") ;;
    *) fail "unexpected file $f" ;;
  esac
done < <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)

for size in 16 22 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$png" ] || continue
  file -b "$png" | grep -q "PNG image data, $size x $size," || fail "$size icon is $(file -b "$png")"
done

desktop="$root/usr/share/applications/$id.desktop"
metainfo="$root/usr/share/metainfo/$id.metainfo.xml"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
  exec_prog=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$root/usr/bin/$exec_prog" ] || fail "Exec=$exec_prog is not an installed program"
  grep -qx "Icon=$id" "$desktop" || fail "Icon is not $id"
fi
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "launchable is not $id.desktop"
  newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
  [ "$newest" = "$version" ] || fail "newest release in the metainfo is '$newest', project version $version"
  for prog in "$root"/usr/bin/*; do
    grep -q "<binary>$(basename "$prog")</binary>" "$metainfo" || fail "metainfo does not provide $(basename "$prog")"
  done
fi

# The copyright file: Debian's machine-readable format, the project's licence word for word.
copyright="$root/$doc/copyright"
if [ -f "$copyright" ]; then
  head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"
  grep -qx 'License: Expat' "$copyright" || fail "copyright names no Expat (MIT) licence"
  for dependency in 'Qt 6' QCoro nlohmann-json LGPL-3; do
    grep -q "$dependency" "$copyright" || fail "copyright does not name $dependency"
  done
  licence=$(dirname "$0")/../LICENSE
  words() { tr -s ' \n.' '\n\n\n' | grep -v '^$'; }
  if ! diff <(sed -n '/^Permission is hereby granted/,$p' "$licence" | words) \
            <(sed -n '/^ Permission is hereby granted/,/^$/p' "$copyright" | words) >/dev/null; then
    fail "the copyright file's licence text differs from LICENSE"
  fi
fi
# The changelog of a native package, its newest entry this version.
if [ -f "$root/$doc/changelog.gz" ]; then
  first=$(gzip -dc "$root/$doc/changelog.gz" | head -n 1)
  [[ "$first" == "zel2dali ($version) "* ]] || fail "the changelog starts with '$first'"
fi

# Manual pages: named after their program, read by man without a warning.
for p in "${programs[@]}"; do
  page="$root/usr/share/man/man1/$p.1.gz"
  [ -f "$page" ] || continue
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$tmp/man.err")
  [ -s "$tmp/man.err" ] && fail "man $p: $(cat "$tmp/man.err")"
  name=$(gzip -dc "$page" | sed -n '/^\.SH NAME/{n;p;q}')
  [[ "$name" == "$p \\- "* ]] || fail "man $p: NAME is '$name', not '$p - ...'"
  grep -q -- '--help' <<<"$text" || fail "man $p: no options"
done

# bash completion: what completes after the words typed so far (the last one may be partial).
completes() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _zel2dali_cli; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$root/$completion" "$@"
}
if [ -f "$root/$completion" ]; then
  mkdir -p "$tmp/files/folder" && touch "$tmp/files/site.json"
  has() { local want=$1; shift; grep -qx -- "$want" <<<"$(completes "$@")" || fail "completing '$*' lacks $want"; }
  for c in discover backup restore search report monitor --help --version; do has "$c" zel2dali-cli ""; done
  has search zel2dali-cli se
  for o in --port --expansion --general --yes --verbose; do has "$o" zel2dali-cli search 127.0.0.2 --; done
  has --dry-run zel2dali-cli restore --d
  has 0 zel2dali-cli search 127.0.0.2 --port ""
  has 1 zel2dali-cli report 127.0.0.2 --port ""
  has "$tmp/files/site.json" zel2dali-cli report 127.0.0.2 --csv "$tmp/files/s"
  has "$tmp/files/site.json" zel2dali-cli restore 127.0.0.2 "$tmp/files/s"
  has "$tmp/files/folder" zel2dali-cli backup --all "$tmp/files/f"
  [ -z "$(completes zel2dali-cli backup --all "$tmp/files/s")" ] || fail "backup --all completes files, not only folders"
fi

# --version of every unpacked program, with no window system to lean on.
for prog in "$root"/usr/bin/*; do
  name=$(basename "$prog")
  if ! out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prog" --version 2>"$tmp/err"); then
    fail "$name --version failed: $(cat "$tmp/err")"
    continue
  fi
  echo "$name --version: $out"
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] && [[ "$out" == *" $version" ]] || fail "$name --version printed '$out', project version $version"
done

# A mistyped option is refused with a message, not ignored with the window opening anyway.
if [ -x "$root/usr/bin/zel2dali" ]; then
  if QT_QPA_PLATFORM=offscreen "$root/usr/bin/zel2dali" --verison >/dev/null 2>"$tmp/err"; then
    fail "zel2dali accepted --verison"
  fi
  grep -q "Unknown option 'verison'" "$tmp/err" || fail "zel2dali --verison said: $(cat "$tmp/err")"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "package checks passed"

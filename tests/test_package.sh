#!/usr/bin/env bash
# Builds the Debian package from an already built tree, unpacks it and checks what an installer
# gets: the programs print the project version, the desktop entry and the AppStream metainfo
# validate, every icon size is there, the dependencies are computed, nothing else is shipped.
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
# libqt6widgets6 and libc6 only appear when dpkg-shlibdeps looked at the programs.
for dep in libc6 libqt6core6 libqt6network6 libqt6widgets6 qt6-qpa-plugins; do
  [[ ", $depends," == *", $dep "* || ", $depends," == *", $dep,"* ]] || fail "Depends lacks $dep"
done

# Everything belongs to root and lies under /usr.
if dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep -q .; then fail "entries not owned by root"; fi
if dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./$' | grep -v '^\./usr/' | grep -q .; then fail "entries outside /usr"; fi

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
expected=(
  "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for p in "${programs[@]}"; do
  expected+=("usr/bin/$p")
done
for f in "${expected[@]}"; do
  [ -f "$root/$f" ] || fail "missing $f"
done
# Only programs, the desktop entry, the metainfo and icons: no libraries, headers or test programs.
while IFS= read -r f; do
  case "$f" in
    usr/bin/zel2dali*|"usr/share/applications/$id.desktop"|"usr/share/metainfo/$id.metainfo.xml"|usr/share/icons/hicolor/*/apps/"$id".*) ;;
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

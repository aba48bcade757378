#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need (as root).
# Does nothing when they are all present already.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6svg6 qt6-qpa-plugins qt6-l10n-tools qt6-translations-l10n
  qcoro-qt6-dev nlohmann-json3-dev
  iproute2 util-linux xvfb xauth x11-utils imagemagick fonts-noto-cjk fonts-dejavu-core
  dpkg-dev file desktop-file-utils appstream librsvg2-bin help2man lintian man-db
  poppler-utils
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

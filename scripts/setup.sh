#!/usr/bin/env bash
# Installs everything the builds and the tests need, from Debian's packages only.
# Idempotent: when every package is already present it does nothing.
set -euo pipefail

PACKAGES=(
  g++-mingw-w64-i686-posix libz-mingw-w64-dev
  wine wine32:i386 xvfb xdotool imagemagick
  # Wine's Direct2D renders through OpenGL: without the i386 Mesa drivers
  # (only recommended by Wine, so --no-install-recommends leaves them out)
  # every render target creation fails.
  libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
  g++-multilib zlib1g-dev:i386
  rapidjson-dev libjsonparser-dev:i386 googletest cmake ninja-build
  clang-14 libclang-rt-14-dev
  lua5.4 python3 valgrind
  # The DirectWrite tests draw with DejaVu Sans (tests/unit/win/FONT-LICENSE.md).
  fonts-dejavu-core
  # tools/fonts/make_notes_font.sh cuts the notes application's font down.
  python3-fonttools
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"

#!/usr/bin/env bash
# Installs every Debian package Quillory needs to build, run and test.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # windows, controls, event loop, printing (fontconfig: read while Qt starts)
  qt6-base-dev libqt6svg6 libgl-dev libfontconfig-dev
  # image buffers, codecs, effects
  libopencv-dev libjpeg-dev libpng-dev libtiff-dev
  # colour profiles, PDF, property lists
  liblcms2-dev libhpdf-dev libplist-dev
  # the system's colour profiles (sRGB, AdobeRGB-compatible, grey, Lab)
  icc-profiles-free
  # online services
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  # OCR and PDF inspection
  tesseract-ocr tesseract-ocr-eng poppler-utils
  # tests and benchmarks (the start-up benchmark watches an X display through xcb, with a
  # session bus of its own)
  libgtest-dev libgmock-dev libbenchmark-dev libxcb1-dev dbus-daemon
  # opening files and URLs, a real display for the window
  xdg-utils xvfb xauth
  # assistive technology: a private session bus, the accessibility bus, its python bindings
  dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

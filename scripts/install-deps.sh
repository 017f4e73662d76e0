#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the program needs.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-translations-l10n libgl-dev libx11-dev
    libportmidi-dev libasound2-dev libfluidsynth-dev fluid-soundfont-gm timgm6mb-soundfont
    libgtest-dev libbenchmark-dev
    fonts-noto-cjk fonts-liberation2
    python3 python3-mido
    qt6-qpa-plugins xvfb xdotool python3-xlib desktop-file-utils dpkg-dev lintian appstream file
    at-spi2-core python3-pyatspi dbus-x11
    clang libclang-rt-14-dev
    pulseaudio pulseaudio-utils
    libpulse-dev libsndfile1-dev
    musescore3
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

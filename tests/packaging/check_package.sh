#!/usr/bin/env bash
# Installs the program into a scratch root and checks what lands where, validates the desktop
# entry, builds the Debian package, and installs and removes it in a throwaway dpkg root.
set -euo pipefail
build=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr >/dev/null
expected="usr/bin/ongaku
usr/share/applications/ongaku.desktop
usr/share/icons/hicolor/128x128/apps/ongaku.png
usr/share/icons/hicolor/16x16/apps/ongaku.png
usr/share/icons/hicolor/256x256/apps/ongaku.png
usr/share/icons/hicolor/32x32/apps/ongaku.png
usr/share/icons/hicolor/48x48/apps/ongaku.png
usr/share/icons/hicolor/64x64/apps/ongaku.png
usr/share/icons/hicolor/scalable/apps/ongaku.svg"
installed=$(cd "$scratch/stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$(LC_ALL=C sort <<<"$expected")" ] || fail "installed files differ:"$'\n'"$installed"
echo "ok   install puts the program, its desktop entry and its icons in place"

report=$(desktop-file-validate "$scratch/stage/usr/share/applications/ongaku.desktop" 2>&1 || true)
if grep -E 'error|warning' <<<"$report"; then fail "the desktop entry does not validate"; fi
grep -q '^Name\[ja\]=音楽アプリ 統合版$' "$scratch/stage/usr/share/applications/ongaku.desktop" ||
    fail "no Japanese name"
echo "ok   the desktop entry validates"

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/ongaku_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libportmidi0 libfluidsynth3 fonts-noto-cjk fluid-soundfont-gm; do
    grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
echo "ok   the package depends on Qt 6 Widgets, PortMidi, FluidSynth, the fonts and a SoundFont"

root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --force-not-root -i "$deb" >/dev/null 2>&1 ||
    fail "dpkg could not install the package"
[ -x "$root/usr/bin/ongaku" ] || fail "no program after installing the package"
[ -f "$root/usr/share/applications/ongaku.desktop" ] || fail "no desktop entry in the package"
dpkg --root="$root" --force-not-root -r ongaku >/dev/null 2>&1 || fail "dpkg could not remove it"
left=$(find "$root" -path "$root/var" -prune -o -type f -print | head -n 5)
[ -z "$left" ] || fail "files left after removal: $left"
echo "ok   the package installs into a fresh dpkg root and removes cleanly"
echo "4 passed, 0 failed"

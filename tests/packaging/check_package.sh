#!/usr/bin/env bash
# Installs the program into a scratch root and checks what lands where, validates the desktop
# entry and the AppStream metadata, builds the Debian package, has lintian check it, and installs
# and removes it in a throwaway dpkg root.
set -euo pipefail
build=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr >/dev/null
expected="usr/bin/ongaku
usr/share/applications/org.ongaku.ongaku.desktop
usr/share/doc/ongaku/changelog.gz
usr/share/doc/ongaku/copyright
usr/share/icons/hicolor/128x128/apps/ongaku.png
usr/share/icons/hicolor/16x16/apps/ongaku.png
usr/share/icons/hicolor/256x256/apps/ongaku.png
usr/share/icons/hicolor/32x32/apps/ongaku.png
usr/share/icons/hicolor/48x48/apps/ongaku.png
usr/share/icons/hicolor/64x64/apps/ongaku.png
usr/share/icons/hicolor/scalable/apps/ongaku.svg
usr/share/man/ja/man1/ongaku.1.gz
usr/share/man/man1/ongaku.1.gz
usr/share/metainfo/org.ongaku.ongaku.metainfo.xml"
installed=$(cd "$scratch/stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$(LC_ALL=C sort <<<"$expected")" ] || fail "installed files differ:"$'\n'"$installed"
echo "ok   install puts the program, its desktop entry, metadata, icons, manual and licence in place"

share="$scratch/stage/usr/share"
report=$(desktop-file-validate "$share/applications/org.ongaku.ongaku.desktop" 2>&1 || true)
if grep -E 'error|warning' <<<"$report"; then fail "the desktop entry does not validate"; fi
grep -q '^Name\[ja\]=音楽アプリ 統合版$' "$share/applications/org.ongaku.ongaku.desktop" ||
    fail "no Japanese name"
echo "ok   the desktop entry validates"

# Software centres list the program from its AppStream metadata; every warning is a failure.
appstreamcli validate --no-net --pedantic "$share/metainfo/org.ongaku.ongaku.metainfo.xml" ||
    fail "the AppStream metadata does not validate"
grep -q '<launchable type="desktop-id">org.ongaku.ongaku.desktop</launchable>' \
    "$share/metainfo/org.ongaku.ongaku.metainfo.xml" || fail "the metadata launches something else"
man -l "$share/man/man1/ongaku.1.gz" | grep -q 'one-octave piano' || fail "no English manual page"
echo "ok   the AppStream metadata validates and the manual page reads"

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/ongaku_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libportmidi0 libfluidsynth3 fonts-noto-cjk fluid-soundfont-gm; do
    grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
echo "ok   the package depends on Qt 6 Widgets, PortMidi, FluidSynth, the fonts and a SoundFont"

# Debian's own checker: no errors and no warnings (its informational notes are left alone).
lintian --fail-on error,warning "$deb" || fail "lintian finds fault with the package"
file -b "$(dpkg-deb -x "$deb" "$scratch/unpacked" && echo "$scratch/unpacked/usr/bin/ongaku")" |
    grep -q ', stripped' || fail "the program in the package is not stripped"
echo "ok   lintian accepts the package"

root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --force-not-root -i "$deb" >/dev/null 2>&1 ||
    fail "dpkg could not install the package"
[ -x "$root/usr/bin/ongaku" ] || fail "no program after installing the package"
[ -f "$root/usr/share/applications/org.ongaku.ongaku.desktop" ] || fail "no desktop entry in the package"
dpkg --root="$root" --force-not-root -r ongaku >/dev/null 2>&1 || fail "dpkg could not remove it"
left=$(find "$root" -path "$root/var" -prune -o -type f -print | head -n 5)
[ -z "$left" ] || fail "files left after removal: $left"
echo "ok   the package installs into a fresh dpkg root and removes cleanly"
echo "6 passed, 0 failed"

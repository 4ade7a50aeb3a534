#!/bin/sh
# The desktop entry and the AppStream metainfo pass their validators, name
# the desktop file and icon that are installed, and the metainfo's newest
# release and the package changelog's top entry are the project's version.
#   metadata_test.sh SOURCE_DIR VERSION
set -u
src=$1 version=$2
desktop=$src/app/panelcast.desktop
metainfo=$src/app/com.quillonsystems.panelcast.metainfo.xml
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate:
$out"
out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) || fail "appstreamcli validate:
$out"

launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[ "$launchable" = "$(basename "$desktop")" ] || fail "metainfo launches '$launchable', the desktop file is $(basename "$desktop")"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$src/app/$icon.svg" ] || fail "desktop Icon=$icon has no app/$icon.svg"

release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
[ "$release" = "$version" ] || fail "metainfo's newest release is '$release', the project's version $version"
entry=$(sed -n '1s/^panelcast (\([^)]*\)).*/\1/p' "$src/packaging/changelog")
[ "$entry" = "$version" ] || fail "packaging/changelog's top entry is '$entry', the project's version $version"

[ $failed -eq 0 ] && echo "desktop metadata: all checks passed"
exit $failed

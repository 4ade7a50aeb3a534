#!/bin/sh
# panelcast --version and --help print and exit without a display; an
# unknown option is a usage error.
#   dialog_command_line_test.sh PANELCAST VERSION
set -u
panelcast=$1 version=$2
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
# No display anywhere: a program that started Qt here would abort.
nodisplay() { env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$@"; }

out=$(nodisplay "$panelcast" --version 2>&1)
status=$?
[ $status -eq 0 ] && [ "$out" = "panelcast $version" ] || fail "--version: status $status, output '$out'"

out=$(nodisplay "$panelcast" --help 2>&1)
status=$?
[ $status -eq 0 ] || fail "--help: status $status"
echo "$out" | head -n 1 | grep -q '^Usage: panelcast .*FILE' || fail "--help does not start with its usage: $out"
echo "$out" | grep -q -- '--version' || fail "--help does not tell --version"

out=$(nodisplay "$panelcast" -h 2>&1) && echo "$out" | grep -q '^Usage: panelcast' || fail "-h: '$out'"

out=$(QT_QPA_PLATFORM=offscreen "$panelcast" --bogus 2>&1)
status=$?
[ $status -eq 2 ] || fail "--bogus: status $status (want 2)"
echo "$out" | grep -q 'panelcast: unknown option --bogus' || fail "--bogus: '$out'"

[ $failed -eq 0 ] && echo "dialog command line: all checks passed"
exit $failed

#!/bin/sh
# panelcast-cli check-macro and fonts on the example project and on bad files:
# exit status, stdout and the boxes on stderr.
# usage: cli_sources_test.sh PANELCAST_CLI SOURCE_DIR
set -u
CLI=$1
SRC=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

# expect STATUS STDOUT STDERR -- command...: runs the command and compares.
expect() {
    want_status=$1 want_out=$2 want_err=$3
    shift 4
    "$@" >"$tmp/out" 2>"$tmp/err"
    status=$?
    printf '%s' "$want_out" >"$tmp/want_out"
    printf '%s' "$want_err" >"$tmp/want_err"
    if [ "$status" -ne "$want_status" ] || ! cmp -s "$tmp/out" "$tmp/want_out" || ! cmp -s "$tmp/err" "$tmp/want_err"; then
        echo "FAIL: $*"
        echo "  status $status (want $want_status)"
        echo "  stdout:"; sed 's/^/    /' "$tmp/out"
        echo "  stderr:"; sed 's/^/    /' "$tmp/err"
        failures=$((failures + 1))
    fi
}

nl='
'
tab=$(printf '\t')

expect 0 "version 2${nl}1 START${nl}2 CLEAR${nl}3 MENU${nl}4 OK_KEY${nl}5 CANCEL_KEY${nl}6 DEMO${nl}" "" -- \
    "$CLI" check-macro "$SRC/examples/macros.mac"

expect 0 "SMALL${tab}0${tab}$SRC/examples/fonts/small.gly${nl}TITLE${tab}2${tab}$SRC/examples/fonts/title_aa2.GLY${nl}" "" -- \
    "$CLI" fonts "$SRC/examples/fonts/fonts.qfl"

# A list named without a folder resolves against the current folder.
cp "$SRC"/examples/fonts/* "$tmp/"
expect 0 "SMALL${tab}0${tab}./small.gly${nl}TITLE${tab}2${tab}./title_aa2.GLY${nl}" "" -- \
    sh -c 'cd "$1" && "$2" fonts fonts.qfl' sh "$tmp" "$CLI"

printf '#define ON 1\r\nm ON\r\n#end\r\n#define OFF 2\r\nxm 1 OFF ON\r\n#end' >"$tmp/v1.mac"
expect 0 "version 1${nl}1 ON${nl}2 OFF${nl}" "" -- "$CLI" check-macro "$tmp/v1.mac"

printf '#define A\nt "open\n#end\n' >"$tmp/warn.mac"
expect 0 "version 2${nl}1 A${nl}" "Macro format warning: Warning on line: 2${nl}${nl}Parenthesis mismatch${nl}This may cause the macro to malfunction${nl}If you are trying to print a quotation you must use an escaped quote: \\\"${nl}" -- \
    "$CLI" check-macro "$tmp/warn.mac"

printf '#define A\nm B\n#end\n' >"$tmp/bad.mac"
expect 1 "" "Macro format error: Error on line 2${nl}${nl}Undeclared macro identifier${nl}If you are trying to print a quotation you must use an escaped quote: \\\"${nl}All arguments must be seperated with spaces${nl}" -- \
    "$CLI" check-macro "$tmp/bad.mac"

: >"$tmp/empty.mac"
expect 1 "" "Macro format error: No macro numbers found inside macro file${nl}" -- "$CLI" check-macro "$tmp/empty.mac"
expect 1 "" "$tmp/none.mac: No such file or directory${nl}" -- "$CLI" check-macro "$tmp/none.mac"
help="Run 'panelcast-cli check-macro --help' for every option.${nl}"
expect 2 "" "panelcast-cli check-macro: FILE is required${nl}usage: panelcast-cli check-macro FILE${nl}$help" -- \
    "$CLI" check-macro
expect 2 "" "panelcast-cli check-macro: The following argument was not expected: b${nl}usage: panelcast-cli check-macro FILE${nl}$help" -- \
    "$CLI" check-macro a b

printf 'SMALL small.gly\n\nBIG small.Gly\n' >"$tmp/bad.qfl"
expect 1 "" "$tmp/bad.qfl: Error on line 3 \"BIG small.Gly\":${nl}\"$tmp/small.Gly\" is not a valid \".GLY\" file.${nl}Aborting...${nl}" -- \
    "$CLI" fonts "$tmp/bad.qfl"
: >"$tmp/empty.qfl"
expect 0 "" "" -- "$CLI" fonts "$tmp/empty.qfl"
expect 1 "" "$tmp/none.qfl: No such file or directory${nl}" -- "$CLI" fonts "$tmp/none.qfl"
expect 2 "" "panelcast-cli fonts: LIST is required${nl}usage: panelcast-cli fonts LIST${nl}Run 'panelcast-cli fonts --help' for every option.${nl}" -- \
    "$CLI" fonts

[ "$failures" -eq 0 ] || exit 1

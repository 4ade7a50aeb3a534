#!/bin/sh
# The generated man pages render without a single groff warning, and the
# panelcast-cli page has a subsection for every command its --help lists,
# holding every option that command's --help names.
#   man_pages_test.sh PANELCAST-CLI PAGE...
set -u
cli=$1
shift
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# The page as a reader sees it: plain text, no line filling across headings.
text() { groff -man -Tascii -P-cbou "$1" 2>/dev/null; }

for page in "$@"; do
    warnings=$(groff -ww -z -man -Tutf8 "$page" 2>&1)
    [ -z "$warnings" ] || fail "$page renders with warnings:
$warnings"
    name=$(basename "$page" .1)
    text "$page" | grep -A1 '^NAME$' | grep -q "^ *$name  *- " || fail "$page has no NAME line for $name"
done

cli_page=
for page in "$@"; do
    [ "$(basename "$page")" = panelcast-cli.1 ] && cli_page=$page
done
[ -n "$cli_page" ] || fail "no panelcast-cli.1 among the pages"
commands=$("$cli" --help | sed -n 's/^  \([a-z][a-z0-9-]*\)  .*/\1/p')
[ -n "$commands" ] || fail "panelcast-cli --help lists no commands"
cli_text=$(text "$cli_page")
for command in $commands; do
    echo "$cli_text" | grep -q "^ *panelcast-cli $command$" || fail "panelcast-cli.1 has no subsection for $command"
    for option in $("$cli" "$command" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
        echo "$cli_text" | grep -q -- "$option" || fail "panelcast-cli.1 does not mention $option of $command"
    done
done

[ $failed -eq 0 ] && echo "man pages: all checks passed"
exit $failed

#!/bin/sh
# The generated man pages render without a single groff warning and have the
# sections a reader looks for, each once; the panelcast-cli page has a
# subsection for every command its --help lists, holding every option that
# command's --help names, and tells every environment variable the help
# names, and describes no option that no command takes; the --json help
# points at a page that is there.
# The panelcast-sim page holds every option of panelcast-sim --help.
#   man_pages_test.sh PANELCAST-CLI PANELCAST-SIM PAGE...
set -u
cli=$1 sim=$2
shift 2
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
    name=$(basename "$page" | sed 's/\.[0-9]$//')
    text "$page" | grep -A1 '^NAME$' | grep -q "^ *$name  *- " || fail "$page has no NAME line for $name"
    case "$page" in
        *.1) sections="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|EXAMPLES|SEE ALSO" ;;
        *) sections="NAME|DESCRIPTION|SEE ALSO" ;;
    esac
    wrong=$(text "$page" | awk -v want="$sections" '
        BEGIN { n = split(want, w, "|"); for (i = 1; i <= n; i++) count[w[i]] = 0 }
        $0 in count { count[$0]++ }
        END { for (s in count) if (count[s] != 1) print s " (" count[s] " times)" }')
    [ -z "$wrong" ] || fail "$page does not have each of these sections once: $wrong"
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

# The other way round: an option the OPTIONS and COMMANDS sections describe
# is one that some command takes, so a renamed or removed option does not
# live on in the page.
known=$(for command in $commands; do "$cli" "$command" --help; done | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
described=$(echo "$cli_text" | awk '/^[A-Z]/ { keep = ($0 == "OPTIONS" || $0 == "COMMANDS") } keep' |
    grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
for option in $described; do
    [ "$option" = --version ] || echo "$known" | grep -qx -- "$option" ||
        fail "panelcast-cli.1 describes $option, which no command takes"
done
for page in "$@"; do
    [ "$(basename "$page")" = panelcast-sim.1 ] || continue
    sim_text=$(text "$page")
    for option in $("$sim" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
        echo "$sim_text" | grep -q -- "$option" || fail "panelcast-sim.1 does not mention $option"
    done
done
for variable in $("$cli" --help | grep -o 'PANELCAST_[A-Z]*' | sort -u); do
    echo "$cli_text" | grep -q "^ *$variable$" || fail "panelcast-cli.1 has no ENVIRONMENT entry for $variable"
done
json_page=$(for command in $commands; do "$cli" "$command" --help; done | grep -o 'panelcast-json([0-9])' | sort -u)
[ -n "$json_page" ] || fail "no --json help names the page of the JSON documents"
for ref in $json_page; do
    file=$(echo "$ref" | sed 's/(\([0-9]\))/.\1/')
    found=
    for page in "$@"; do [ "$(basename "$page")" = "$file" ] && found=1; done
    [ -n "$found" ] || fail "the --json help names $ref, which is not among the pages"
done

[ $failed -eq 0 ] && echo "man pages: all checks passed"
exit $failed

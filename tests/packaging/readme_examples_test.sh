#!/bin/sh
# Runs the README's quick start with the simulator as a reader would paste it,
# and checks the quick start with a real adapter as far as it can run without
# one. The simulator block is the indented block that follows the heading
# "## Quick start with the simulator"; it runs with sh -e in a copy of the
# example project, the build/release paths replaced by the programs given
# and /tmp/ by a folder of the test's own. Each "# comment" on a panelcast-cli
# line states that command's output: it must begin a line the command printed
# on stdout ("..." at its end stands for the rest). The real-adapter block
# (the indented lines under "## Quick start with a real adapter") names
# commands and options; each must be in the command's --help.
#   readme_examples_test.sh PANELCAST-CLI PANELCAST-SIM EXAMPLES-DIR README.md
set -u
cli=$1 sim=$2 examples=$3 readme=$4
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

work=$(mktemp -d)
pid=
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    [ -z "$pid" ] || kill -- -"$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The indented lines of the first block after HEADING, the indent removed;
# with ALL, every indented line up to the next heading.
block() {
    awk -v heading="$1" -v all="${2:-}" '
        $0 == heading { found = 1; next }
        found && /^#/ { exit }
        found && /^    / { inside = 1; sub(/^    /, ""); print; next }
        found && inside && /^$/ { print; next }
        found && inside && !all { exit }' "$readme"
}

mkdir "$work/project" "$work/bin" "$work/out" "$work/tmp"
cp -R "$examples" "$work/project/examples"
# panelcast-cli as the block calls it: the real program, its stdout also kept
# in out/N, N counting the calls.
cat >"$work/bin/panelcast-cli" <<WRAP
#!/bin/sh
n=\$(find "$work/out" -type f | wc -l)
"$cli" "\$@" >"$work/out/\$n"
status=\$?
cat "$work/out/\$n"
exit \$status
WRAP
chmod +x "$work/bin/panelcast-cli"
ln -s "$sim" "$work/bin/panelcast-sim"

# --- The simulator block, run.
block '## Quick start with the simulator' >"$work/sim-block.txt"
[ -s "$work/sim-block.txt" ] || { fail "no block after '## Quick start with the simulator'"; exit 1; }
sed -e 's|\(\./\)\{0,1\}build/release/cli/panelcast-cli|panelcast-cli|g' \
    -e 's|\(\./\)\{0,1\}build/release/sim/panelcast-sim|panelcast-sim|g' \
    -e "s|/tmp/|$work/tmp/|g" "$work/sim-block.txt" >"$work/sim-block.sh"
grep -q 'build/release' "$work/sim-block.sh" && fail "a program path the test does not know: $(grep 'build/release' "$work/sim-block.sh")"
cat "$work/sim-block.sh"

# A simulator started in the background makes its link a moment later (an
# unloaded machine wins that race most of the time, so running the block
# cannot show it): before its first panelcast-cli command the block must wait
# for the link, and the simulator's stdout must go elsewhere.
awk '
    /panelcast-sim .*--link .*&/ {
        for (i = 1; i < NF; i++) if ($i == "--link") link = $(i + 1)
        if ($0 !~ />/) print "the simulator stdout is not redirected: " $0
        next
    }
    link != "" && index($0, "[ ! -e " link " ]") { waited = 1 }
    /^(\$cli|panelcast-cli) / && link != "" && !waited { print "no wait for " link " before: " $0; exit }
' "$work/sim-block.txt" >"$work/race"
[ -s "$work/race" ] && fail "$(cat "$work/race")"

# The expected outputs: the comment of each line that ends a panelcast-cli
# command (its first line calls $cli or panelcast-cli), in order.
awk '
    !cont { is_cli = ($0 ~ /^(\$cli|panelcast-cli) /) }
    { cont = ($0 ~ /\\ *$/) }
    is_cli && !cont {
        if (match($0, /# .*$/)) print substr($0, RSTART + 2)
        else print ""
    }' "$work/sim-block.txt" >"$work/expected"

(cd "$work/project" && PATH=$work/bin:$PATH timeout 120 setsid sh -e "$work/sim-block.sh" \
    </dev/null >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    wait $pid
    status=$?
    kill -- -"$pid" 2>/dev/null
    exit $status)
status=$?
echo "-- stdout"; sed 's/^/    /' "$work/stdout"
echo "-- stderr"; sed 's/^/    /' "$work/stderr"
[ $status -eq 0 ] || fail "the simulator block exited with status $status"
grep -q '^/dev/pts/' "$work/stdout" && fail "the simulator's terminal path is in the block's output"
[ -e "$work/tmp/panel" ] && fail "the simulator's link is still there after the block"

n=0
while IFS= read -r want; do
    out=$work/out/$n
    n=$((n + 1))
    [ -n "$want" ] || continue
    [ -e "$out" ] || { fail "command $n did not run (expected '$want')"; continue; }
    prefix=${want%...}
    prefix=${prefix% }
    found=0
    while IFS= read -r line; do
        case $line in "$prefix"*) found=1 ;; esac
    done <"$out"
    [ $found -eq 1 ] || fail "command $n printed no line beginning '$prefix':$(sed 's/^/ | /' "$out")"
done <"$work/expected"
[ "$n" -gt 0 ] || fail "the simulator block runs no panelcast-cli command"
ran=$(find "$work/out" -type f | wc -l)
[ "$ran" -eq "$n" ] || fail "the block ran $ran panelcast-cli commands, its lines name $n"

# --- The real-adapter block: each command and option exists.
block '## Quick start with a real adapter' all >"$work/adapter.txt"
[ -s "$work/adapter.txt" ] || fail "no block after '## Quick start with a real adapter'"
# Join continued lines, drop comments, one command per line.
sed -e 's/^ *//' "$work/adapter.txt" | awk '
    { sub(/ *#.*$/, "") }
    /\\$/ { sub(/\\$/, ""); acc = acc $0; next }
    { print acc $0; acc = "" }' | grep '^panelcast-cli ' >"$work/adapter-commands"
[ -s "$work/adapter-commands" ] || fail "the real-adapter block names no panelcast-cli command"
while read -r _ command args; do
    help=$("$cli" "$command" --help 2>&1) || { fail "panelcast-cli $command --help failed: $help"; continue; }
    for word in $args; do
        case $word in
        -*) echo "$help" | grep -q -- "$word\\b" || fail "panelcast-cli $command --help names no $word" ;;
        esac
    done
    echo "checked: panelcast-cli $command $args"
done <"$work/adapter-commands"

[ $failed -eq 0 ] && echo "README examples: all ran"
exit $failed

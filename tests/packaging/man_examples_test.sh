#!/bin/sh
# Runs every example of the man pages, as a reader would type it, in a copy of
# the example project. The examples are the literal blocks that follow a
# "; example" line in the pages' scdoc sources, so the page and the test read
# the same text; a block marked "; example: WHY, not run" (it opens the
# dialog, or runs until Ctrl-C) is left out. They run in the order of the pages given, each block in its
# own shell (stopping at its first failing command), against a simulated
# VistelM Plus: the port name ttyUSB0 in a block is replaced by the
# simulator's terminal, which PANELCAST_PORTS also names.
#   man_examples_test.sh PANELCAST-CLI PANELCAST-SIM EXAMPLES-DIR PAGE.scd...
set -u
cli=$1 sim=$2 examples=$3
shift 3
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -z "$sim_pid" ] || { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; }
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

mkdir "$work/project" "$work/bin" "$work/blocks"
cp -R "$examples"/. "$work/project/"
ln -s "$cli" "$work/bin/panelcast-cli"
ln -s "$sim" "$work/bin/panelcast-sim"
PATH=$work/bin:$PATH
export PATH

port=$work/board-tty
"$sim" --model MPlus --link "$port" --log "$work/sim.log" >"$work/sim.out" &
sim_pid=$!
i=0
while [ ! -e "$port" ] && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
done
[ -e "$port" ] || { fail "the simulator did not start"; exit 1; }
PANELCAST_PORTS=$port
export PANELCAST_PORTS

# Writes the marked blocks of PAGE to $work/blocks/NAME-N.sh, the scdoc
# escapes undone ("\\" is one backslash), and checks that EXAMPLES holds no
# unmarked block.
extract() {
    awk -v out="$work/blocks/$(basename "$1" .scd)-" '
        /^# / { examples = ($0 == "# EXAMPLES") }
        $0 == "; example" { marked = 1; next }
        /^; example: .*, not run$/ { marked = 2; next }
        /^```/ {
            if (inside) { inside = 0; close(file); next }
            inside = 1
            if (!marked && examples) { print "unmarked example block at line " NR; bad = 1 }
            if (marked == 1) { n++; file = sprintf("%s%02d.sh", out, n) }
            else file = "/dev/null"
            marked = 0
            next
        }
        inside { gsub(/\\\\/, "\\"); print > file; next }
        { marked = 0 }
        END { exit bad }' "$1"
}

for page in "$@"; do
    name=$(basename "$page" .scd)
    problems=$(extract "$page") || fail "$name: $problems"
done

run_block() {
    block=$1
    sed -i "s|ttyUSB0|$port|g" "$block"
    echo "== $(basename "$block")"
    cat "$block"
    # Its own session, so that whatever it started in the background goes
    # with it.
    (cd "$work/project" && setsid sh -e "$block" </dev/null >"$work/out" 2>&1 &
        pid=$!
        wait $pid
        status=$?
        kill -- -"$pid" 2>/dev/null
        exit $status)
    status=$?
    sed 's/^/    /' "$work/out"
    [ $status -eq 0 ] || fail "$(basename "$block") exited with status $status"
}

for page in "$@"; do
    for block in "$work/blocks/$(basename "$page" .scd)-"*.sh; do
        [ -e "$block" ] && run_block "$block"
    done
done

[ $failed -eq 0 ] && echo "man page examples: all ran"
exit $failed

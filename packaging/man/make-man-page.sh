#!/bin/sh
# Writes the man page of PROGRAM from its own --help with help2man, plus the
# sections in INCLUDE that the help cannot tell.
#
#   make-man-page.sh OUTPUT PROGRAM VERSION INCLUDE [--commands]
#
# With --commands the help of every command that `PROGRAM --help` lists (an
# indented name followed by two spaces) is added as a COMMANDS section, one
# subsection per `PROGRAM COMMAND --help`. A program or command whose --help
# fails fails the page.
set -eu
[ $# -ge 4 ] || { echo "usage: $0 OUTPUT PROGRAM VERSION INCLUDE [--commands]" >&2; exit 2; }
out=$1 program=$2 version=$3 include=$4 commands=${5:-}
name=$(basename "$program")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$program" --help > "$work/help"
if [ "$commands" = --commands ]; then
    list=$(sed -n 's/^  \([a-z][a-z0-9-]*\)  .*/\1/p' "$work/help")
    if [ -z "$list" ]; then
        echo "$0: $name --help lists no commands" >&2
        exit 1
    fi
    printf '\n*Commands*\n\n' >> "$work/help"
    for command in $list; do
        "$program" "$command" --help > "$work/command"
        # An indented block under a "NAME COMMAND:" line is a subsection to
        # help2man; the indentation also keeps the command's own "Options:"
        # from starting a new top-level section. Each line that started at
        # the margin (the summary, "Usage:", a heading) stays a paragraph of
        # its own rather than running into the next one.
        printf '%s %s:\n' "$name" "$command" >> "$work/help"
        awk '/^[^[:space:]]/ { print "  " $0; print ""; next }
             /^[[:space:]]*$/ { print ""; next }
             { print "  " $0 }' "$work/command" >> "$work/help"
        printf '\n' >> "$work/help"
    done
fi

# help2man runs a stand-in of the program's name that prints the help taken
# above, so the page cannot differ from what was checked.
mkdir "$work/bin"
printf '#!/bin/sh\ncat "%s"\n' "$work/help" > "$work/bin/$name"
chmod +x "$work/bin/$name"
help2man --no-info --no-discard-stderr --section=1 --source="Panelcast $version" \
    --version-string="$name $version" --include="$include" \
    --output="$work/page" "$work/bin/$name"
# Subsection titles without the colon that marked them, and the commands'
# paragraphs at the margin of their subsection, as their options are.
awk '/^\.SH / { commands = ($0 == ".SH COMMANDS") }
     /^\.SS ".*:"$/ { sub(/:"$/, "\"") }
     commands && $0 == ".IP" { $0 = ".PP" }
     { print }' "$work/page" > "$out"

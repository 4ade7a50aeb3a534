#!/bin/bash
# The bash completion of panelcast-cli, run as bash runs it: COMP_LINE,
# COMP_POINT, COMP_WORDS and COMP_CWORD set for a line typed up to its end.
# Then every command and option that the real program's --help names must be
# offered; the same for panelcast-sim's options and fault names.
#   completion_test.sh COMPLETION PANELCAST-CLI SIM-COMPLETION PANELCAST-SIM
set -u
completion=$1
cli=$(realpath "$2")
sim_completion=$(realpath "$3")
sim=$(realpath "$4")
# shellcheck source=/dev/null
. /usr/share/bash-completion/bash_completion
# shellcheck source=/dev/null
. "$completion"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p files/sub bin
for f in a.bmp B.GIF c.lst D.LST e.mac f.txt g.qfl h.bin i.png j.h k.dat L.PCPROJ; do : > "files/$f"; done
: > ./-x.bmp
# A stand-in panelcast-cli on PATH whose `ports` lists two entries.
printf '#!/bin/sh\n[ "$1" = ports ] && printf "ttyUSB0\\t/dev/ttyUSB0\\tFT232R USB UART\\tusb\\nttyS4\\t/dev/ttyS4\\t-\\t-\\n"\n' \
    > bin/panelcast-cli
chmod +x bin/panelcast-cli
PATH=$work/bin:$PATH

# The completions of LINE, sorted and joined by spaces.
complete_line() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    # bash makes "=" a word of its own (COMP_WORDBREAKS).
    read -ra COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *' ' || $line == *= ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _panelcast_cli panelcast-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
}

failed=0 checked=0
expect() {
    local line=$1 want=$2 got
    got=$(complete_line "$line")
    checked=$((checked + 1))
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line'"
        echo "   want: $want"
        echo "    got: $got"
        failed=1
    fi
}

all_commands='bmp-info build check-macro convert crc detect fonts inspect ports store verify watch'
bins='files/h.bin files/sub'
# line | completions
while IFS='|' read -r line want; do
    [[ -z $line || $line == '#'* ]] && continue
    expect "${line% }" "${want# }"
done <<EOF_CASES
panelcast-cli  | $all_commands
panelcast-cli b | bmp-info build
panelcast-cli --v | --version
panelcast-cli - | --help --version -h
panelcast-cli nosuch  |
# Fixed values.
panelcast-cli store --controller  | KL M MPlus
panelcast-cli store --controller=M | M MPlus
panelcast-cli store --controller mp | MPlus
panelcast-cli verify --controller k | KL
panelcast-cli store --baud 1 | 115200 19200
panelcast-cli build --on-image-error  | abort skip
panelcast-cli store --orientation  | flipped normal
panelcast-cli store --control-port  | 0 1 2 3
# Ports: the first column of "panelcast-cli ports"; a path completes as a file.
panelcast-cli store -p  | ttyS4 ttyUSB0
panelcast-cli detect --port=ttyU | ttyUSB0
panelcast-cli detect --port files/s | files/sub
# Files by what the option or argument takes (any case of the extension).
panelcast-cli build --list files/ | files/D.LST files/c.lst files/sub
panelcast-cli build --macro files/ | files/e.mac files/f.txt files/sub
panelcast-cli store --fonts files/ | files/g.qfl files/sub
panelcast-cli store --bin files/ | $bins
panelcast-cli build -o files/ | $bins
panelcast-cli build --out=files/ | $bins
panelcast-cli convert files/h.bin --out files/ | $bins
panelcast-cli build --header files/ | files/j.h files/sub
panelcast-cli store --project files/ | files/L.PCPROJ files/sub
panelcast-cli build --save-project files/ | files/L.PCPROJ files/sub
panelcast-cli build files/ | files/B.GIF files/a.bmp files/sub
panelcast-cli store --controller M files/ | files/B.GIF files/a.bmp files/sub
panelcast-cli bmp-info files/ | files/B.GIF files/a.bmp files/sub
panelcast-cli bmp-info --render files/ | files/i.png files/sub
panelcast-cli inspect files/ | $bins
panelcast-cli inspect --render files/ | files/sub
panelcast-cli convert files/ | $bins
panelcast-cli check-macro files/ | files/e.mac files/f.txt files/sub
panelcast-cli fonts files/ | files/g.qfl files/sub
panelcast-cli crc files/ | files/B.GIF files/D.LST files/L.PCPROJ files/a.bmp files/c.lst files/e.mac files/f.txt files/g.qfl files/h.bin files/i.png files/j.h files/k.dat files/sub
# Free values get nothing; --typematic takes two.
panelcast-cli store --typematic  |
panelcast-cli store --typematic 10  |
panelcast-cli store --splash  |
panelcast-cli bmp-info --row  |
# Options, and none after "--".
panelcast-cli store --c | --control-port --controller
panelcast-cli detect - | --baud --help --json --port --trace -b -h -p -q -v
panelcast-cli ports  | --help --json --probe -h -q
panelcast-cli detect -b a | auto
panelcast-cli verify --controller M files/ | files/B.GIF files/a.bmp files/sub
panelcast-cli build -- - | -x.bmp
EOF_CASES

# Whatever the program's own help names is offered: its commands, and the
# options of each command.
offered_commands=" $(complete_line 'panelcast-cli ') "
commands=$("$cli" --help | sed -n 's/^  \([a-z][a-z0-9-]*\)  .*/\1/p')
[[ -n $commands ]] || { echo "FAIL: panelcast-cli --help lists no commands"; failed=1; }
for option in $("$cli" --help | grep -oE -- '(^|[ ,[(])--?[a-zA-Z][a-z0-9-]*' | sed 's/^[ ,[(]//' | sort -u); do
    checked=$((checked + 1))
    [[ " $(complete_line 'panelcast-cli -') " == *" $option "* ]] ||
        { echo "FAIL: panelcast-cli $option is not offered"; failed=1; }
done
for command in $commands; do
    checked=$((checked + 1))
    [[ $offered_commands == *" $command "* ]] || { echo "FAIL: command $command is not offered"; failed=1; }
    offered=" $(complete_line "panelcast-cli $command -") "
    for option in $("$cli" "$command" --help | grep -oE -- '(^|[ ,[(])--?[a-zA-Z][a-z0-9-]*' | sed 's/^[ ,[(]//' | sort -u); do
        checked=$((checked + 1))
        [[ $offered == *" $option "* ]] || { echo "FAIL: $option of $command is not offered"; failed=1; }
    done
done

# panelcast-sim: every option and every fault its help names.
# shellcheck source=/dev/null
. "$sim_completion"
complete_sim() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _panelcast_sim panelcast-sim "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
}
offered=" $(complete_sim 'panelcast-sim -') "
for option in $("$sim" --help | grep -oE -- '(^|[ ,[(])--?[a-zA-Z][a-z0-9-]*' | sed 's/^[ ,[(]//' | sort -u); do
    checked=$((checked + 1))
    [[ $offered == *" $option "* ]] || { echo "FAIL: panelcast-sim $option is not offered"; failed=1; }
done
offered=" $(complete_sim 'panelcast-sim --fault ') "
faults=$("$sim" --help | sed -n 's/^ \{20,\}\([a-z][a-z-]*\): .*/\1/p')
[[ -n $faults ]] || { echo "FAIL: panelcast-sim --help lists no faults"; failed=1; }
for fault in $faults; do
    checked=$((checked + 1))
    [[ $offered == *" $fault "* ]] || { echo "FAIL: panelcast-sim --fault $fault is not offered"; failed=1; }
done
checked=$((checked + 1))
[[ $(complete_sim 'panelcast-sim --model ') == 'K L M MPlus' ]] || { echo "FAIL: panelcast-sim --model"; failed=1; }

echo "bash completion: $checked checks, $([[ $failed == 0 ]] && echo all passed || echo some failed)"
exit $failed

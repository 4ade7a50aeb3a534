#!/bin/sh
# scripts/check-deps: the tree keeps its dependency table, and each kind of
# breach is named with its file and line (or CMake target) in a copy of the
# tree that commits it.
set -eu
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

python3 "$src/scripts/check-deps" >"$tmp/out" || { cat "$tmp/out"; fail "the tree breaks its own table"; }

# A small tree with the real table: each folder from the table, one file each.
mkdir -p "$tmp/t/scripts" "$tmp/t/docs"
cp "$src/scripts/check-deps" "$tmp/t/scripts/"
cp "$src/docs/development.md" "$tmp/t/docs/"
cd "$tmp/t"
for d in core ports platform sources image device sim ops cli app tools; do mkdir -p $d; done
printf '#include "core/ui.h"\n#include <vector>\n' >device/ok.cpp
printf '#include "image/crc.h"\n#include "image/memory_layout.h"\n' >device/layout.cpp
printf '#include <unistd.h>\n#include <termios.h>\n' >platform/serial.cpp
printf '#include <QWidget>\n#include "ops/store.h"\n' >app/dlg.cpp
python3 scripts/check-deps >"$tmp/out" || { cat "$tmp/out"; fail "allowed includes were refused"; }

printf '#include "app/panelcast_dlg.h"\n'  >ops/up.cpp          # a lower folder includes a front end
printf '#include "image/builder.h"\n'      >device/image.cpp    # one header beyond the two device may use
printf '\n#include <sys/stat.h>\n'         >ops/os.cpp          # the operating system outside platform/
printf '#include <QString>\n'              >cli/qt.cpp          # Qt outside app/
printf '#include <windows.h>\n'            >sim/win.cpp
printf 'add_library(panelcast_ops x.cpp)\n' >ops/CMakeLists.txt
printf 'add_library(panelcast_sources y.cpp)\ntarget_link_libraries(panelcast_sources PRIVATE panelcast_ops)\n' >sources/CMakeLists.txt
if python3 scripts/check-deps >"$tmp/out"; then cat "$tmp/out"; fail "the breaches passed"; fi
for expected in \
    'ops/up.cpp:1: includes "app/panelcast_dlg.h", which ops/ may not use' \
    'device/image.cpp:1: includes "image/builder.h", which device/ may not use' \
    "ops/os.cpp:2: includes the operating system's <sys/stat.h> outside platform/" \
    "cli/qt.cpp:1: includes Qt's <QString>, which cli/ may not use" \
    "sim/win.cpp:1: includes the operating system's <windows.h>" \
    'sources/CMakeLists.txt: panelcast_sources links panelcast_ops (ops/), which sources/ may not use' \
    'check-deps: 6 breaches of the table'; do
    grep -qF "$expected" "$tmp/out" || { cat "$tmp/out"; fail "no line: $expected"; }
done
echo "check-deps: ok"

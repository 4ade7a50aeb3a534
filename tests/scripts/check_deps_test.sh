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
for d in core ports platform format pictures sources builder readback device sim ops cli app tools; do mkdir -p $d; done
printf '#include "core/ui.h"\n#include <vector>\n' >device/ok.cpp
printf '#include "format/crc.h"\n#include "format/memory_layout.h"\n' >device/layout.cpp
printf '#include "platform/memory.h"\n' >format/pages.cpp
printf '#include "sources/text_file.h"\n#include "format/image_bytes.h"\n' >pictures/list.cpp
printf '#include "builder/image_area.h"\n#include "pictures/bmpfile.h"\n' >readback/render.cpp
printf 'add_library(panelcast_format a.cpp)\ntarget_link_libraries(panelcast_format PRIVATE panelcast_platform)\n' >format/CMakeLists.txt
printf 'add_library(panelcast_platform p.cpp)\n' >platform/CMakeLists.txt
printf 'add_library(panelcast_builder b.cpp)\n' >builder/CMakeLists.txt
printf '#include <unistd.h>\n#include <termios.h>\n' >platform/serial.cpp
printf '#include <QWidget>\n#include "ops/store.h"\n' >app/dlg.cpp
python3 scripts/check-deps >"$tmp/out" || { cat "$tmp/out"; fail "allowed includes were refused"; }

printf '#include "app/panelcast_dlg.h"\n'  >ops/up.cpp          # a lower folder includes a front end
printf '#include "builder/builder.h"\n'    >device/image.cpp    # device/ may use format/, not the builder
printf '#include "readback/inspect.h"\n'    >builder/back.cpp    # the builder may not read images back
printf '#include "sources/font_list.h"\n'   >pictures/font.cpp   # pictures/ may use one header of sources/ only
printf '\n#include <sys/stat.h>\n'         >ops/os.cpp          # the operating system outside platform/
printf '#include <QString>\n'              >cli/qt.cpp          # Qt outside app/
printf '#include <windows.h>\n'            >sim/win.cpp
printf 'add_library(panelcast_ops x.cpp)\n' >ops/CMakeLists.txt
printf 'add_library(panelcast_device d.cpp)\ntarget_link_libraries(panelcast_device PRIVATE panelcast_format panelcast_builder)\n' >device/CMakeLists.txt
printf 'add_library(panelcast_sources y.cpp)\ntarget_link_libraries(panelcast_sources PRIVATE panelcast_ops)\n' >sources/CMakeLists.txt
if python3 scripts/check-deps >"$tmp/out"; then cat "$tmp/out"; fail "the breaches passed"; fi
for expected in \
    'ops/up.cpp:1: includes "app/panelcast_dlg.h", which ops/ may not use' \
    'device/image.cpp:1: includes "builder/builder.h", which device/ may not use' \
    'builder/back.cpp:1: includes "readback/inspect.h", which builder/ may not use' \
    'pictures/font.cpp:1: includes "sources/font_list.h", which pictures/ may not use' \
    "ops/os.cpp:2: includes the operating system's <sys/stat.h> outside platform/" \
    "cli/qt.cpp:1: includes Qt's <QString>, which cli/ may not use" \
    "sim/win.cpp:1: includes the operating system's <windows.h>" \
    'sources/CMakeLists.txt: panelcast_sources links panelcast_ops (ops/), which sources/ may not use' \
    'device/CMakeLists.txt: panelcast_device links panelcast_builder (builder/), which device/ may not use' \
    'check-deps: 9 breaches of the table'; do
    grep -qF "$expected" "$tmp/out" || { cat "$tmp/out"; fail "no line: $expected"; }
done
echo "check-deps: ok"

// The program icon, drawn in code so the program needs no image plugin; the
// desktop menu uses the SVG of the same design installed beside it.
#pragma once

#include <QIcon>

namespace panelcast::app {

QIcon ProgramIcon();

}  // namespace panelcast::app

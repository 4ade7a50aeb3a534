// The target controller group the user selected.
#pragma once

namespace panelcast {

enum class ControllerType {
    KL,     // VistelK and VistelL ("VistelK/L")
    M,      // VistelM
    MPlus,  // VistelM Plus
};

}  // namespace panelcast

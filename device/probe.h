// A quick look for a controller on a port: the empty line of the prompt
// probe, answered with the line ">" (and nothing else on it) within a short
// time, at each baud rate in turn.
// The full identification (Identify) gives a silent line a little over 7 s
// at one rate; this gives it `perRateMs` per rate, so that every rate of the
// Baud box, or many ports at once, can be tried in a few seconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "device/serial.h"

namespace panelcast {

// How long a silent line is given at one rate.
inline constexpr uint32_t kQuickProbeMs = 300;

// Whether a controller answers an empty line with its prompt within
// `budgetMs` on the open port: a line that is exactly the prompt, so that a
// shell answering "> " or ">>> " is not taken for one. A "p>" prompt (a
// controller left in a transfer) gets " Q", as the full probe sends it.
bool AnswersPrompt(CSerial& serial, Clock& clock, uint32_t budgetMs = kQuickProbeMs);

struct ProbeResult {
    bool found = false;
    std::string baud;  // the rate the controller answered at
    ControllerAnswer answer = ControllerAnswer::Unknown;
    std::string openFailure;  // why the port could not be opened, when it could not
};

// Opens the port at each of `rates` in turn and looks for the prompt there;
// at the first rate that answers, asks the controller's type when
// `identify`. The port is closed at the end. A port that cannot be opened
// ends the search at once: no rate would open it. Silent: no boxes.
ProbeResult FindController(CSerial& serial, Clock& clock, const std::string& portText,
                           const std::vector<std::string>& rates, bool identify, uint32_t perRateMs = kQuickProbeMs);

// The Baud box's rates, in its order.
std::vector<std::string> BaudBoxRates();

}  // namespace panelcast

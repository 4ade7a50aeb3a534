// A CSerial wired through the loopback to a simulated controller, all in
// virtual time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "device/connection.h"
#include "device/serial.h"
#include "sim/controller_sim.h"
#include "sim/loopback_serial.h"
#include "tests/support/recording_ui.h"
#include "tests/support/sample_image.h"

namespace panelcast::testing {

struct Rig {
    explicit Rig(sim::SimConfig config = {}) : sim(std::move(config)) {}

    void Open() { ASSERT_TRUE(serial.Open("/dev/ttyUSB0", ModeString("460800")).Ok()); }

    // Lines the host sent (each write split at its carriage return).
    std::vector<std::string> SentLines() const {
        std::vector<std::string> lines;
        std::string cur;
        for (char c : io.Wire()) {
            if (c == '\r') {
                lines.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(c);
            }
        }
        return lines;
    }
    // Shows each box the device layer tells on `ui`, as the front ends do.
    NoticeSink ShowBoxes() {
        return [this](const Notice& notice) { ShowError(&ui, notice.text, notice.caption); };
    }

    int CountSent(const std::string& line) const {
        int n = 0;
        for (const auto& l : SentLines()) n += l == line;
        return n;
    }

    VirtualClock clock;
    sim::ControllerSim sim;
    sim::LoopbackSerial io{clock, &sim};
    MemoryInfo memory;
    CSerial serial{io, clock, &memory};
    RecordingUi ui;
};

inline sim::SimConfig Model(sim::Model m) {
    sim::SimConfig c;
    c.model = m;
    return c;
}

inline sim::SimConfig WithOverride(sim::SimConfig c, const std::string& command, const std::string& reply) {
    c.overrides[command] = reply;
    return c;
}

inline sim::SimConfig WithFault(sim::SimConfig c, sim::Fault f) {
    c.faults.insert(f);
    return c;
}

}  // namespace panelcast::testing

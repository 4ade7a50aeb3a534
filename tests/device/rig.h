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

namespace panelcast::testing {

struct Rig {
    explicit Rig(sim::SimConfig config = {}) : sim(std::move(config)) {}

    void Open() { ASSERT_TRUE(serial.Open("/dev/ttyUSB0", ModeString("460800"), &ui)); }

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

// A small binary image in the current layout: header, one directory
// entry, then `payload` bytes of pseudo-random data; total size a multiple
// of 4.
inline std::vector<uint8_t> MakeImage(uint32_t payload, uint32_t seed = 1) {
    const uint32_t size = (20 + payload + 3) & ~3u;
    std::vector<uint8_t> img(size, 0xFF);
    img[0] = 0xEC;
    img[1] = 0xFE;
    img[2] = 1;
    img[3] = 0;
    for (int i = 0; i < 4; ++i) img[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    img[8] = 0;  // entry 0: Empty
    for (int i = 12; i < 20; ++i) img[i] = 0;
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 20; i < 20 + payload; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        img[i] = static_cast<uint8_t>(x);
    }
    return img;
}

}  // namespace panelcast::testing

// A Rig for whole stores: it records the lines the controller received, and
// the configurations and settings the store tests share.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "device/store.h"
#include "format/crc.h"
#include "tests/device/rig.h"

namespace panelcast::testing {

constexpr uint32_t kPayload = 3000;  // MakeImage(3000) is 3020 bytes

// The start of the summary of a good store of MakeImage(kPayload).
inline const std::string kGood = "Programmed 3020 bytes in ";

struct StoreRigBase : Rig {
    explicit StoreRigBase(sim::SimConfig config = {}) : Rig(std::move(config)) {
        sim.onLine = [this](const std::string& line) { lines.push_back(line); };
    }

    std::vector<std::pair<std::string, std::string>> Boxes() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& b : ui.boxes) out.emplace_back(b.text, b.caption);
        return out;
    }

    // True when `expected` occur among the received lines in this order.
    bool Received(const std::vector<std::string>& expected) const {
        auto it = lines.begin();
        for (const auto& e : expected) {
            it = std::find(it, lines.end(), e);
            if (it == lines.end()) return false;
            ++it;
        }
        return true;
    }
    bool ReceivedAny(const std::string& prefix) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

    std::vector<std::string> lines;
};

inline sim::SimConfig Config(sim::Model model, std::initializer_list<sim::Fault> faults = {}) {
    sim::SimConfig c;
    c.model = model;
    c.faults.insert(faults.begin(), faults.end());
    return c;
}

inline std::string ImageChecksum() {
    const auto image = MakeImage(kPayload);
    return FormatChecksum(ComputeImageCrc(image.data(), image.size()));
}

inline std::string Lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

inline ExtraSettings AllTicked() {
    ExtraSettings s;
    s.powerOnMacro = s.splash = s.typematic = s.debounce = s.orientation = s.controlPort = s.auxEscape = true;
    return s;
}

}  // namespace panelcast::testing

// The target controller group the user selected, and its names: the one
// table every folder takes them from.
#pragma once

#include <optional>
#include <string_view>

namespace panelcast {

enum class ControllerType {
    KL,     // VistelK and VistelL ("VistelK/L")
    M,      // VistelM
    MPlus,  // VistelM Plus
};

struct ControllerTypeNames {
    ControllerType type;
    const char* name;  // as the controller names itself and the radio buttons read
    const char* key;   // in --controller and project files
};

inline constexpr ControllerTypeNames kControllerTypes[] = {
    {ControllerType::KL, "VistelK/L", "KL"},
    {ControllerType::M, "VistelM", "M"},
    {ControllerType::MPlus, "VistelM Plus", "MPlus"},
};

// "VistelK/L", "VistelM", "VistelM Plus".
constexpr const char* ControllerTypeName(ControllerType type) {
    for (const auto& t : kControllerTypes)
        if (t.type == type) return t.name;
    return "?";
}

// "KL", "M", "MPlus".
constexpr const char* ControllerTypeKey(ControllerType type) {
    for (const auto& t : kControllerTypes)
        if (t.type == type) return t.key;
    return "?";
}

// The type whose key is `key` exactly; nothing for any other text.
constexpr std::optional<ControllerType> ControllerTypeFromKey(std::string_view key) {
    for (const auto& t : kControllerTypes)
        if (key == t.key) return t.type;
    return std::nullopt;
}

}  // namespace panelcast

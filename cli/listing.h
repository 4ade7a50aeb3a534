// What the printing commands print, as text lines and as JSON, apart from
// the printing itself so tests can check the two against each other.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "builder/image_info.h"
#include "ports/port_box.h"
#include "readback/inspect.h"

namespace panelcast::cli {

// A document as printed: indented, a line end after it; bytes that are not
// UTF-8 (8-bit file names and macro texts) become U+FFFD.
std::string JsonText(const nlohmann::ordered_json& document);

// `ports`: one line per port found, "entry<TAB>device path<TAB>friendly
// name<TAB>usb|-", then for a USB adapter one more tab-separated KEY=VALUE
// field for each detail it has (id=VID:PID, serial=, manufacturer=,
// product=, usb-path=, by-id=). The fallback entries are not found ports and
// get no line.
std::vector<std::string> PortLines(const std::vector<PortBoxEntry>& entries);
// The fallback entries, for stderr: each marked as one that may not exist.
std::vector<std::string> FallbackLines(const std::vector<PortBoxEntry>& entries);
// {"ports": [...], "fallback": [...]}.
nlohmann::ordered_json PortsJson(const std::vector<PortBoxEntry>& entries);

// `bmp-info`: the panel's fields, one line each, then "Notes:" and the notes.
std::vector<std::string> ImageInfoLines(const ImageInfoPanel& panel);
nlohmann::ordered_json ImageInfoJson(const std::string& file, int row, const ImageInfoPanel& panel);

// `inspect`: the whole inspection.
nlohmann::ordered_json InspectionJson(const std::string& file, const ImageInspection& inspection);

// `detect`: the answer and what the connection found.
struct DetectReport {
    std::string port;        // as given
    std::string devicePath;  // as opened
    std::string baud;
    std::string controller;      // "VistelM", "VistelM Plus" or "VistelK/L"
    std::string controllerType;  // "M", "MPlus" or "KL": the --controller value of a store
    uint32_t memorySize = 0;
    uint32_t maxFileSize = 0;
};
nlohmann::ordered_json DetectJson(const DetectReport& report);
// {"port", "error"}: detect found no controller, or could not look.
nlohmann::ordered_json DetectFailureJson(const std::string& port, const std::string& error);

}  // namespace panelcast::cli

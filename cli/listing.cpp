/*
 * Turns port lists, image-info panels, image inspections and detect results into text lines and
 * ordered JSON documents, without printing anything. Port entries split into found ports and
 * fallback entries: PortLines and FallbackLines each take one side, while PortsJson puts both in
 * one document. Texts from a device pass through OneField so they stay inside one tab-separated
 * field, and Count turns numeric panel texts into JSON numbers or null. JsonText is where a
 * document becomes the text that gets printed.
 */
#include "cli/listing.h"

#include <charconv>

namespace panelcast::cli {

// Keys in the order they are written.
using json = nlohmann::ordered_json;

namespace {

// A text from the device (USB strings) on one line of tab-separated fields.
std::string OneField(const std::string& text) {
    // Every byte below 0x20 (tab, line feed, carriage return and the other control codes) becomes
    // a space, so "Serial\tAdapter" cannot add a field to a PortLines line; bytes from 0x20 up,
    // 8-bit ones included, pass unchanged.
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out;
}

json UsbJson(const UsbPortDetail& d) {
    return json{{"vendorId", d.vendorId},         {"productId", d.productId}, {"serialNumber", d.serialNumber},
                {"manufacturer", d.manufacturer}, {"product", d.product},     {"usbPath", d.usbPath},
                {"byIdLink", d.byIdLink}};
}

json Texts(const std::vector<std::string>& lines) {
    // Starting from json::array() makes an empty vector give [] rather than null, so the key
    // always holds an array.
    json out = json::array();
    for (const auto& l : lines) out.push_back(l);
    return out;
}

}  // namespace

std::string JsonText(const json& document) {
    // Indent 2, non-ASCII UTF-8 kept as it is rather than escaped; with the replace handler,
    // invalid bytes are substituted instead of making dump throw.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::vector<std::string> PortLines(const std::vector<PortBoxEntry>& entries) {
    std::vector<std::string> lines;
    for (const PortBoxEntry& e : entries) {
        // Fallback entries are left to FallbackLines.
        if (e.fallback) continue;
        std::string line =
            e.entry + "\t" + e.devicePath + "\t" + OneField(e.friendlyName) + "\t" + (e.isUsbDevice ? "usb" : "-");
        const UsbPortDetail& d = e.usb;
        // A detail that is empty adds no field at all, rather than a bare "key=".
        auto field = [&line](const char* key, const std::string& value) {
            if (!value.empty()) line += std::string("\t") + key + "=" + OneField(value);
        };
        // Written when either half is known, so one missing half leaves that side empty, e.g.
        // "0403:" with no product id.
        if (!d.vendorId.empty() || !d.productId.empty()) field("id", d.vendorId + ":" + d.productId);
        field("serial", d.serialNumber);
        field("manufacturer", d.manufacturer);
        field("product", d.product);
        field("usb-path", d.usbPath);
        field("by-id", d.byIdLink);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> FallbackLines(const std::vector<PortBoxEntry>& entries) {
    std::vector<std::string> lines;
    for (const PortBoxEntry& e : entries)
        if (e.fallback) lines.push_back(e.entry + "\t" + e.devicePath + "\t(fallback entry: may not exist)");
    return lines;
}

json PortsJson(const std::vector<PortBoxEntry>& entries) {
    json ports = json::array();
    json fallback = json::array();
    for (const PortBoxEntry& e : entries) {
        if (e.fallback) {
            // A fallback entry carries only its entry and device path; it has no friendly name and
            // no "usb" key.
            fallback.push_back({{"entry", e.entry}, {"devicePath", e.devicePath}});
            continue;
        }
        ports.push_back({{"entry", e.entry},
                         {"devicePath", e.devicePath},
                         {"friendlyName", e.friendlyName},
                         {"usb", e.isUsbDevice ? UsbJson(e.usb) : json(nullptr)}});
    }
    return json{{"ports", ports}, {"fallback", fallback}};
}

std::vector<std::string> ImageInfoLines(const ImageInfoPanel& p) {
    std::vector<std::string> lines = {
        "Image: " + p.image,
        "Size: " + p.size,
        "Colors: " + p.colors,
        "Bits per Pixel: " + p.bitsPerPixel,
        "Bytes per Line: " + p.bytesPerLine,
        "Total bytes: " + p.totalBytes,
        "Compressed: " + p.compressed,
        "Notes:",
    };
    lines.insert(lines.end(), p.notes.begin(), p.notes.end());
    return lines;
}

// A panel field that holds a count as a JSON number; null for a field that
// holds none ("N/A" for a GIF, "Not compressed").
json Count(const std::string& field) {
    uint64_t value = 0;
    const char* end = field.data() + field.size();
    // from_chars reads plain unsigned decimal with no sign or spaces. "1024" gives 1024. "N/A",
    // "-5" and values past uint64_t fail with an error code, and "12 bytes" stops early.
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    // The stop != end test rejects trailing text, and the empty check covers a blank field, so
    // every such field becomes null instead of a partial number.
    if (field.empty() || error != std::errc() || stop != end) return nullptr;
    return value;
}

json ImageInfoJson(const std::string& file, int row, const ImageInfoPanel& p) {
    // The Size field reads "WIDTHxHEIGHT".
    const size_t x = p.size.find('x');
    // "320x240" gives width 320 and height 240. With no 'x' the whole size is null. A half that is
    // not a plain number, such as "" in "320x", becomes a null height alone.
    const json size = x == std::string::npos
                          ? json(nullptr)
                          : json{{"width", Count(p.size.substr(0, x))}, {"height", Count(p.size.substr(x + 1))}};
    return json{{"file", file},
                {"row", row},
                {"image", p.image},
                {"size", size},
                {"colors", Count(p.colors)},
                {"bitsPerPixel", Count(p.bitsPerPixel)},
                {"bytesPerLine", Count(p.bytesPerLine)},
                {"totalBytes", Count(p.totalBytes)},
                {"compressed", Count(p.compressed)},
                {"notes", Texts(p.notes)}};
}

json InspectionJson(const std::string& file, const ImageInspection& in) {
    // An invalid image gets only file, valid and error; consumers find no entries key.
    if (!in.valid) return json{{"file", file}, {"valid", false}, {"error", in.error}};
    json entries = json::array();
    for (const EntryView& e : in.entries) {
        json item{{"index", e.index}, {"type", e.typeName},      {"typeByte", e.typeByte},       {"address", e.address},
                  {"size", e.size},   {"notes", Texts(e.notes)}, {"problems", Texts(e.problems)}};
        // The bitmap, macros, font and gif objects appear only for entries that have them, so
        // their keys may be absent.
        if (e.bitmap) {
            const BitmapView& v = *e.bitmap;
            json b{{"width", v.width},
                   {"height", v.height},
                   {"bytesPerRow", v.bytesPerRow},
                   {"bitsPerPixel", v.bitsPerPixel},
                   {"pixelAddress", v.pixelAddress},
                   {"pixelBytes", v.pixelBytes}};
            if (v.palette)
                b["palette"] = {{"headerAddress", v.palette->headerAddress},
                                {"entryCount", v.palette->entryCount},
                                {"entriesAddress", v.palette->entriesAddress}};
            // The transparentColour and rle keys are likewise added only when the bitmap has them.
            if (v.transparentColour) b["transparentColour"] = *v.transparentColour;
            if (v.rlePixels) b["rle"] = {{"pixels", *v.rlePixels}, {"exact", v.rleExact}};
            item["bitmap"] = std::move(b);
        }
        if (e.macros) {
            json macros = json::array();
            for (const MacroView& m : e.macros->macros)
                macros.push_back({{"number", m.number},
                                  {"name", m.name},
                                  {"bodyAddress", m.bodyAddress},
                                  {"lineCount", m.lineCount},
                                  {"lines", Texts(m.lines)}});
            item["macros"] = {{"namesAddress", e.macros->namesAddress},
                              {"namesLength", e.macros->namesLength},
                              {"macros", std::move(macros)}};
        }
        if (e.font) {
            // kindName falls back to "unknown" when FontKindName gives a null pointer, while
            // "kind" keeps the raw value either way.
            const char* kind = FontKindName(e.font->kind);
            item["font"] = {{"alias", e.font->alias},
                            {"kind", e.font->kind},
                            {"kindName", kind ? kind : "unknown"},
                            {"dataAddress", e.font->dataAddress},
                            {"dataSize", e.font->dataSize}};
        }
        if (e.gif) item["gif"] = {{"signature", e.gif->signature}, {"width", e.gif->width}, {"height", e.gif->height}};
        entries.push_back(std::move(item));
    }
    return json{{"file", file},
                {"valid", true},
                {"mark", in.mark},
                {"entryCount", in.entryCount},
                {"totalSize", in.totalSize},
                {"length", in.length},
                {"problems", Texts(in.problems)},
                {"problemCount", in.ProblemCount()},
                {"entries", std::move(entries)}};
}

json DetectJson(const DetectReport& r) {
    return json{{"port", r.port},
                {"devicePath", r.devicePath},
                {"baud", std::stoul(r.baud)},
                {"controller", r.controller},
                {"controllerType", r.controllerType},
                {"memorySize", r.memorySize},
                {"maxFileSize", r.maxFileSize}};
}

json DetectFailureJson(const std::string& port, const std::string& error) {
    // Same port key as DetectJson, with error in place of the connection details.
    return json{{"port", port}, {"error", error}};
}

}  // namespace panelcast::cli

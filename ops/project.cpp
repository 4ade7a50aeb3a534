/*
 * Reads and writes project files as JSON, together with the helpers around them. LoadProjectFile
 * reads the file with a size cap and hands the text to ProjectFromText. That function checks size
 * and nesting depth before json::parse, then calls ReadProject, whose getters throw Refused on a
 * malformed value. Both Refused and the parser's exceptions end as an error text. Writing runs
 * ProjectToText, which refuses any path or text that is not UTF-8 before WriteProject builds the
 * ordered document. ProjectPath and ResolveProjectPath turn paths into their stored form and back,
 * against the project file's folder.
 */
#include "ops/project.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/controller_type.h"
#include "core/path_text.h"
#include "device/connection.h"
#include "platform/file_reader.h"
#include "platform/file_writer.h"

namespace panelcast {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A project file is a few kilobytes and nests four levels deep; text far
// beyond either is refused before the JSON parser builds a tree of it.
constexpr uint64_t kMaxProjectBytes = 1u << 20;
constexpr int kMaxProjectDepth = 32;

// The deepest nesting of arrays and objects in JSON text, brackets inside
// strings not counted; stops counting once past `limit`.
int NestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    // In {"a":["]"]} the bracket inside the string is skipped, so the depth found is 2.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // The scan stops at the first level past `limit`, so deep text is not read to its end,
            // and the result is then limit + 1.
            if (deepest > limit) break;
        } else if (c == ']' || c == '}') {
            // Stray closing brackets can take the depth below zero. This count does not judge
            // that; json::parse refuses such text.
            --depth;
        }
    }
    return deepest;
}

// When absolute() fails, the path is kept as given. Either way, lexically_normal removes "." and
// resolves ".." by text alone, without looking at the disk.
fs::path Absolute(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) p = path;
    return p.lexically_normal();
}

// The folder a project file's relative paths are taken from.
std::string ProjectFolder(const std::string& projectPath) {
    // Taking the parent of the absolute path means a bare "work.pcproj" gives the current folder.
    return Utf8FromPath(Absolute(PathFromUtf8(projectPath)).parent_path());
}

// The failure a malformed value stops the reading with.
struct Refused {
    std::string why;
};

// The JSON library refuses to write text that is not UTF-8.
bool IsUtf8(const std::string& text) {
    // Serialising a one-string JSON value throws on invalid UTF-8, and any json exception is taken
    // to mean that.
    try {
        (void)json(text).dump();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

// --------------------------------------------------------------- reading

const json* Member(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string Text(const json& object, const char* key, const std::string& fallback, const std::string& where) {
    const json* v = Member(object, key);
    // A missing key gives the fallback. A key of another type, null included, is refused with
    // `where` as its prefix, as in header."path" must be a text.
    if (!v) return fallback;
    if (!v->is_string()) throw Refused{where + "\"" + key + "\" must be a text"};
    return v->get<std::string>();
}

bool Flag(const json& object, const char* key, bool fallback, const std::string& where) {
    const json* v = Member(object, key);
    if (!v) return fallback;
    if (!v->is_boolean()) throw Refused{where + "\"" + key + "\" must be true or false"};
    return v->get<bool>();
}

const json& Object(const json& object, const char* key, const std::string& where) {
    // A static empty object lets an absent section be returned by reference, so every member read
    // from it takes its fallback.
    static const json kEmpty = json::object();
    const json* v = Member(object, key);
    if (!v) return kEmpty;
    if (!v->is_object()) throw Refused{where + "\"" + key + "\" must be an object"};
    return *v;
}

// A drop-down's selection: an index from 0 to `last`, or null for none.
int Choice(const json& object, const std::string& where, int last, const std::vector<std::string>& names) {
    // A missing value selects entry 0 and null selects none (-1). An integer must lie in 0 to
    // last, and a string must be one of `names`. A fractional number or a boolean is refused.
    const json* v = Member(object, "value");
    if (!v) return 0;
    if (v->is_null()) return -1;
    if (v->is_number_integer()) {
        const auto n = v->get<int64_t>();
        if (n >= 0 && n <= last) return static_cast<int>(n);
    }
    if (v->is_string()) {
        auto it = std::find(names.begin(), names.end(), v->get<std::string>());
        if (it != names.end()) return static_cast<int>(it - names.begin());
    }
    // For orientation the message reads: extraSettings.orientation."value" must be "normal",
    // "flipped", 0 to 1 or null.
    std::string allowed;
    for (const auto& name : names) allowed += "\"" + name + "\", ";
    throw Refused{where + "\"value\" must be " + allowed + "0 to " + std::to_string(last) + " or null"};
}

ExtraSettings ReadExtra(const json& object) {
    ExtraSettings s;
    const std::string base = "extraSettings.";
    // `setting` fetches a sub-object and refuses one that is not an object. `at` gives the prefix
    // for that sub-object's keys, such as extraSettings.typematic.
    auto setting = [&](const char* key) -> const json& { return Object(object, key, base); };
    auto at = [&](const char* key) { return base + key + "."; };
    {
        const json& o = setting("powerOnMacro");
        s.powerOnMacro = Flag(o, "ticked", false, at("powerOnMacro"));
        s.powerOnMacroText = Text(o, "value", "", at("powerOnMacro"));
    }
    {
        const json& o = setting("splash");
        s.splash = Flag(o, "ticked", false, at("splash"));
        s.splashText = Text(o, "value", "", at("splash"));
    }
    {
        const json& o = setting("typematic");
        s.typematic = Flag(o, "ticked", false, at("typematic"));
        s.typematicDelay = Text(o, "delay", "", at("typematic"));
        s.typematicRepeat = Text(o, "repeat", "", at("typematic"));
    }
    {
        const json& o = setting("debounce");
        s.debounce = Flag(o, "ticked", false, at("debounce"));
        s.debounceText = Text(o, "value", "", at("debounce"));
    }
    {
        const json& o = setting("orientation");
        s.orientation = Flag(o, "ticked", false, at("orientation"));
        s.orientationIndex = Choice(o, at("orientation"), 1, {"normal", "flipped"});
    }
    {
        const json& o = setting("controlPort");
        s.controlPort = Flag(o, "ticked", false, at("controlPort"));
        // With no names, the control port is read only as an integer from 0 to 3, or null.
        s.controlPortIndex = Choice(o, at("controlPort"), 3, {});
    }
    {
        const json& o = setting("auxEscape");
        s.auxEscape = Flag(o, "ticked", false, at("auxEscape"));
        s.auxEscapeText = Text(o, "value", "", at("auxEscape"));
    }
    return s;
}

Project ReadProject(const json& doc, const std::string& folder) {
    // The checks run in this order: an object, the exact format name, a whole version of at least
    // 1, and finally a version no newer than this build reads.
    if (!doc.is_object()) throw Refused{"it is not a project file (no JSON object)"};
    const json* format = Member(doc, "format");
    if (!format || *format != kProjectFormatName)
        throw Refused{std::string("it is not a project file (no \"format\": \"") + kProjectFormatName + "\")"};
    const json* version = Member(doc, "version");
    if (!version || !version->is_number_integer() || version->get<int64_t>() < 1)
        throw Refused{"its \"version\" is missing or not a version number"};
    if (version->get<int64_t>() > kProjectFormatVersion)
        throw Refused{"it was written by a newer version of Panelcast (project format " +
                      std::to_string(version->get<int64_t>()) + "); this version reads format " +
                      std::to_string(kProjectFormatVersion) + " and older"};

    Project p;
    if (const json* images = Member(doc, "images")) {
        if (!images->is_array()) throw Refused{"\"images\" must be a list of paths"};
        for (size_t i = 0; i < images->size(); ++i) {
            const json& row = (*images)[i];
            // Entries are numbered from 1 in the message, and an empty string is refused as not
            // being a path.
            if (!row.is_string() || row.get<std::string>().empty())
                throw Refused{"\"images\" entry " + std::to_string(i + 1) + " must be a path"};
            p.images.push_back(ResolveProjectPath(row.get<std::string>(), folder));
        }
    }
    p.macroFile = ResolveProjectPath(Text(doc, "macroFile", "", ""), folder);
    p.fontList = ResolveProjectPath(Text(doc, "fontList", "", ""), folder);
    // A missing controller reads as "M".
    const std::string controller = Text(doc, "controller", "M", "");
    const std::optional<ControllerType> type = ControllerTypeFromKey(controller);
    if (!type) throw Refused{"\"controller\" must be \"KL\", \"M\" or \"MPlus\", not \"" + controller + "\""};
    p.controllerType = *type;
    p.port = Text(doc, "port", "", "");
    p.baud = Text(doc, "baud", "", "");
    // The rates of the Baud box, as -b takes them; "" leaves the box as it is.
    if (!p.baud.empty() && std::find_if(std::begin(kBaudRates), std::end(kBaudRates),
                                        [&](const char* rate) { return p.baud == rate; }) == std::end(kBaudRates)) {
        std::string rates;
        for (const char* rate : kBaudRates) rates += (rates.empty() ? "" : ", ") + std::string(rate);
        throw Refused{"\"baud\" must be one of " + rates + ", or \"\", not \"" + p.baud + "\""};
    }
    const json& header = Object(doc, "header", "");
    // A missing write flag defaults to true, unlike the ticks of the extra settings.
    p.header.write = Flag(header, "write", true, "header.");
    p.header.path = ResolveProjectPath(Text(header, "path", "", "header."), folder);
    if (!p.header.path.empty()) {
        // An output the file names, which it may not send out of its folder.
        p.header.fromProjectFile = true;
        p.header.confinedTo = Utf8FromPath(Absolute(PathFromUtf8(folder.empty() ? "." : folder)));
    }
    p.extra = ReadExtra(Object(doc, "extraSettings", ""));
    return p;
}

// --------------------------------------------------------------- writing

json Setting(bool ticked, const std::string& value) { return json{{"ticked", ticked}, {"value", value}}; }

json ChoiceValue(int index, const std::vector<std::string>& names) {
    // This is the inverse of Choice. -1 writes null, an index that has a name writes the name, and
    // any other index writes the number, so the control port is stored as 0 to 3.
    if (index < 0) return nullptr;
    if (static_cast<size_t>(index) < names.size()) return names[static_cast<size_t>(index)];
    return index;
}

// Keys in the documented order: nlohmann's ordered_json keeps insertion order.
nlohmann::ordered_json WriteProject(const Project& p, const std::string& folder) {
    nlohmann::ordered_json doc;
    doc["format"] = kProjectFormatName;
    doc["version"] = kProjectFormatVersion;
    doc["images"] = nlohmann::ordered_json::array();
    for (const std::string& image : p.images) doc["images"].push_back(ProjectPath(image, folder));
    doc["macroFile"] = ProjectPath(p.macroFile, folder);
    doc["fontList"] = ProjectPath(p.fontList, folder);
    doc["controller"] = ControllerTypeKey(p.controllerType);
    doc["port"] = p.port;
    doc["baud"] = p.baud;
    doc["header"] = {{"write", p.header.write}, {"path", ProjectPath(p.header.path, folder)}};
    const ExtraSettings& s = p.extra;
    nlohmann::ordered_json extra;
    extra["powerOnMacro"] = Setting(s.powerOnMacro, s.powerOnMacroText);
    extra["splash"] = Setting(s.splash, s.splashText);
    extra["typematic"] = {{"ticked", s.typematic}, {"delay", s.typematicDelay}, {"repeat", s.typematicRepeat}};
    extra["debounce"] = Setting(s.debounce, s.debounceText);
    extra["orientation"] = {{"ticked", s.orientation},
                            {"value", ChoiceValue(s.orientationIndex, {"normal", "flipped"})}};
    extra["controlPort"] = {{"ticked", s.controlPort}, {"value", ChoiceValue(s.controlPortIndex, {})}};
    extra["auxEscape"] = Setting(s.auxEscape, s.auxEscapeText);
    doc["extraSettings"] = extra;
    return doc;
}

std::string_view WithoutLibraryTag(std::string_view what) {
    // "[json.exception.parse_error.101] parse error at line 3, ..."
    if (!what.empty() && what.front() == '[') {
        // Only a leading bracketed tag followed by a space is cut. Any other message passes
        // through whole.
        const size_t end = what.find("] ");
        if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return what;
}

}  // namespace

bool SameExtraSettings(const ExtraSettings& a, const ExtraSettings& b) {
    // The comparison goes field by field, so a field of ExtraSettings counts only if it is listed
    // here.
    return a.powerOnMacro == b.powerOnMacro && a.powerOnMacroText == b.powerOnMacroText && a.splash == b.splash &&
           a.splashText == b.splashText && a.typematic == b.typematic && a.typematicDelay == b.typematicDelay &&
           a.typematicRepeat == b.typematicRepeat && a.debounce == b.debounce && a.debounceText == b.debounceText &&
           a.orientation == b.orientation && a.orientationIndex == b.orientationIndex &&
           a.controlPort == b.controlPort && a.controlPortIndex == b.controlPortIndex && a.auxEscape == b.auxEscape &&
           a.auxEscapeText == b.auxEscapeText;
}

bool SameProject(const Project& a, const Project& b) {
    // Of the header, only write and path are compared. fromProjectFile and confinedTo, which are
    // set while reading, play no part.
    return a.images == b.images && a.macroFile == b.macroFile && a.fontList == b.fontList &&
           a.controllerType == b.controllerType && a.port == b.port && a.baud == b.baud &&
           a.header.write == b.header.write && a.header.path == b.header.path && SameExtraSettings(a.extra, b.extra);
}

std::string ProjectPath(const std::string& path, const std::string& folder) {
    if (path.empty()) return path;
    const fs::path file = Absolute(PathFromUtf8(path));
    const fs::path base = Absolute(PathFromUtf8(folder.empty() ? "." : folder));
    // With folder /home/u/proj, /home/u/proj/img/a.bmp gives img/a.bmp. /home/u/x.gif gives
    // ../x.gif and the folder itself gives ".", and both of those are stored absolute. So is an
    // empty result, as when the two paths share no root.
    const fs::path relative = file.lexically_relative(base);
    // Inside the folder: no step out of it.
    if (!relative.empty() && *relative.begin() != ".." && relative != ".") return GenericUtf8FromPath(relative);
    return GenericUtf8FromPath(file);
}

std::string ResolveProjectPath(const std::string& stored, const std::string& folder) {
    if (stored.empty()) return stored;
    const fs::path p = PathFromUtf8(stored);
    // An absolute stored path is only normalised. A relative one is joined to the folder and made
    // absolute, so "../x.bmp" read in /a/b gives /a/x.bmp.
    if (p.is_absolute()) return GenericUtf8FromPath(p.lexically_normal());
    return GenericUtf8FromPath(Absolute(PathFromUtf8(folder.empty() ? "." : folder) / p));
}

bool ProjectToText(const Project& project, const std::string& folder, std::string& text, std::string& error) {
    // Every path, then every free text, is checked before the dump, which would otherwise throw
    // without naming the value. The first bad value found is the one reported.
    std::vector<const std::string*> paths = {&project.macroFile, &project.fontList, &project.header.path};
    for (const std::string& image : project.images) paths.push_back(&image);
    for (const std::string* path : paths) {
        if (!IsUtf8(*path)) {
            error = "The file name \"" + *path + "\" is not UTF-8 text, which a project file cannot hold.";
            return false;
        }
    }
    for (const std::string* value :
         {&project.port, &project.baud, &project.extra.powerOnMacroText, &project.extra.splashText,
          &project.extra.typematicDelay, &project.extra.typematicRepeat, &project.extra.debounceText,
          &project.extra.auxEscapeText}) {
        if (!IsUtf8(*value)) {
            error = "The text \"" + *value + "\" is not UTF-8 text, which a project file cannot hold.";
            return false;
        }
    }
    // dump(2) indents by two spaces, and a final newline ends the file.
    text = WriteProject(project, folder).dump(2) + "\n";
    return true;
}

bool ProjectFromText(const std::string& text, const std::string& folder, Project& project, std::string& error) {
    // 1u << 20 is 1,048,576 bytes, the 1 MiB named in the message.
    if (text.size() > kMaxProjectBytes) {
        error = "it is too large to be a project file (more than 1 MiB)";
        return false;
    }
    if (NestingDepth(text, kMaxProjectDepth) > kMaxProjectDepth) {
        error = "it nests lists and objects more than " + std::to_string(kMaxProjectDepth) +
                " levels deep, which no project file does";
        return false;
    }
    // `project` is assigned only when reading succeeds, so a refused file leaves the caller's
    // project as it was.
    try {
        project = ReadProject(json::parse(text), folder);
        return true;
    } catch (const json::exception& e) {
        // Parser exceptions are reported as damage, with the library's tag cut off.
        error = "it is damaged: " + std::string(WithoutLibraryTag(e.what()));
    } catch (const Refused& r) {
        error = r.why;
    }
    return false;
}

bool SaveProjectFile(const std::string& path, const Project& project, std::string& error) {
    std::string text;
    // Relative paths are made against the folder of the file being written, so saving to another
    // folder rewrites them.
    if (!ProjectToText(project, ProjectFolder(path), text, error)) return false;
    std::string why;
    if (!WriteFileAtomically(path, text, &why)) {
        error = "Cannot save the project \"" + path + "\": " + why;
        return false;
    }
    return true;
}

bool LoadProjectFile(const std::string& path, Project& project, std::string& error) {
    std::vector<uint8_t> bytes;
    const FileRead read = ReadWholeFile(path, kMaxProjectBytes, bytes);
    std::string why;
    // Each read failure becomes a reason. None leaves `why` empty, so the text is then parsed, and
    // the parse may fill `why` in turn.
    switch (read.failure) {
        case ReadFailure::None: break;
        case ReadFailure::TooLarge: why = "it is too large to be a project file (more than 1 MiB)"; break;
        case ReadFailure::Open:
        case ReadFailure::Read: why = read.error; break;
        case ReadFailure::Short: why = "it shrank while it was read"; break;
    }
    if (why.empty() && ProjectFromText(std::string(bytes.begin(), bytes.end()), ProjectFolder(path), project, why))
        return true;
    // The reason comes from the read or from ProjectFromText, as in: Cannot open the project
    // "x.pcproj": it is damaged: ...
    error = "Cannot open the project \"" + path + "\": " + why + ".";
    return false;
}

std::string ProjectDisplayName(const std::string& path) { return Utf8FromPath(PathFromUtf8(path).filename()); }

std::vector<std::string> PushRecentProject(std::vector<std::string> recent, const std::string& opened, size_t limit) {
    // Paths match only as identical strings. With [a, b, c] and b opened the list becomes [b, a,
    // c], and the oldest entries beyond `limit` fall off.
    recent.erase(std::remove(recent.begin(), recent.end(), opened), recent.end());
    recent.insert(recent.begin(), opened);
    if (recent.size() > limit) recent.resize(limit);
    return recent;
}

bool HoldsNoWork(const Project& p) {
    const ExtraSettings& e = p.extra;
    // Unticked extra settings count as no work even when their texts are filled in. The header
    // choice, controller, port and baud are not looked at.
    return p.images.empty() && p.macroFile.empty() && p.fontList.empty() && !e.powerOnMacro && !e.splash &&
           !e.typematic && !e.debounce && !e.orientation && !e.controlPort && !e.auxEscape;
}

std::vector<std::string> ExistingRecentProjects(std::vector<std::string> recent) {
    recent.erase(std::remove_if(recent.begin(), recent.end(),
                                [](const std::string& path) {
                                    std::error_code ec;
                                    // An error from the check counts as missing, and a folder at
                                    // the path is dropped as well.
                                    return !std::filesystem::is_regular_file(PathFromUtf8(path), ec);
                                }),
                 recent.end());
    return recent;
}

}  // namespace panelcast

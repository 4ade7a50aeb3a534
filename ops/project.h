// The project file (.pcproj): the whole working set in one file, so a list
// of images, the macro file, the font list, the connection and every extra
// setting come back together.
//
// The file is JSON text, UTF-8, one object:
//
//   {
//     "format": "panelcast-project",
//     "version": 1,
//     "images": ["images/logo.bmp", "/usr/share/panelcast/button.gif"],
//     "macroFile": "macros.mac",            "" for none
//     "fontList": "fonts/fonts.qfl",        "" for none
//     "controller": "M",                    "KL", "M" or "MPlus"
//     "port": "ttyUSB0",
//     "baud": "460800",
//     "header": {"write": true, "path": ""}, "" path: beside the macro file
//     "extraSettings": {
//       "powerOnMacro": {"ticked": false, "value": ""},
//       "splash":       {"ticked": false, "value": ""},
//       "typematic":    {"ticked": false, "delay": "", "repeat": ""},
//       "debounce":     {"ticked": false, "value": ""},
//       "orientation":  {"ticked": false, "value": "normal"},  "normal", "flipped" or null
//       "controlPort":  {"ticked": false, "value": 0},         0..3 or null
//       "auxEscape":    {"ticked": false, "value": ""}
//     }
//   }
//
// A file inside the project file's folder (at any depth) is stored relative
// to that folder, so the folder can be moved or copied as a whole; a file
// elsewhere is stored as an absolute path. A relative path is read against
// the project file's folder. Keys other than "format" and "version" may be
// left out (their defaults above); unknown keys are ignored. A file of a
// newer version is refused rather than read in part.
#pragma once

#include <string>
#include <vector>

#include "builder/macro_section.h"
#include "core/controller_type.h"
#include "device/store.h"

namespace panelcast {

inline constexpr const char* kProjectFormatName = "panelcast-project";
inline constexpr int kProjectFormatVersion = 1;
inline constexpr const char* kProjectExtension = ".pcproj";

// Everything a project holds. Paths are as the working set holds them
// (absolute once read from a file).
struct Project {
    std::vector<std::string> images;
    std::string macroFile;
    std::string fontList;
    ControllerType controllerType = ControllerType::M;
    std::string port;
    std::string baud;
    MacroHeaderChoice header;
    ExtraSettings extra;
};

// Whether two working sets are the same project: the comparison behind the
// "changed since last saved or opened" mark and question.
bool SameProject(const Project& a, const Project& b);

// Whether a working set holds no work a user would miss: no image, macro
// file, font list or ticked extra setting. The controller type, port and
// baud rate alone make no project, so an untitled set like this is never
// marked changed.
bool HoldsNoWork(const Project& p);
bool SameExtraSettings(const ExtraSettings& a, const ExtraSettings& b);

// How `path` is written into a project file in `folder`: relative when it
// lies inside the folder, absolute otherwise. A relative `path` is taken as
// relative to the current folder. "" stays "".
std::string ProjectPath(const std::string& path, const std::string& folder);
// A path read from a project file in `folder`, made absolute.
std::string ResolveProjectPath(const std::string& stored, const std::string& folder);

// The file's text for a project saved in `folder`. False (with the reason in
// `error`) when a path cannot be written in the format (not UTF-8).
bool ProjectToText(const Project& project, const std::string& folder, std::string& text, std::string& error);
// Reads a project file's text; its relative paths resolve against `folder`.
// False with the reason in `error` when the text is damaged, is no project
// file, or is of a newer version.
bool ProjectFromText(const std::string& text, const std::string& folder, Project& project, std::string& error);

// Writes `project` to `path` with the durable writer. False with the reason.
bool SaveProjectFile(const std::string& path, const Project& project, std::string& error);
// Reads the project file at `path`. False with a message naming the file and
// why it was refused.
bool LoadProjectFile(const std::string& path, Project& project, std::string& error);

// The name a project is shown by: its file name without the folder.
std::string ProjectDisplayName(const std::string& path);

// The recent-projects list: `opened` goes first, an earlier entry of the
// same path is dropped, and at most `limit` stay.
std::vector<std::string> PushRecentProject(std::vector<std::string> recent, const std::string& opened,
                                           size_t limit = 8);

// The recent projects whose files are still there, in their order: a
// project deleted or moved away is offered no more.
std::vector<std::string> ExistingRecentProjects(std::vector<std::string> recent);

}  // namespace panelcast

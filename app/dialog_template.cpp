/*
 * Holds the main dialog's layout as two static tables, one row per control and one per group box,
 * and hands them out read-only. Each control names the box it lies in through one of the shared
 * caption constants, and the group table lists that box under the same constant. Controls() and
 * Groups() return the tables themselves, FindControl looks a row up by ID, and LockGroup filters
 * rows by their locked flag. The tables are built once at static initialisation and never changed,
 * so pointers into them stay valid while the program runs.
 */
#include "app/dialog_template.h"

namespace panelcast::app {
namespace {

using K = ControlKind;

// Group box captions. Each is used twice: as a GroupDef caption in kGroups and as the group field
// of every control inside that box. A control therefore names its box with exactly the text the
// box shows, and changing a constant renames the box and keeps its controls with it.
constexpr const char* kTarget = "Select Target Controller";
constexpr const char* kPortGroup = "Port Settings";
constexpr const char* kBinary = "Binary Image";
// The output side of the controller link: three read-only edits and the progress bar, none of them
// locked.
constexpr const char* kVistel = "Vistel Status";
// The image list's box: the four list buttons, the sort option and the list view, all of them
// locked.
constexpr const char* kBmpList = "BMP List";
constexpr const char* kMacro = "Macro File";
// Shown verbatim as the box title, so a correction here changes the visible caption and the group
// name of both font controls together.
constexpr const char* kFont = "Font List FIle";  // the template's own spelling
// Read-only fields describing the selected image, plus the notes list box and the thumbnail
// picture.
constexpr const char* kInfo = "Selected BMP Information";
// These four boxes lie inside the "Extra Settings" box of kGroups. That box has no constant
// because no control names it, and controls there name the inner box instead. None of the controls
// in these four boxes is locked.
constexpr const char* kPowerOn = "Power On Settings";
constexpr const char* kTouch = "Touch Settings";
constexpr const char* kVideo = "Video Settings";
constexpr const char* kCom = "Com Port Settings";

// id, kind, caption, group, rect, locked, readOnly, disabled
const std::vector<ControlDef> kControls = {
    {IDC_RADIO_KL, K::Radio, "VistelK/L", kTarget, {14, 19, 56, 10}, true, false, false},
    {IDC_RADIO_M, K::Radio, "VistelM", kTarget, {74, 19, 50, 10}, true, false, false},
    {IDC_RADIO_MPLUS, K::Radio, "VistelM Plus", kTarget, {128, 19, 60, 10}, true, false, false},
    {IDC_DETECT, K::Button, "Detect Controller Via Serial Port", kTarget, {192, 16, 110, 14}, true, false, false},
    {IDC_STORE, K::MultiLineButton, "Store in Controller", "", {434, 11, 78, 24}, true, false, false},
    {IDC_EXIT, K::Button, "Exit", "", {466, 44, 46, 14}, false, false, false},

    {IDC_STATIC, K::Label, "Port", kPortGroup, {13, 54, 20, 8}, false, false, false},
    {IDC_PORT, K::DropDown, "", kPortGroup, {35, 52, 52, 13}, true, false, false},
    {IDC_STATIC, K::Label, "Baud", kPortGroup, {13, 72, 20, 8}, false, false, false},
    {IDC_BAUD, K::DropDown, "", kPortGroup, {35, 70, 52, 13}, true, false, false},
    {IDC_CONNECT, K::Button, "Connect", kPortGroup, {13, 90, 74, 14}, true, false, false},

    {IDC_SAVE_BIN, K::MultiLineButton, "Save to .bin file", kBinary, {107, 52, 86, 14}, true, false, false},
    {IDC_LOAD_BIN, K::Button, "Load from .bin file", kBinary, {107, 69, 86, 14}, true, false, false},
    {IDC_CRC_LABEL, K::Label, "CRC Value", kBinary, {107, 91, 36, 8}, false, false, false},
    {IDC_CRC_VALUE, K::Edit, "", kBinary, {145, 89, 48, 13}, true, false, false},

    {IDC_STATIC, K::Label, "Status", kVistel, {212, 54, 30, 8}, false, false, false},
    {IDC_STATUS, K::Edit, "", kVistel, {244, 52, 207, 13}, false, true, false},
    {IDC_STATIC, K::Label, "Downloadable size", kVistel, {212, 71, 66, 8}, false, false, false},
    {IDC_DOWNLOADABLE_SIZE, K::Edit, "", kVistel, {280, 69, 50, 13}, false, true, false},
    {IDC_STATIC, K::Label, "Max SD file size", kVistel, {336, 71, 58, 8}, false, false, false},
    {IDC_MAX_FILE_SIZE, K::Edit, "", kVistel, {396, 69, 55, 13}, false, true, false},
    {IDC_PROGRESS, K::Progress, "", kVistel, {212, 89, 239, 11}, false, false, false},

    {IDC_ADD_BMP, K::Button, "Add BMP", kBmpList, {13, 125, 58, 14}, true, false, false},
    {IDC_REMOVE_BMP, K::Button, "Remove BMP", kBmpList, {75, 125, 58, 14}, true, false, false},
    {IDC_LOAD_BMP_LIST, K::Button, "Load BMP List", kBmpList, {137, 125, 60, 14}, true, false, false},
    {IDC_SAVE_BMP_LIST, K::Button, "Save BMP List", kBmpList, {201, 125, 59, 14}, true, false, false},
    {IDC_SORT, K::Check, "Sort files when added or loaded", kBmpList, {13, 143, 160, 10}, true, false, false},
    {IDC_IMAGE_LIST, K::ListView, "", kBmpList, {13, 157, 247, 196}, true, false, false},

    {IDC_ADD_MACRO, K::Button, "Add Macro File", kMacro, {278, 128, 64, 14}, true, false, false},
    {IDC_MACRO_FILE, K::RightEdit, "", kMacro, {346, 129, 170, 13}, true, false, false},
    {IDC_ADD_FONT_LIST, K::Button, "Add Font List", kFont, {278, 165, 64, 14}, true, false, false},
    {IDC_FONT_LIST_FILE, K::Edit, "", kFont, {346, 166, 170, 13}, true, false, false},

    {IDC_STATIC, K::Label, "Image", kInfo, {278, 198, 52, 8}, false, false, false},
    {IDC_INFO_IMAGE, K::Edit, "", kInfo, {332, 196, 184, 13}, false, true, false},
    {IDC_STATIC, K::Label, "Size", kInfo, {278, 214, 52, 8}, false, false, false},
    {IDC_INFO_SIZE, K::Edit, "", kInfo, {332, 212, 60, 13}, false, true, false},
    {IDC_STATIC, K::Label, "Colors", kInfo, {398, 214, 52, 8}, false, false, false},
    {IDC_INFO_COLORS, K::Edit, "", kInfo, {452, 212, 64, 13}, false, true, false},
    {IDC_STATIC, K::Label, "Bits per Pixel", kInfo, {278, 230, 52, 8}, false, false, false},
    {IDC_INFO_BITS, K::Edit, "", kInfo, {332, 228, 60, 13}, false, true, false},
    {IDC_STATIC, K::Label, "Bytes per Line", kInfo, {398, 230, 52, 8}, false, false, false},
    {IDC_INFO_BYTES_PER_LINE, K::Edit, "", kInfo, {452, 228, 64, 13}, false, true, false},
    {IDC_STATIC, K::Label, "Total bytes", kInfo, {278, 246, 52, 8}, false, false, false},
    {IDC_INFO_TOTAL_BYTES, K::Edit, "", kInfo, {332, 244, 60, 13}, false, true, false},
    {IDC_STATIC, K::Label, "Compressed", kInfo, {398, 246, 52, 8}, false, false, false},
    {IDC_INFO_COMPRESSED, K::Edit, "", kInfo, {452, 244, 64, 13}, false, true, false},
    {IDC_STATIC, K::Label, "Notes", kInfo, {278, 262, 40, 8}, false, false, false},
    {IDC_NOTES, K::ListBox, "", kInfo, {278, 272, 182, 82}, true, false, false},
    {IDC_THUMBNAIL, K::Picture, "", kInfo, {464, 272, 52, 82}, false, false, false},

    {IDC_POWER_ON_MACRO, K::Check, "Power On Macro enable", kPowerOn, {22, 386, 104, 10}, false, false, false},
    {IDC_STATIC, K::Label, "ID or Name", kPowerOn, {130, 387, 54, 8}, false, false, false},
    {IDC_POWER_ON_MACRO_TEXT, K::Edit, "", kPowerOn, {186, 385, 74, 13}, false, false, false},
    {IDC_SPLASH, K::Check, "Set Splash Screen", kPowerOn, {22, 404, 104, 10}, false, false, false},
    {IDC_STATIC, K::Label, "Bitmap number", kPowerOn, {130, 405, 54, 8}, false, false, false},
    {IDC_SPLASH_TEXT, K::Edit, "", kPowerOn, {186, 403, 74, 13}, false, false, false},

    {IDC_TYPEMATIC, K::Check, "Set Typematic Parameters", kTouch, {22, 435, 110, 10}, false, false, false},
    {IDC_STATIC, K::Label, "Delay", kTouch, {30, 453, 24, 8}, false, false, false},
    {IDC_TYPEMATIC_DELAY, K::Edit, "", kTouch, {56, 451, 40, 13}, false, false, false},
    {IDC_STATIC, K::Label, "Repeat (x10mS)", kTouch, {104, 453, 58, 8}, false, false, false},
    {IDC_TYPEMATIC_REPEAT, K::Edit, "", kTouch, {164, 451, 40, 13}, false, false, false},
    {IDC_DEBOUNCE, K::Check, "Set Touch Debounce Time", kTouch, {22, 471, 104, 10}, false, false, false},
    {IDC_STATIC, K::Label, "Delay (mS)", kTouch, {130, 472, 54, 8}, false, false, false},
    {IDC_DEBOUNCE_TEXT, K::Edit, "", kTouch, {186, 470, 74, 13}, false, false, false},

    {IDC_ORIENTATION_CHECK, K::Check, "Select Orientation", kVideo, {280, 386, 96, 10}, false, false, false},
    {IDC_ORIENTATION, K::DropDown, "", kVideo, {380, 384, 60, 13}, false, false, false},
    {IDC_VIDEO_COMPRESSION, K::Check, "Enable Bitmap Compression", kVideo, {280, 401, 120, 10}, false, false, true},
    {IDC_CUSTOM_PALETTE, K::Check, "Custom Palette", kVideo, {280, 414, 120, 10}, false, false, true},
    {IDC_HIGH_COLOR, K::Check, "Enable High Color", kVideo, {280, 427, 120, 10}, false, false, true},

    {IDC_CONTROL_PORT_CHECK, K::Check, "Set Control (Main) Port", kCom, {280, 455, 104, 10}, false, false, false},
    {IDC_CONTROL_PORT, K::DropDown, "", kCom, {388, 453, 60, 13}, false, false, false},
    {IDC_AUX_ESCAPE, K::Check, "Set Aux Port Escape Value", kCom, {280, 473, 104, 10}, false, false, false},
    {IDC_STATIC, K::Label, "ASCII Hex Value", kCom, {388, 474, 60, 8}, false, false, false},
    {IDC_AUX_ESCAPE_TEXT, K::Edit, "", kCom, {450, 472, 58, 13}, false, false, false},
};

// clang-format off
const std::vector<GroupDef> kGroups = {
    {kTarget, {7, 7, 299, 29}},
    {kPortGroup, {7, 41, 86, 71}},
    {kBinary, {101, 41, 98, 70}},
    {kVistel, {206, 41, 251, 70}},
    {kBmpList, {7, 113, 259, 246}},
    {kMacro, {272, 117, 250, 30}},
    {kFont, {272, 154, 250, 30}},
    {kInfo, {272, 184, 250, 176}},
    {"Extra Settings", {7, 361, 515, 137}},
    {kPowerOn, {16, 373, 250, 50}},
    {kTouch, {16, 423, 250, 66}},
    {kVideo, {272, 373, 242, 68}},
    {kCom, {272, 443, 242, 47}},
};
// clang-format on

}  // namespace

// Both return references to the static tables, not copies. A loop over Controls() therefore sees
// rows in the order they are written in kControls, and a new row appears at the position where it
// is inserted there.
const std::vector<ControlDef>& Controls() { return kControls; }
const std::vector<GroupDef>& Groups() { return kGroups; }

// Linear search in table order, returning the first row whose id matches, or nullptr when none
// does. IDC_STATIC (-1) is shared by every unnamed label, so FindControl(IDC_STATIC) yields only
// the first of them, the "Port" label. Every other ID appears in exactly one row, so its match is
// unique.
const ControlDef* FindControl(int id) {
    for (const auto& c : kControls)
        if (c.id == id) return &c;
    return nullptr;
}

// Builds a fresh vector on each call, keeping table order. No label is locked, so IDC_STATIC never
// appears, and neither do Exit, the output fields or the extra settings. From the table this gives
// 22 IDs, from IDC_RADIO_KL through IDC_NOTES. None of the three rows marked disabled is among
// them.
std::vector<int> LockGroup() {
    std::vector<int> ids;
    for (const auto& c : kControls)
        if (c.locked) ids.push_back(c.id);
    return ids;
}

}  // namespace panelcast::app

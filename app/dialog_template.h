// The main dialog's template: every control with its ID, kind, caption,
// group box and rectangle in dialog units, and the group boxes. The dialog is
// built from this one table; dialog units become pixels with the dialog
// font (x: average character width / 4, y: line height / 8).
#pragma once

#include <string>
#include <vector>

namespace panelcast::app {

// Control IDs.
enum ControlId : int {
    IDC_PORT = 1003,
    IDC_BAUD = 1004,
    IDC_ORIENTATION = 1005,
    IDC_CONTROL_PORT = 1006,
    IDC_ADD_BMP = 1007,
    IDC_REMOVE_BMP = 1008,
    IDC_LOAD_BMP_LIST = 1009,
    IDC_SAVE_BMP_LIST = 1010,
    IDC_STATUS = 1015,
    IDC_DOWNLOADABLE_SIZE = 1016,
    IDC_IMAGE_LIST = 1018,
    IDC_INFO_IMAGE = 1019,
    IDC_INFO_SIZE = 1020,
    IDC_INFO_BITS = 1021,
    IDC_INFO_BYTES_PER_LINE = 1022,
    IDC_INFO_TOTAL_BYTES = 1023,
    IDC_INFO_COLORS = 1024,
    IDC_STORE = 1026,
    IDC_INFO_COMPRESSED = 1027,
    IDC_NOTES = 1028,
    IDC_SORT = 1029,
    IDC_RADIO_M = 1032,
    IDC_RADIO_MPLUS = 1033,
    IDC_SAVE_BIN = 1035,
    IDC_ADD_MACRO = 1036,
    IDC_MACRO_FILE = 1037,
    IDC_CONNECT = 1038,
    IDC_EXIT = 1039,
    IDC_MAX_FILE_SIZE = 1040,
    IDC_LOAD_BIN = 1041,
    IDC_ADD_FONT_LIST = 1042,
    IDC_DETECT = 1043,
    IDC_FONT_LIST_FILE = 1044,
    IDC_CRC_LABEL = 1046,
    IDC_CRC_VALUE = 1047,
    IDC_RADIO_KL = 1051,
    IDC_POWER_ON_MACRO = 1052,
    IDC_TYPEMATIC = 1053,
    IDC_VIDEO_COMPRESSION = 1054,
    IDC_SPLASH = 1055,
    IDC_CONTROL_PORT_CHECK = 1056,
    IDC_CUSTOM_PALETTE = 1057,
    IDC_AUX_ESCAPE = 1058,
    IDC_DEBOUNCE = 1059,
    IDC_HIGH_COLOR = 1060,
    IDC_ORIENTATION_CHECK = 1061,
    IDC_POWER_ON_MACRO_TEXT = 1066,
    IDC_SPLASH_TEXT = 1067,
    IDC_TYPEMATIC_DELAY = 1068,
    IDC_TYPEMATIC_REPEAT = 1069,
    IDC_DEBOUNCE_TEXT = 1070,
    IDC_AUX_ESCAPE_TEXT = 1071,
    IDC_PROGRESS = 1090,   // the store's progress bar
    IDC_THUMBNAIL = 1091,  // the selected image as the controller will show it
    IDC_STATIC = -1,       // labels nothing refers to
};

enum class ControlKind {
    Button,
    MultiLineButton,
    Radio,
    Check,
    DropDown,
    Edit,
    RightEdit,
    ListView,
    ListBox,
    Label,
    Progress,
    Picture
};

struct Rect {
    int x, y, w, h;
};

struct ControlDef {
    int id;
    ControlKind kind;
    const char* caption;  // the caption, or the text of a label
    const char* group;    // the group box it lies in; "" for none
    Rect rect;            // dialog units
    bool locked;          // switched by EnableControls
    bool readOnly;        // an output field
    bool disabled;        // disabled in the template and never enabled
};

struct GroupDef {
    const char* caption;
    Rect rect;
};

inline constexpr const char* kDialogCaption = "Panelcast V2.6.2 (Alpha) for Vistelx / WrenPlus";
inline constexpr Rect kDialogSize{0, 0, 529, 504};

const std::vector<ControlDef>& Controls();
const std::vector<GroupDef>& Groups();
const ControlDef* FindControl(int id);

// The controls EnableControls switches, in the template's order.
std::vector<int> LockGroup();

}  // namespace panelcast::app

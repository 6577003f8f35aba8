#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Kinds of control a dialog template can hold.
enum class ControlKind {
    Text,          // left-aligned static text
    GroupBox,      // frame with a title
    PushButton,    // plain push button
    DefPushButton, // default push button
    CheckBox,      // automatic check box
    Edit,          // single-line edit with a border
    ComboBox,      // editable drop-down combo box
    ListBox,       // list box
    TreeView,      // tree view
    IpAddress,     // four-octet address field
    Icon,          // icon from a resource; the text names the resource
};

// Style bits of controls and dialogs. Only the ones that change what the user sees
// or how the keyboard moves are honoured; the rest are kept as documentation.
namespace style {
enum : std::uint32_t {
    TabStop = 1u << 0,
    Group = 1u << 1,
    Disabled = 1u << 2,
    Border = 1u << 3,
    VScroll = 1u << 4,
    HScroll = 1u << 5,
    Password = 1u << 6,    // edit shows one mask character per character
    ReadOnly = 1u << 7,    // edit
    AutoHScroll = 1u << 8, // edit
    Sort = 1u << 9,        // list box: lines sorted without regard to case
    Notify = 1u << 10,     // list box: selection notifications
    NoIntegralHeight = 1u << 11,
    HasButtons = 1u << 12, // tree view
    HasLines = 1u << 13,
    LinesAtRoot = 1u << 14,
    ShowSelAlways = 1u << 15,

    // Dialog styles.
    Caption = 1u << 20,
    SysMenu = 1u << 21,
    ModalFrame = 1u << 22,
    MinimizeBox = 1u << 23,
    Visible = 1u << 24,
    AppWindow = 1u << 25,
};
} // namespace style

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text; // for ControlKind::Icon: the Qt resource path of the image
    int x, y, cx, cy; // dialog units
    std::uint32_t styles;
    bool visible;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int x, y, cx, cy;     // dialog units; cx x cy is the client area
    const char* fontName; // kept for reference; the desktop's UI font is used instead
    int pointSize;
    std::uint32_t styles;
    std::vector<ControlTemplate> controls; // template order is the tab order
};

} // namespace platform

// Show commands and dialog results, with the values the dialog platform gives them.
#ifndef SW_HIDE
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
#endif
#ifndef IDOK
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
#endif

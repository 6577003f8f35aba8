/*
 * Registers the compiled-in Qt resources once, and builds the finder's two dialog layouts and its
 * small string table. Each template is a function-local static, so every call returns the same
 * object and the reference stays valid for the program's whole run.
 */
#include "torvikresources.h"

// Kept outside namespace lumvard because Q_INIT_RESOURCE declares the resource's init function by
// name, and that declaration must be the global one to link.
static void InitLumvardResources() {
    Q_INIT_RESOURCE(lumvard);
}

namespace lumvard {

void LoadResources() {
    // The static's initializer runs on the first call only, so repeated calls register the
    // resources once; the comma operator yields true after the call has run.
    static const bool loaded = (InitLumvardResources(), true);
    (void)loaded;
}

using platform::ControlKind;
namespace st = platform::style;

namespace {
// Style bits shared by the template rows: grouped static texts, bordered edits that scroll
// sideways, and tab-stop buttons.
constexpr std::uint32_t TEXT = st::Group;
constexpr std::uint32_t EDIT = st::Border | st::AutoHScroll | st::TabStop;
constexpr std::uint32_t BUTTON = st::TabStop;
constexpr bool SHOWN = true;
constexpr bool HIDDEN = false;
} // namespace

const platform::DialogTemplate& TorvikDialogTemplate() {
    // Each control row gives id, kind, text, x, y, width, height, style and whether it shows at
    // start. -1 is used for the frame, which has no id of its own. The SSID and WEP label/field
    // pairs start hidden.
    static const platform::DialogTemplate tpl{
        IDD_TORVIK_DIALOG,
        "Lumvard Ver " LUMVARD_VERSION,
        0,
        0,
        392,
        278,
        "MS Sans Serif",
        8,
        st::Caption | st::SysMenu | st::ModalFrame | st::Visible | st::AppWindow,
        {
            {-1, ControlKind::GroupBox, "Select a Unit", 7, 7, 378, 247, 0, SHOWN},
            {IDC_SEARCH_AGAIN, ControlKind::PushButton, "&Search Again", 162, 236, 65, 14, BUTTON,
             SHOWN},
            {IDC_LAUNCH_WEBPAGE, ControlKind::PushButton, "Launch Webpage", 7, 260, 70, 14, BUTTON,
             SHOWN},
            {IDC_PING_DEVICE, ControlKind::PushButton, "Ping Device", 163, 260, 64, 14, BUTTON,
             SHOWN},
            {IDCANCEL, ControlKind::PushButton, "&Exit", 318, 260, 66, 14, BUTTON, SHOWN},
            // The WiFi fields use the free room of the button row, each label left of its field.
            {IDC_SSID_LABEL, ControlKind::Text, "SSID", 81, 263, 18, 8, TEXT, HIDDEN},
            {IDC_SSID, ControlKind::Edit, "", 99, 260, 60, 14, EDIT, HIDDEN},
            {IDC_WEP_LABEL, ControlKind::Text, "WEP:", 231, 263, 20, 8, TEXT, HIDDEN},
            {IDC_WEP, ControlKind::Edit, "", 251, 260, 63, 14, EDIT | st::Password, HIDDEN},
        }};
    return tpl;
}

const platform::DialogTemplate& AboutDialogTemplate() {
    // The icon row's text is a resource path, so its image comes from the resources LoadResources
    // registers.
    static const platform::DialogTemplate tpl{
        IDD_ABOUTBOX,
        "About Torvik",
        0,
        0,
        217,
        55,
        "MS Sans Serif",
        8,
        st::Caption | st::SysMenu | st::ModalFrame,
        {
            {-1, ControlKind::Icon, ICON_MAINFRAME_PATH, 11, 17, 20, 20, 0, SHOWN},
            // The version is filled in from the build (CAboutDlg).
            {IDC_ABOUT_NAME, ControlKind::Text, "Lumvard", 40, 10, 130, 8, TEXT, SHOWN},
            {IDC_ABOUT_WHAT, ControlKind::Text,
             "Finds the network units on the local network and shows their settings.", 40, 22,
             132, 24, TEXT, SHOWN},
            {IDOK, ControlKind::DefPushButton, "OK", 178, 7, 32, 14, BUTTON, SHOWN},
        }};
    return tpl;
}

QString LoadResourceString(int id) {
    switch (id) {
    case IDS_ABOUTBOX:
        return QStringLiteral("&About Torvik...");
    case IDP_SOCKETS_INIT_FAILED:
        return QStringLiteral("Windows sockets initialization failed.");
    default:
        return {};
    }
}

} // namespace lumvard

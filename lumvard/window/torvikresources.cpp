#include "torvikresources.h"

static void InitLumvardResources() {
    Q_INIT_RESOURCE(lumvard);
}

namespace lumvard {

void LoadResources() {
    static const bool loaded = (InitLumvardResources(), true);
    (void)loaded;
}

using platform::ControlKind;
namespace st = platform::style;

namespace {
constexpr std::uint32_t TEXT = st::Group;
constexpr std::uint32_t EDIT = st::Border | st::AutoHScroll | st::TabStop;
constexpr std::uint32_t COMBO = st::VScroll | st::TabStop;
constexpr std::uint32_t BUTTON = st::TabStop;
constexpr std::uint32_t IPCTL = st::TabStop;
constexpr std::uint32_t TREE = st::Border | st::HScroll | st::TabStop | st::HasButtons |
                               st::HasLines | st::LinesAtRoot | st::ShowSelAlways;
constexpr bool SHOWN = true;
constexpr bool HIDDEN = false;
} // namespace

const platform::DialogTemplate& TorvikDialogTemplate() {
    static const platform::DialogTemplate tpl{
        IDD_TORVIK_DIALOG,
        "Lumvard Ver " LUMVARD_VERSION,
        0,
        0,
        392,
        287,
        "MS Sans Serif",
        8,
        st::Caption | st::SysMenu | st::ModalFrame | st::Visible | st::AppWindow,
        {
            {-1, ControlKind::GroupBox, "ULX Settings", 212, 266, 150, 10, 0, HIDDEN},
            {IDC_IP_ADDRESS, ControlKind::IpAddress, "", 123, 265, 6, 13, 0, HIDDEN},
            {-1, ControlKind::Text, "Mask", 242, 267, 18, 8, TEXT, HIDDEN},
            {IDC_IP_MASK, ControlKind::IpAddress, "", 296, 266, 6, 13, IPCTL, HIDDEN},
            {-1, ControlKind::Text, "GateWay", 176, 269, 31, 8, TEXT, HIDDEN},
            {IDC_IP_GATEWAY, ControlKind::IpAddress, "", 326, 266, 6, 13, IPCTL, HIDDEN},
            {-1, ControlKind::Text, "DNS ", 329, 267, 18, 8, TEXT, HIDDEN},
            {IDC_IP_DNS, ControlKind::IpAddress, "", 296, 264, 6, 13, IPCTL, HIDDEN},
            {-1, ControlKind::Text, "Baudrate", 225, 267, 30, 8, TEXT, HIDDEN},
            {IDC_BAUDRATE, ControlKind::ComboBox, "", 230, 266, 16, 50, COMBO, HIDDEN},
            {IDC_LAUNCH_TELNET, ControlKind::PushButton, "Launch Telnet", 85, 260, 69, 14, BUTTON,
             HIDDEN},
            {-1, ControlKind::GroupBox, "Select a Unit", 7, 7, 378, 247, 0, SHOWN},
            {IDC_SEARCH_AGAIN, ControlKind::PushButton, "&Search Again", 162, 236, 65, 14, BUTTON,
             SHOWN},
            {IDC_PING_DEVICE, ControlKind::PushButton, "Ping Device", 163, 260, 64, 14, BUTTON,
             HIDDEN},
            {IDCANCEL, ControlKind::PushButton, "&Exit", 318, 260, 66, 14, BUTTON, SHOWN},
            {IDC_ADVANCED_GROUP, ControlKind::GroupBox, "Advanced Settings.", 7, 265, 378, 9, 0,
             HIDDEN},
            {-1, ControlKind::Text, "TFTP Server", 306, 268, 42, 8, TEXT, HIDDEN},
            {IDC_IP_TFTP_SERVER, ControlKind::IpAddress, "", 161, 264, 95, 13, IPCTL, HIDDEN},
            {IDC_BASIC, ControlKind::PushButton, "Basic <<", 164, 265, 58, 16, BUTTON, HIDDEN},
            {-1, ControlKind::Text, "TFTP File", 246, 267, 32, 8, TEXT, HIDDEN},
            {IDC_TFTP_FILE, ControlKind::Edit, "", 20, 265, 318, 15, EDIT, HIDDEN},
            {-1, ControlKind::Text, "Trap Mode", 225, 269, 36, 8, TEXT, HIDDEN},
            {IDC_TRAP_MODE, ControlKind::ComboBox, "", 135, 266, 98, 50, COMBO, HIDDEN},
            {-1, ControlKind::Text, "Boot Delay", 257, 267, 38, 11, TEXT, HIDDEN},
            {IDC_BOOT_DELAY, ControlKind::Edit, "", 341, 265, 30, 13, EDIT, HIDDEN},
            {-1, ControlKind::Text, "Seconds", 229, 269, 29, 8, TEXT, HIDDEN},
            {IDC_BOOT_TO_APP, ControlKind::CheckBox, "Boot to application", 223, 266, 80, 12,
             BUTTON, HIDDEN},
            {-1, ControlKind::Text, "Monitor Port", 261, 268, 39, 8, TEXT, HIDDEN},
            {IDC_MONITOR_PORT, ControlKind::ComboBox, "", 292, 266, 50, 50, COMBO, HIDDEN},
            {-1, ControlKind::Text, "This setting only applies to some device types.", 62, 266, 201,
             8, TEXT, HIDDEN},
            {-1, ControlKind::Text, "IP", 335, 268, 8, 8, TEXT, HIDDEN},
            {IDC_LAUNCH_WEBPAGE, ControlKind::PushButton, "Launch Webpage", 7, 260, 70, 14, BUTTON,
             SHOWN},
            {IDC_BOOT_QUIETLY, ControlKind::CheckBox, "Boot Quietly", 324, 266, 54, 12, BUTTON,
             HIDDEN},
            {IDC_UNIT_TREE, ControlKind::TreeView, "", 11, 17, 372, 214, TREE, SHOWN},
            {IDC_HELP_BUTTON, ControlKind::PushButton, "Help", 236, 265, 61, 14, BUTTON, HIDDEN},
            // The WiFi fields use the free room of the button row, each label left of its field.
            {IDC_SSID_LABEL, ControlKind::Text, "SSID", 81, 263, 18, 8, TEXT, HIDDEN},
            {IDC_SSID, ControlKind::Edit, "", 99, 260, 60, 14, EDIT, HIDDEN},
            {IDC_WEP_LABEL, ControlKind::Text, "WEP:", 231, 263, 20, 8, TEXT, HIDDEN},
            {IDC_WEP, ControlKind::Edit, "", 251, 260, 63, 14, EDIT | st::Password, HIDDEN},
            {-1, ControlKind::Text, "GateWay", 268, 268, 31, 8, TEXT, HIDDEN},
            {-1, ControlKind::Text, "Baudrate", 204, 267, 29, 8, TEXT, HIDDEN},
            {IDC_ADVANCED_GROUP2, ControlKind::GroupBox, "Advanced Settings.", 7, 266, 378, 9, 0,
             HIDDEN},
            {IDC_IP_1044, ControlKind::IpAddress, "", 219, 265, 95, 13, IPCTL, HIDDEN},
            {IDC_EDIT_1014, ControlKind::Edit, "", 54, 264, 318, 15, EDIT, HIDDEN},
            {IDC_EDIT_1015, ControlKind::Edit, "", 330, 267, 30, 13, EDIT, HIDDEN},
        }};
    return tpl;
}

const platform::DialogTemplate& AboutDialogTemplate() {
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

std::vector<platform::CDialog::InitData> TorvikDialogInitData() {
    return {
        {IDC_BAUDRATE,
         {"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}},
        {IDC_TRAP_MODE, {"Reboot", "Halt", "Quiet Reboot"}},
        {IDC_MONITOR_PORT, {"Uart 0", "Uart 1"}},
    };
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

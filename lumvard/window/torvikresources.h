#pragma once

#include "platform/dialog.h"
#include "platform/dialogtemplate.h"

#include <QString>
#include <vector>

namespace lumvard {

// Resource numbers of the finder.
enum : int {
    IDD_ABOUTBOX = 100,
    IDS_ABOUTBOX = 101,
    IDD_TORVIK_DIALOG = 102,
    IDP_SOCKETS_INIT_FAILED = 103,
    IDR_MAINFRAME = 128,
    IDB_STATE_IMAGES = 133,

    IDC_BAUDRATE = 1001,
    IDC_LAUNCH_TELNET = 1000,
    IDC_SEARCH_AGAIN = 1003,
    IDC_TRAP_MODE = 1005,
    IDC_PING_DEVICE = 1006,
    IDC_ADVANCED_GROUP = 1007,
    IDC_ADVANCED_GROUP2 = 1008,
    IDC_TFTP_FILE = 1009,
    IDC_BOOT_DELAY = 1010,
    IDC_BOOT_TO_APP = 1011,
    IDC_MONITOR_PORT = 1012,
    IDC_BASIC = 1013,
    IDC_EDIT_1014 = 1014,
    IDC_EDIT_1015 = 1015,
    IDC_IP_ADDRESS = 1037,
    IDC_IP_MASK = 1038,
    IDC_IP_GATEWAY = 1039,
    IDC_IP_DNS = 1040,
    IDC_IP_TFTP_SERVER = 1041,
    IDC_LAUNCH_WEBPAGE = 1042,
    IDC_BOOT_QUIETLY = 1043,
    IDC_IP_1044 = 1044,
    IDC_UNIT_TREE = 1045,
    IDC_HELP_BUTTON = 1046,
    IDC_ABOUT_NAME = 1052,
    IDC_ABOUT_WHAT = 1053,
    IDC_SSID = 1048,
    IDC_WEP = 1049,
    IDC_SSID_LABEL = 1050,
    IDC_WEP_LABEL = 1051,
};

// The About box's system-menu command; ids 16 to 31 all open the box.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

const platform::DialogTemplate& TorvikDialogTemplate();
const platform::DialogTemplate& AboutDialogTemplate();
// The list entries of combo boxes 1001, 1005 and 1012.
std::vector<platform::CDialog::InitData> TorvikDialogInitData();

// The string table; an unknown number gives the empty text.
QString LoadResourceString(int id);

// Registers the icon and bitmap resources (the library is static, so nothing else does).
void LoadResources();

// Qt resource paths of icon 128 and bitmap 133.
inline const char* const ICON_MAINFRAME_PATH = ":/lumvard/icon128.png";
inline const char* const STATE_IMAGES_PATH = ":/lumvard/bitmap133.png";

} // namespace lumvard

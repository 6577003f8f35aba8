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

    IDC_SEARCH_AGAIN = 1003,
    IDC_PING_DEVICE = 1006,
    IDC_LAUNCH_WEBPAGE = 1042,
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
// Where the tree of units goes in the finder's window, in dialog units.
inline constexpr int UNIT_TREE_RECT[4] = {11, 17, 372, 214};
const platform::DialogTemplate& AboutDialogTemplate();

// The string table; an unknown number gives the empty text.
QString LoadResourceString(int id);

// Registers the icon and bitmap resources (the library is static, so nothing else does).
void LoadResources();

// Qt resource paths of icon 128 and bitmap 133.
inline const char* const ICON_MAINFRAME_PATH = ":/lumvard/icon128.png";
inline const char* const STATE_IMAGES_PATH = ":/lumvard/bitmap133.png";

} // namespace lumvard

#pragma once

// The server's resources: dialog templates, strings and the icon, by number.

#include "platform/dialogtemplate.h"

namespace halvex {

enum : int {
    IDD_ABOUTBOX = 100,
    IDD_HALVEX_DIALOG = 102,
    IDR_MAINFRAME = 128,

    IDC_DIR_LIST = 1000,
    IDC_ADD_DIR = 1001,
    IDC_REMOVE_DIR = 1002,
    IDC_WRITE_DIR = 1003,
    IDC_ENABLE_WRITE = 1004,
    IDC_STATUS = 1006,
    IDC_ABOUT = 1010,
    IDC_RUN_MINIMIZED = 1011,
    IDC_NEGOTIATE_OPTIONS = 1012,
    IDC_MOVE_UP = 1013,
    IDC_MOVE_DOWN = 1014,

    IDM_ABOUTBOX = 0x0010,
};

inline constexpr const char* IDS_ABOUTBOX = "&About Halvex..."; // 101
inline constexpr const char* IDS_SOCKETS_INIT_FAILED =
    "Windows sockets initialization failed."; // 103
inline constexpr const char* ICON_RESOURCE = ":/halvex/icon128.png";

const platform::DialogTemplate& MainDialogTemplate();
const platform::DialogTemplate& AboutDialogTemplate();

// Makes the resources of this static library reachable; idempotent.
void InitResources();

} // namespace halvex

/*
 * Holds the window's resources: the main and About dialog layouts, each built once as a
 * function-local static and returned by reference so every caller shares it, and the one-time
 * registration of the Qt resource collection that carries the icon.
 */
#include "halvexres.h"

#include <QtGlobal>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper stays at file scope and
// InitResources reaches it from within halvex.
static void InitHalvexResources() {
    Q_INIT_RESOURCE(halvex);
}

namespace halvex {

using platform::ControlKind;
using platform::DialogTemplate;
namespace st = platform::style;

// The order of the control entries is the tab order, so new controls are appended at the end
// rather than placed next to their neighbours on screen; -1 marks labels that have no identifier
// of their own.
const DialogTemplate& MainDialogTemplate() {
    static const DialogTemplate tpl{
        IDD_HALVEX_DIALOG,
        "Halvex server",
        0,
        0,
        237,
        141,
        "MS Sans Serif",
        8,
        st::Visible | st::Caption | st::SysMenu | st::MinimizeBox | st::ModalFrame | st::AppWindow,
        {
            // The labels stand where their fields begin.
            {-1, ControlKind::Text, "Search Directories:", 15, 5, 61, 8, st::Group, true},
            // Not sorted: the lines stand in the order requests search the folders.
            {IDC_DIR_LIST, ControlKind::ListBox, nullptr, 15, 15, 110, 40,
             st::Notify | st::Border | st::VScroll | st::NoIntegralHeight | st::TabStop, true},
            {IDC_ADD_DIR, ControlKind::PushButton, "<< ADD", 180, 15, 50, 14, st::TabStop, true},
            {IDC_REMOVE_DIR, ControlKind::PushButton, ">>Remove", 180, 40, 50, 14, st::TabStop,
             true},
            {-1, ControlKind::Text, "Write Directory:", 15, 60, 50, 8, st::Group, true},
            {IDC_WRITE_DIR, ControlKind::Edit, nullptr, 15, 70, 155, 14,
             st::ReadOnly | st::AutoHScroll | st::Border | st::TabStop, true},
            {IDC_ENABLE_WRITE, ControlKind::CheckBox, "Enable Writes", 15, 90, 60, 10, st::TabStop,
             true},
            {IDC_RUN_MINIMIZED, ControlKind::CheckBox, "Start Minimized", 100, 90, 63, 10,
             st::TabStop, true},
            {-1, ControlKind::Text, "Status", 15, 110, 21, 8, st::Group, true},
            {IDC_STATUS, ControlKind::Edit, nullptr, 15, 120, 155, 14,
             st::ReadOnly | st::AutoHScroll | st::Border | st::TabStop, true},
            {IDC_ABOUT, ControlKind::PushButton, "About", 180, 100, 50, 14, st::TabStop, true},
            {IDOK, ControlKind::PushButton, "Exit", 180, 120, 50, 14, st::TabStop, true},
            // Last, so that the tab order of the controls before it stays as it was.
            {IDC_NEGOTIATE_OPTIONS, ControlKind::CheckBox, "Negotiate options", 15, 100, 75, 10,
             st::TabStop, true},
            // The window puts these after ">>Remove" in the tab order.
            {IDC_MOVE_UP, ControlKind::PushButton, "Move &up", 130, 15, 40, 14, st::TabStop, true},
            {IDC_MOVE_DOWN, ControlKind::PushButton, "Move &down", 130, 40, 40, 14, st::TabStop,
             true},
        },
    };
    return tpl;
}

// The label is joined to HALVEX_VERSION at compile time by literal concatenation, so that macro
// must expand to a string literal; the icon entry names a resource path that resolves only after
// InitResources has run.
const DialogTemplate& AboutDialogTemplate() {
    static const DialogTemplate tpl{
        IDD_ABOUTBOX,
        "About Halvex",
        0,
        0,
        232,
        81,
        "MS Sans Serif",
        8,
        st::Caption | st::SysMenu | st::ModalFrame,
        {
            {-1, ControlKind::Text, "Halvex TFTP Server Version " HALVEX_VERSION, 50, 25, 140, 8,
             st::Group, true},
            {IDOK, ControlKind::DefPushButton, "OK", 195, 60, 32, 14, st::Group | st::TabStop,
             true},
            {-1, ControlKind::Icon, ICON_RESOURCE, 17, 20, 20, 20, 0, true},
        },
    };
    return tpl;
}

void InitResources() {
    // The lambda runs inside the initialiser of a function-local static, which C++ runs once even
    // when first calls come at the same time; later calls find it done and skip registration.
    static const bool done = [] {
        InitHalvexResources();
        return true;
    }();
    (void)done;
}

} // namespace halvex

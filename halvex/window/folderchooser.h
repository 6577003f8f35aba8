#pragma once

// Picking one directory. The window and the browse field go through the interface so that
// tests can answer in place of the user.

#include <string>

class QWidget;

namespace halvex {

// Option bit of a browse field: use Qt's own dialog instead of the desktop's.
inline constexpr int BROWSE_OLD_STYLE = 1;

class IFolderChooser {
public:
    virtual ~IFolderChooser() = default;
    // path: the starting point, replaced by the chosen absolute directory on success.
    // Returns false when nothing was chosen; the caller must not use path then.
    virtual bool ChooseFolder(std::string& path, QWidget* pParent, bool bOldStyle,
                              const std::string& strTitle) = 0;
};

class CFolderChooser : public IFolderChooser {
public:
    bool ChooseFolder(std::string& path, QWidget* pParent, bool bOldStyle,
                      const std::string& strTitle) override;
};

// The chooser used when a window is given none.
IFolderChooser& DefaultFolderChooser();

} // namespace halvex

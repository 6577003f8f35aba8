#pragma once

// Who the server's clients are, as a program owns it: the directory the server asks, the labels
// file that names units, and the listener for the finder's relay copies (when its port is free:
// one server on a PC hears them). Lives on the owner's thread, longer than the server it serves.

#include "RelayListener.h"
#include "UnitDirectory.h"
#include "UnitLabelsFile.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace halvex::units {

class UnitServices {
public:
    UnitServices(const QString& strLabelsFile, quint16 nRelayPort);

    // Reads the labels and listens for relay copies; gives the lines to say at start.
    std::vector<SettingsNote> Start();
    // Where later lines go (the labels file read again); until set they are dropped.
    void SetReport(UnitLabelsFile::Report report) { m_labels.SetReport(std::move(report)); }
    // Reads the labels file again and says so where SetReport said (SIGHUP).
    void ReloadLabels() { m_labels.ReloadAndReport(); }
    UnitDirectory& Directory() { return m_directory; }

private:
    UnitDirectory m_directory;
    UnitLabelsFile m_labels;
    RelayListener m_relay;
};

// Where the finder keeps its labels on this PC, which the window reads.
QString FinderLabelsFile();

} // namespace halvex::units

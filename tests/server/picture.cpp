// Renders the server's window into a PNG, offscreen:
//   server_picture OUTPUT.png
// The settings come from a temporary file; the server listens on a port of the system's choice.
#include "halvexdlg.h"
#include "settingsstore.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: server_picture OUTPUT.png\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir tmp;
    const QString file = tmp.filePath("halvex.ini");
    {
        QSettings ini(file, QSettings::IniFormat);
        const QString key = "SOFTWARE/Velmora/TFTP/Settings/";
        const QStringList dirs{"/srv/tftp/firmware", "/home/lab/Builds", "/srv/tftp/configs"};
        ini.setValue(key + "ReadirCount", static_cast<int>(dirs.size()));
        for (int i = 0; i < dirs.size(); ++i)
            ini.setValue(key + QString("ReadirRoot-%1").arg(i), dirs[i]);
        ini.setValue(key + "WriteDir", "/srv/tftp/uploads");
        ini.setValue(key + "EnableWrite", 1);
    }
    halvex::SetSettingsFile(file);

    halvex::CHalvexDlg dlg(0);
    dlg.LoadSettings();
    if (!dlg.Create())
        return 1;
    g_pStatusWnd->SetStatusText("Sending 42 of 120");
    dlg.show();
    QApplication::processEvents();
    return dlg.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}

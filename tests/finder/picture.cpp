// Renders the finder's window with a few simulated units into a PNG, offscreen:
//   finder_picture OUTPUT.png
// The units are fed straight into the window's merge; its socket stays on loopback.
#include "finderfixtures.h"
#include "torvikdlg.h"

#include <QApplication>
#include <QPixmap>
#include <cstdio>

// Exactly one argument, the output path, is required. Otherwise the program prints its usage and
// exits with status 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: finder_picture OUTPUT.png\n", stderr);
        return 2;
    }
    // Set before QApplication is made, so the window renders without any display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakeLauncher launcher;
    lumvard::TorvikOptions options;
    // Port 0 with loopback bind and broadcast addresses keeps the window's socket off any real
    // network while the units are merged directly.
    options.network.port = 0;
    options.network.bindAddress = QHostAddress::LocalHost;
    options.network.broadcastAddress = QHostAddress::LocalHost;
    options.network.relayPort = 9; // discard
    // The fake launcher records commands instead of running them, so nothing is started while
    // drawing.
    options.launcher = &launcher;
    lumvard::CTorvikDlg dlg(options);
    if (!dlg.Create())
        return 1;

    using lumvard::Ipv4FromOctets;
    // The pump's record address matches its sender, so it shows as a plain unit.
    lumvard::UnitReply pump = MakeReply(10, "pump-controller", "Basement, rack 2");
    pump.senderAddress = Ipv4FromOctets(192, 168, 77, 10);
    pump.record.setIpAddress(pump.senderAddress);
    pump.record.setMac({0x00, 0x50, 0xC2, 0x4A, 0x10, 0x01});
    dlg.MergeReply(pump);

    lumvard::UnitReply gw1 = MakeInterface(0x20, 20);
    gw1.name = "gateway-unit";
    gw1.description = "Two ports and WiFi";
    gw1.senderAddress = Ipv4FromOctets(192, 168, 77, 20);
    gw1.record.setIpAddress(gw1.senderAddress);
    dlg.MergeReply(gw1);
    lumvard::UnitReply gw2 = gw1;
    gw2.record.setMac(MacOf(21, 0x20));
    gw2.record.setIpAddress(Ipv4FromOctets(10, 0, 0, 21));
    gw2.senderAddress = Ipv4FromOctets(192, 168, 77, 21);
    gw2.record.setInterfaceType(lumvard::INTERFACE_TYPE_WIFI);
    gw2.record.setTftpFile("SSID:workshop,WEP:0123456789");
    dlg.MergeReply(gw2);
    lumvard::UnitReply gw3 = gw1;
    gw3.record.setMac(MacOf(22, 0x20));
    gw3.senderAddress = Ipv4FromOctets(192, 168, 77, 22);
    gw3.record.setIpAddress(gw3.senderAddress);
    gw3.record.setInterfaceType(lumvard::INTERFACE_TYPE_WIFI);
    dlg.MergeReply(gw3);

    lumvard::UnitReply sensor = MakeReply(30, "sensor-hub", "");
    sensor.senderAddress = Ipv4FromOctets(192, 168, 77, 30);
    sensor.record.setIpAddress(Ipv4FromOctets(192, 168, 1, 30));
    sensor.record.setExtMarker(lumvard::EXT_MARKER_VALID);
    sensor.record.setMac({0x00, 0x50, 0xC2, 0x4A, 0x30, 0x07});
    dlg.MergeReply(sensor);

    lumvard::UnitReply wifi = MakeReply(40, "weather-mast", "Roof");
    wifi.senderAddress = Ipv4FromOctets(192, 168, 77, 40);
    wifi.record.setIpAddress(wifi.senderAddress);
    wifi.record.setInterfaceType(lumvard::INTERFACE_TYPE_WIFI);
    wifi.record.setMac({0x00, 0x50, 0xC2, 0x4A, 0x40, 0x02});
    dlg.MergeReply(wifi);

    // The search has ended: three ticks.
    for (int tick = 0; tick < lumvard::CTorvikDlg::SEARCH_TICKS; ++tick)
        dlg.OnTimer(lumvard::CTorvikDlg::SEARCH_TIMER_ID);

    // The WiFi interface of the group, so that its SSID and key show.
    QApplication::processEvents();
    // Looks for a top-level row with more than two children and selects its third child (index 2).
    // The loop does not stop, so a later match would win.
    const QAbstractItemModel& shown = *dlg.m_tree->model();
    for (int i = 0; i < shown.rowCount(); ++i)
        if (shown.rowCount(shown.index(i, 0)) > 2)
            dlg.m_tree->SelectNode(dlg.m_tree->NodeAt(shown.index(2, 0, shown.index(i, 0))));
    dlg.show();
    QApplication::processEvents();
    // Exits 0 when the grabbed window was saved to the given path and 1 otherwise.
    return dlg.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}

// The finder's real window on the X display it is given (run by the Xvfb test under openbox):
// units whose boot files are served, missing, not configured and unanswered, checked with
// Ctrl+Shift+B against servers on loopback. Then it reads the screen back and says, one line per
// tree line, which mark it sees on the line's state image; the picture goes to OUTPUT.png.
//   finder_bootcheck_marks OUTPUT.png
#include "bootcheckview.h"
#include "finderfixtures.h"
#include "torvikdlg.h"

#include <QApplication>
#include <QDir>
#include <QNetworkDatagram>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <QUdpSocket>
#include <cstdio>

namespace {

using namespace lumvard;

// "ok.bin" gets a short first block, "slow.bin" nothing, anything else "File not found".
class LoopbackServer {
public:
    LoopbackServer() {
        m_socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_socket.receiveDatagram();
                const QByteArray file = d.data().mid(2).split('\0').first();
                if (file == "slow.bin")
                    continue;
                m_socket.writeDatagram(file == "ok.bin"
                                           ? QByteArray("\0\3\0\1", 4) + QByteArray(300, 'x')
                                           : QByteArray("\0\5\0\1File not found\0", 19),
                                       d.senderAddress(), d.senderPort());
            }
        });
    }
    quint16 Port() const { return m_socket.localPort(); }

private:
    QUdpSocket m_socket;
};

UnitReply Unit(std::uint8_t host, const char* name, const char* description, const char* file) {
    UnitReply reply = MakeReply(host, name, description);
    reply.senderAddress = Ipv4FromOctets(192, 168, 77, host);
    reply.record.setIpAddress(reply.senderAddress);
    reply.record.setTftpServer(Ipv4FromOctets(192, 168, 77, 1));
    reply.record.setTftpFile(file);
    return reply;
}

// Which mark's sign shows in `area` of the screen: its colours are used nowhere else.
const char* SeenMark(const QImage& screen, const QRect& area) {
    const struct {
        QColor colour;
        const char* name;
    } signs[] = {{QColor(0x0A, 0x7A, 0x2A), "green"},
                 {QColor(0xC0, 0x00, 0x00), "red"},
                 {QColor(0x70, 0x70, 0x70), "grey"}};
    for (const auto& sign : signs) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                if (!screen.rect().contains(x, y))
                    continue;
                const QColor c = screen.pixelColor(x, y);
                if (qAbs(c.red() - sign.colour.red()) <= 3 &&
                    qAbs(c.green() - sign.colour.green()) <= 3 &&
                    qAbs(c.blue() - sign.colour.blue()) <= 3)
                    ++count;
            }
        if (count >= 3)
            return sign.name;
    }
    return "none";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: finder_bootcheck_marks OUTPUT.png\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    LoopbackServer server;
    FakeLauncher launcher;
    TorvikOptions options;
    options.network.port = 0;
    options.network.bindAddress = QHostAddress::LocalHost;
    options.network.broadcastAddress = QHostAddress::LocalHost;
    options.network.relayPort = 9; // discard
    options.searchPeriodMs = 3600 * 1000;
    options.launcher = &launcher;
    options.settingsFile = QDir::temp().filePath("finder-bootcheck-marks.ini");
    CTorvikDlg dlg(options);
    if (!dlg.Create())
        return 1;
    CBootCheck& boot = *dlg.BootCheck();
    boot.Runner().SetOptions({.serverPort = server.Port(), .maxAtOnce = 32, .tickMs = 250});
    // The records name this PC at 192.168.77.1; the check asks the server on loopback instead.
    boot.m_plan = [](const UnitNode& node, const LocalHost& host) {
        BootPlan plan = PlanBootCheck(node.m_record, Adapter{}, host);
        if (plan.answer && plan.answer->state != BootCheckState::NotReachable)
            return plan;
        plan.answer.reset();
        plan.request.server = plan.sourceAddress = Ipv4FromOctets(127, 0, 0, 1);
        plan.request.file = node.m_record.tftpFile();
        plan.request.thisPc = true;
        return plan;
    };

    dlg.MergeReply(Unit(10, "pump-controller", "Basement, rack 2", "ok.bin"));
    dlg.MergeReply(Unit(20, "door-panel", "Entrance", "door-3.1.bin"));
    UnitReply camera = Unit(40, "roof-camera", "WiFi, north side", "SSID:workshop,WEP:s3cret");
    camera.record.setInterfaceType(INTERFACE_TYPE_WIFI);
    dlg.MergeReply(camera);
    dlg.MergeReply(Unit(50, "old-logger", "From the other site", "slow.bin"));
    dlg.MergeReply(Unit(60, "spare-unit", "Not set up", ""));

    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg, 10000))
        return 3;
    QApplication::setActiveWindow(&dlg);
    dlg.m_tree->setFocus();
    QTest::keyClick(dlg.m_tree, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    if (!QTest::qWaitFor([&] { return boot.Pending() == 0; }, 20000))
        return 4;

    // A selected line's image is drawn tinted by the style: read the marks unselected.
    dlg.m_tree->SelectNode(nullptr);
    const QAbstractItemModel& shown = *dlg.m_tree->model();
    const QModelIndex missing = shown.index(1, 0);
    const QRect missingRect = dlg.m_tree->visualRect(missing);
    QToolTip::showText(dlg.m_tree->viewport()->mapToGlobal(missingRect.center()),
                       missing.data(Qt::ToolTipRole).toString(), dlg.m_tree->viewport());
    QTest::qWait(1000);

    const QImage screen = dlg.screen()->grabWindow(0).toImage();
    QRect shot = dlg.frameGeometry().united(
        QRect(dlg.m_tree->viewport()->mapToGlobal(missingRect.center()), QSize(520, 90)));
    screen.copy(shot.intersected(screen.rect())).save(QString::fromLocal8Bit(argv[1]));

    for (int i = 0; i < shown.rowCount(); ++i) {
        const QModelIndex item = shown.index(i, 0);
        const QRect row = dlg.m_tree->visualRect(item);
        // The state image stands at the start of the line.
        const QRect area(dlg.m_tree->viewport()->mapToGlobal(row.topLeft()) - QPoint(4, 0),
                         QSize(28, row.height()));
        const char* seen = SeenMark(screen, area);
        const UnitNode* node = dlg.m_tree->NodeAt(item);
        std::printf("%s %s %s\n", node->m_strName.c_str(), BootCheckStateName(node->m_boot.state),
                    seen);
    }
    std::fflush(stdout);
    return 0;
}

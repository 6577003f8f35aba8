// The bench seen from the server's window: the window runs in the PC's namespace with the finder's
// labels file and its relay port, the finder searches, all twenty units download at once and two
// fail on purpose (a missing file, a client killed mid-way and given up). The board has a row per
// unit named and with its MAC, the two failures marked with their reasons; a second window, as
// after a restart, shows the same board from the history.

#include "unitsbench.h"

#include "UnitServices.h"
#include "discoverycodec.h"
#include "halvexdlg.h"
#include "netns.h"
#include "settingsstore.h"
#include "unitmodel.h"
#include "windowhistory.h"

#include <QTest>


namespace {

using lh::testsupport::InNamespace;
using lh::testsupport::NetnsHub;
using unitsbench::Mac;
using unitsbench::Subnet;
using unitsbench::UNITS;

constexpr int MISSING = 5, KILLED = 4; // tftp-hpa asks for a missing file, curl is killed

// The window as the program puts it together: unit names, history, board.
struct Window {
    halvex::units::UnitServices units{halvex::units::FinderLabelsFile(), lumvard::RELAY_PORT};
    halvex::CHalvexDlg dlg{0};
    std::optional<halvex::CWindowHistory> history;

    Window() {
        units.Start();
        history.emplace(dlg);
        units.Directory().SetOnNamed(
            [this](const MacAddress& mac, const std::string& strName, bool bHeard) {
                dlg.Units().SetUnitName(mac, QString::fromStdString(strName), bHeard);
            });
        dlg.SetTransferWitnesses(&units.Directory(), history->Observer());
        dlg.LoadSettings();
        EXPECT_TRUE(dlg.Create());
    }
    ~Window() {
        dlg.CloseWithoutAsking();
        dlg.DestroyWindow();
        units.Directory().SetOnNamed({});
    }
    std::map<QString, int> RowsByMac() {
        std::map<QString, int> rows;
        for (int r = 0; r < dlg.Units().rowCount(); ++r)
            rows[dlg.Units().index(r, halvex::CUnitModel::Mac).data().toString()] = r;
        return rows;
    }
};

class BoardBench : public unitsbench::UnitsBench {
protected:
    void SetUp() override {
        UnitsBench::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The finder's labels file where the window looks for it, and the window's settings.
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        QDir().mkpath(dir.filePath("data/Velmora/Lumvard"));
        ASSERT_TRUE(QFile::copy(dir.filePath("labels.csv"),
                                dir.filePath("data/Velmora/Lumvard/labels.csv")));
        halvex::SetSettingsFile(dir.filePath("window.ini"));
        QSettings settings(dir.filePath("window.ini"), QSettings::IniFormat);
        settings.setValue("SOFTWARE/Velmora/TFTP/Settings/ReadirCount", 1);
        settings.setValue("SOFTWARE/Velmora/TFTP/Settings/ReadirRoot-0", dir.path());
        settings.setValue("SOFTWARE/Velmora/TFTP/Settings/History", dir.filePath("history.db"));
    }
    void TearDown() override {
        halvex::SetSettingsFile(QString());
        UnitsBench::TearDown();
    }

    void ExpectBoard(Window& window, const char* pWhen) {
        SCOPED_TRACE(pWhen);
        const std::map<QString, int> rows = window.RowsByMac();
        ASSERT_EQ(rows.size(), static_cast<size_t>(UNITS));
        halvex::CUnitModel& board = window.dlg.Units();
        for (int i = 0; i < UNITS; ++i) {
            const int r = rows.at(Mac(i));
            const QString strName = i == 3 ? QString("rack-3-left") : QString("bench-%1").arg(i);
            EXPECT_EQ(board.index(r, halvex::CUnitModel::Unit).data().toString(), strName) << i;
            EXPECT_TRUE(board.index(r, halvex::CUnitModel::Addresses)
                            .data()
                            .toString()
                            .contains(Subnet(i) + ".2"))
                << i;
            const bool bFailed = i == MISSING || i == KILLED;
            EXPECT_EQ(board.index(r, 0).data(halvex::CUnitModel::ProblemRole).toBool(), bFailed)
                << i;
            const QString strResult = board.index(r, halvex::CUnitModel::Result).data().toString();
            if (i == MISSING)
                EXPECT_TRUE(strResult.contains("not found")) << strResult.toStdString();
            else if (i == KILLED)
                EXPECT_TRUE(strResult.contains("Given up", Qt::CaseInsensitive))
                    << strResult.toStdString();
            else
                EXPECT_EQ(strResult, "Finished") << i;
        }
    }
};

TEST_F(BoardBench, TheBoardNamesEveryUnitMarksTheTwoFailuresAndKeepsThemAfterARestart) {
    if (!HaveProgram("curl") || !HaveProgram("tftp") || !HaveProgram("atftp") ||
        !HaveProgram("busybox"))
        GTEST_SKIP() << "needs curl, tftp-hpa, atftp and busybox";
    ASSERT_TRUE(WriteBytes(dir.filePath("big.bin"), RandomBytes(64 << 20, 9)));
    const InNamespace inHub(hub->Name(NetnsHub::HUB));
    ASSERT_TRUE(inHub.Entered());
    {
        Window window;
        const quint16 nPort = window.dlg.Socket().LocalPort();
        ASSERT_NE(nPort, 0);
        QByteArray err;
        ASSERT_EQ(SearchJson({}, &err).size(), static_cast<size_t>(UNITS)) << err.toStdString();
        // The relay copies wait in the window's socket until its event loop runs, as it always
        // does in the program.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window.units.Directory().HeardCount() >= static_cast<size_t>(UNITS); },
            10000));
        std::vector<std::unique_ptr<QProcess>> clients;
        for (int i = 0; i < UNITS; ++i) {
            const QString strFile = i == MISSING  ? "missing.bin"
                                    : i == KILLED ? "big.bin"
                                                  : "image.bin";
            clients.push_back(std::make_unique<QProcess>());
            clients.back()->start("ip", InUnit(i, Client(i, strFile, nPort)));
        }
        // The killed client's row shows its transfer running first.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto rows = window.RowsByMac();
                const auto it = rows.find(Mac(KILLED));
                return it != rows.end() && !window.dlg.Units()
                                                .index(it->second, 0)
                                                .data(halvex::CUnitModel::EndedRole)
                                                .toBool();
            },
            20000));
        clients[KILLED]->kill();
        // Every row ended: the killed one when the server gave it up.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto rows = window.RowsByMac();
                if (rows.size() != static_cast<size_t>(UNITS))
                    return false;
                for (const auto& [strMac, r] : rows)
                    if (!window.dlg.Units()
                             .index(r, 0)
                             .data(halvex::CUnitModel::EndedRole)
                             .toBool() ||
                        window.dlg.Units()
                            .index(r, halvex::CUnitModel::Result)
                            .data()
                            .toString()
                            .isEmpty())
                        return false;
                return true;
            },
            120000));
        ExpectBoard(window, "while serving");
    }
    Window restarted;
    ExpectBoard(restarted, "after a restart");
}

} // namespace

// The window's transfer list and log, with the real engine on loopback and curl as the client.
#include "serverfakes.h"
#include "settingsfixture.h"

#include "halvexdlg.h"
#include "halvexres.h"
#include "logmodel.h"
#include "logview.h"
#include "settingsstore.h"
#include "transfermodel.h"
#include "transferpanel.h"
#include "unitmodel.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace halvex;

namespace {

// Opens the real window with settings from a temporary file and checks its transfer list, unit
// board and log, mostly with curl downloading over loopback TFTP from a temporary read directory.
// The fixture points the single read root at a files folder, MakeFile fills it, OpenWindow loads
// the settings and creates the window, and WaitUntil turns the event loop while the engine serves.
// Further tests cover the window's layout and tab order, and CLogModel, CTransferPanel and
// CTransferModel on their own, fed by hand-built reports with a test clock.
constexpr quint64 MIB = 1024 * 1024;

// Runs the event loop until pred holds or nTimeoutMs pass. Unlike QTest::qWaitFor, which sleeps
// between rounds, it serves every datagram as it comes, so a long download is not slowed down.
bool WaitUntil(const std::function<bool()>& pred, int nTimeoutMs) {
    // The poll timer tests pred every 50 ms and quits the loop when it holds; the single shot
    // quits it at the timeout. Testing pred before exec returns at once when it already holds, and
    // the final call gives the result, so a timeout reports false.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    poll.start(50);
    QTimer::singleShot(nTimeoutMs, &loop, &QEventLoop::quit);
    if (!pred())
        loop.exec();
    return pred();
}

class TransferWindowTest : public lh::testsupport::SettingsFileFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SettingsFileFixture::SetUp());
        QDir(m_tmp.path()).mkpath(QStringLiteral("files"));
        m_strDir = m_tmp.filePath(QStringLiteral("files"));
        Put("ReadirCount", 1);
        Put("ReadirRoot-0", m_strDir);
    }

    std::unique_ptr<CHalvexDlg> OpenWindow() {
        // Port 0 lets the window bind a free port, which the tests read back from
        // Socket().LocalPort().
        auto dlg = std::make_unique<CHalvexDlg>(0, &m_chooser);
        dlg->LoadSettings();
        // EXPECT rather than ASSERT, since gtest's fatal assertions can only be used in functions
        // returning void.
        EXPECT_TRUE(dlg->Create());
        return dlg;
    }
    void MakeFile(const QString& name, quint64 nSize) {
        QFile file(QDir(m_strDir).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Writes whole 64 KiB chunks and trims the last one, so 200 * 1024 + 7 bytes become three
        // chunks of 65536 bytes and one of 8199.
        QByteArray chunk(64 * 1024, 'x');
        for (quint64 n = 0; n < nSize; n += chunk.size())
            file.write(chunk.constData(),
                       static_cast<qint64>(std::min<quint64>(chunk.size(), nSize - n)));
    }
    static QStringList LogLines(CLogModel& log) {
        QStringList lines;
        for (int i = 0; i < log.rowCount(); ++i)
            lines << log.LineText(i);
        return lines;
    }

    QString m_strDir;
    FakeChooser m_chooser;
    RecordingBoxes m_boxes;
};

// Files in the read directory, the requests curl makes at once, and what each row shows after.
struct DownloadCase {
    const char* name;
    std::vector<std::pair<const char*, quint64>> files;
    std::vector<const char*> requests;
    // Decides which checks each row gets: a full, finished download, or a failed row whose state
    // and log say file not found.
    bool bFound; // every request names a file that is there
};

// gtest prints a parameter with this in its messages, so a failure names the case instead of
// dumping the struct's bytes.
void PrintTo(const DownloadCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadRowsTest : public TransferWindowTest,
                         public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadRowsTest, EachRequestHasARowAndLogLines) {
    const DownloadCase& c = GetParam();
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty())
        GTEST_SKIP() << "curl is not installed (make test installs it)";
    for (const auto& [name, size] : c.files)
        MakeFile(name, size);
    auto dlg = OpenWindow();
    const quint16 port = dlg->Socket().LocalPort();

    std::vector<std::unique_ptr<QProcess>> clients;
    for (const char* request : c.requests) {
        auto client = std::make_unique<QProcess>();
        // --tftp-no-options makes curl send the plain request with no options, so blocks stay at
        // the default 512 bytes. Each client writes to its own got- file for the size check below.
        client->start(curl, {"--silent", "--show-error", "--max-time", "60", "--tftp-no-options",
                             "-o", m_tmp.filePath(QStringLiteral("got-%1").arg(request)),
                             QStringLiteral("tftp://127.0.0.1:%1/%2").arg(port).arg(request)});
        clients.push_back(std::move(client));
    }
    CTransferModel& model = dlg->Transfers();
    // Counts as ended only once every request has a row and every row has ended; a missing row
    // keeps the count short.
    const auto allEnded = [&] {
        if (model.rowCount() < static_cast<int>(c.requests.size()))
            return false;
        for (int i = 0; i < model.rowCount(); ++i)
            if (!model.index(i, 0).data(CTransferModel::EndedRole).toBool())
                return false;
        return true;
    };
    // 90 s leaves room beyond curl's own 60 s limit.
    const bool bEnded = WaitUntil(allEnded, 90000);
    // On a timeout, each row's file, progress and state, and each client's state, exit code and
    // errors, go into the failure before the assert stops the test.
    for (int i = 0; i < model.rowCount() && !bEnded; ++i)
        ADD_FAILURE() << model.index(i, CTransferModel::File).data().toString().toStdString() << " "
                      << model.index(i, CTransferModel::Progress).data().toString().toStdString()
                      << " "
                      << model.index(i, CTransferModel::State).data().toString().toStdString();
    for (auto& client : clients)
        if (!bEnded)
            ADD_FAILURE() << client->state() << " " << client->exitCode() << " "
                          << client->readAllStandardError().toStdString();
    ASSERT_TRUE(bEnded);
    // Waits for each curl to exit, so its output file is complete before its size is read below.
    for (auto& client : clients)
        client->waitForFinished(5000);

    ASSERT_EQ(model.rowCount(), static_cast<int>(c.requests.size()));
    const QStringList log = LogLines(dlg->Log());
    for (int i = 0; i < model.rowCount(); ++i) {
        const QString file = model.index(i, CTransferModel::File).data().toString();
        SCOPED_TRACE(file.toStdString());
        // Each row must be for a file curl asked for; since the row count equals the request
        // count, no row is extra.
        EXPECT_TRUE(std::find(c.requests.begin(), c.requests.end(), file.toStdString()) !=
                    c.requests.end());
        EXPECT_EQ(model.index(i, CTransferModel::Peer).data().toString().left(10), "127.0.0.1:");
        EXPECT_EQ(model.index(i, 0).data(CTransferModel::FailedRole).toBool(), !c.bFound);
        EXPECT_FALSE(log.filter(file).isEmpty());
        if (c.bFound) {
            quint64 nSize = 0;
            // Takes the requested file's size from the case. The row's size and bytes and the
            // received file must all match it.
            for (const auto& [name, size] : c.files)
                if (file == name)
                    nSize = size;
            EXPECT_EQ(model.index(i, 0).data(CTransferModel::SizeRole).toULongLong(), nSize);
            EXPECT_EQ(model.index(i, 0).data(CTransferModel::BytesRole).toULongLong(), nSize);
            EXPECT_EQ(model.index(i, 0).data(CTransferModel::PercentRole).toInt(), 100);
            EXPECT_EQ(model.index(i, CTransferModel::State).data().toString(), "Finished");
            EXPECT_EQ(QFileInfo(m_tmp.filePath("got-" + file)).size(), static_cast<qint64>(nSize));
        } else {
            EXPECT_TRUE(
                model.index(i, CTransferModel::State).data().toString().contains("file not found"));
            EXPECT_FALSE(log.filter(file).filter("file not found").isEmpty());
        }
    }
}

// Each case name becomes the test's name. over_32_mib is 33 * 1048576 / 512 = 67584 blocks, past
// the 65535 that a 16-bit block number can count.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadRowsTest,
    ::testing::Values(DownloadCase{"two_at_once",
                                   {{"a.bin", 300 * 1024}, {"b.bin", 200 * 1024 + 7}},
                                   {"a.bin", "b.bin"},
                                   true},
                      DownloadCase{"missing_file", {{"a.bin", 10}}, {"absent.bin"}, false},
                      // Past 65535 blocks of 512 bytes: a 16-bit count would wrap.
                      DownloadCase{"over_32_mib", {{"big.bin", 33 * MIB}}, {"big.bin"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Loopback clients have no MAC: the board has one row for them, by address, marked while the
// last request was refused and plain again after a download that ends well.
TEST_F(TransferWindowTest, TheBoardShowsCurlsDownloadsAsTheRowOfItsAddress) {
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty())
        GTEST_SKIP() << "curl is not installed (make test installs it)";
    MakeFile("a.bin", 100 * 1024);
    auto dlg = OpenWindow();
    const quint16 port = dlg->Socket().LocalPort();
    CUnitModel& units = dlg->Units();
    // Each step waits for curl to exit and then for the row to show this file as ended. Without
    // the second wait, the checks below could read the previous step's row.
    const auto download = [&](const char* name) {
        QProcess client;
        client.start(curl, {"--silent", "--max-time", "30", "-o", m_tmp.filePath("got"),
                            QStringLiteral("tftp://127.0.0.1:%1/%2").arg(port).arg(name)});
        EXPECT_TRUE(WaitUntil([&] { return client.state() == QProcess::NotRunning; }, 40000));
        // The client may end before the server reports; the board waits for the report.
        EXPECT_TRUE(WaitUntil(
            [&] {
                return units.rowCount() == 1 &&
                       units.index(0, CUnitModel::LastFile).data().toString() == name &&
                       units.index(0, 0).data(CUnitModel::EndedRole).toBool();
            },
            10000));
    };
    const auto shown = [&](int nColumn) {
        return units.index(0, nColumn).data().toString().toStdString();
    };
    // The steps run in order against one row. The refusal adds a failure and marks the row; the
    // next good download counts a second finish and takes the mark off, while the counts keep
    // adding up.
    const struct {
        const char* name;
        const char* result;
        const char* counts; // finished/failed
        bool bMarked;
    } steps[] = {
        {"a.bin", "Finished", "1/0", false},
        {"absent.bin", "Refused: file not found (absent.bin)", "1/1", true},
        {"a.bin", "Finished", "2/1", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        download(step.name);
        ASSERT_EQ(units.rowCount(), 1);
        EXPECT_EQ(shown(CUnitModel::Unit), "127.0.0.1");
        EXPECT_EQ(shown(CUnitModel::Mac), "");
        EXPECT_EQ(shown(CUnitModel::Addresses), "127.0.0.1");
        EXPECT_EQ(shown(CUnitModel::Result), step.result);
        EXPECT_EQ(shown(CUnitModel::Finished) + "/" + shown(CUnitModel::Failed), step.counts);
        EXPECT_EQ(units.index(0, 0).data(CUnitModel::ProblemRole).toBool(), step.bMarked);
    }
}

TEST_F(TransferWindowTest, LogNamesWhereItListensOrWhyItCannot) {
    QUdpSocket holder;
    // holder keeps a free port bound without sharing, so a window asked for the same port cannot
    // bind it.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress));
    struct Case {
        quint16 port;
        const char* expected;
        LogLevel level;
    } const cases[] = {
        {0, "Serving on address 127.0.0.1, port ", LogLevel::Info},
        {holder.localPort(), "Unable to Bind socket.", LogLevel::Error},
        {holder.localPort(), "Not serving: UDP port ", LogLevel::Info},
    };
    // Each case opens its own window and looks for one line. Port 0 must give a serving line,
    // while the held port must give both the error line and the not-serving line, checked by two
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CHalvexDlg dlg(c.port, &m_chooser);
        ASSERT_TRUE(dlg.Create());
        CLogModel& log = dlg.Log();
        int nFound = -1;
        // Stops at the first matching line; that line's level is then read through LevelRole.
        for (int i = 0; i < log.rowCount() && nFound < 0; ++i)
            if (log.LineText(i).contains(QLatin1String(c.expected)))
                nFound = i;
        ASSERT_GE(nFound, 0) << LogLines(log).join('\n').toStdString();
        EXPECT_EQ(log.index(nFound).data(CLogModel::LevelRole).toInt(), static_cast<int>(c.level));
        if (c.port == 0) {
            // The serving line ends with the port actually bound, read from the socket.
            EXPECT_TRUE(log.LineText(nFound).endsWith(QString::number(dlg.Socket().LocalPort())));
        }
    }
}

TEST_F(TransferWindowTest, GrowsBelowTheSettingsAndKeepsTheirOrder) {
    const QString longDir = QStringLiteral("/srv/tftp/a-rather-long-directory-name/with/several/"
                                           "levels/of/firmware/images");
    Put("WriteDir", longDir);
    auto dlg = OpenWindow();
    auto* edit = dlg->GetDlgItemAs<QLineEdit>(IDC_WRITE_DIR);
    // The window template's size in dialog units, mapped to pixels. The opened window must be
    // wider than it and allowed to grow taller than it.
    const QRect templateRect = dlg->MapDialogRect(QRect(0, 0, 237, 141));
    EXPECT_GT(dlg->width(), templateRect.width());
    EXPECT_GT(dlg->maximumHeight(), templateRect.height());
    // The whole path fits in its field at the window's opening size.
    EXPECT_LT(edit->fontMetrics().horizontalAdvance(longDir), edit->width() - 8);

    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // Growing the window by 200 by 100 pixels must widen the path field past the template's width;
    // the wait covers the layout that runs after the resize.
    dlg->resize(dlg->width() + 200, dlg->height() + 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->width() > templateRect.width(); }));
    const QRect e = edit->geometry();
    // QRect::right is left + width - 1, so right + 1 puts the field's button flush against the
    // field.
    EXPECT_EQ(dlg->WriteDirField().Button()->geometry().left(), e.right() + 1);
    const QRect exit = dlg->GetDlgItem(IDOK)->geometry();
    // The Exit button keeps the distance to the window's right edge that it has in the template,
    // so it moves with the edge as the window grows.
    EXPECT_EQ(dlg->width() - exit.right(),
              templateRect.width() - dlg->MapDialogRect(QRect(180, 0, 50, 14)).right());
    // mapTo gives the table's top in the window's coordinates, which is what the status field's
    // geometry uses.
    QTableView* transfers = dlg->TransferPanel()->View();
    EXPECT_GT(transfers->mapTo(dlg.get(), QPoint(0, 0)).y(),
              dlg->GetDlgItem(IDC_STATUS)->geometry().bottom());

    // The settings' tab order comes first, as before, with Move up and Move down after >>Remove
    // and the "..." button after its field; the new views follow.
    std::vector<int> order;
    // Walks the focus chain from the directory list, skipping widgets that take no focus or have
    // no controlId property, and records twelve ids.
    QWidget* w = dlg->GetDlgItem(IDC_DIR_LIST);
    for (int i = 0; i < 12 && w != nullptr; ++i, w = w->nextInFocusChain()) {
        while (w->focusPolicy() == Qt::NoFocus || !w->property("controlId").isValid())
            w = w->nextInFocusChain();
        order.push_back(w->property("controlId").toInt());
    }
    EXPECT_EQ(order, (std::vector<int>{IDC_DIR_LIST, IDC_ADD_DIR, IDC_REMOVE_DIR, IDC_MOVE_UP,
                                       IDC_MOVE_DOWN, IDC_WRITE_DIR, 100, IDC_ENABLE_WRITE,
                                       IDC_RUN_MINIMIZED, IDC_STATUS, IDC_ABOUT, IDOK}));
}

TEST(LogModelTest, KeepsTheNewestLinesUpToItsBound) {
    CLogModel log;
    for (int i = 0; i < CLogModel::MAX_LINES + 50; ++i)
        log.AddLine(i % 100 == 0 ? LogLevel::Error : LogLevel::Info,
                    QStringLiteral("line %1").arg(i));
    ASSERT_EQ(log.rowCount(), CLogModel::MAX_LINES);
    EXPECT_TRUE(log.LineText(0).endsWith(" line 50"));
    EXPECT_TRUE(log.LineText(CLogModel::MAX_LINES - 1)
                    .endsWith(QStringLiteral(" line %1").arg(CLogModel::MAX_LINES + 49)));
    // Errors stand out from the other lines.
    EXPECT_TRUE(log.index(50).data(Qt::ForegroundRole).isValid());
    EXPECT_TRUE(log.LineText(50).contains("Error: line 100"));
    EXPECT_FALSE(log.index(51).data(Qt::ForegroundRole).isValid());
}

TEST(LogModelTest, CopyAndSaveGiveTheLinesWithTheirTimes) {
    QTemporaryDir tmp;
    CLogModel log;
    log.AddLine(LogLevel::Info, "first");
    // The two-line message becomes two rows, so the log has three: first, second and third, each
    // with its own time stamp.
    log.AddLine(LogLevel::Error, "second\nthird");
    CLogView view(&log, nullptr);
    // The rows are selected last first, yet the copy gives them in row order: first, then third.
    view.View()->selectionModel()->select(log.index(2), QItemSelectionModel::Select);
    view.View()->selectionModel()->select(log.index(0), QItemSelectionModel::Select);
    view.CopySelection();
    const QStringList copied = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 2);
    EXPECT_TRUE(copied[0].endsWith(" first"));
    EXPECT_TRUE(copied[1].endsWith(" Error: third"));
    EXPECT_TRUE(QDateTime::fromString(copied[0].left(23), "yyyy-MM-dd hh:mm:ss.zzz").isValid());

    const QString path = tmp.filePath("saved.log");
    ASSERT_TRUE(log.SaveTo(path));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts).size(), 3);
    EXPECT_FALSE(log.SaveTo(tmp.filePath("no/such/dir/saved.log")));
}

// Rows of four transfers in four states, then one way of removing finished rows.
struct ClearCase {
    const char* name;
    bool bClickClear;  // else: time passes
    qint64 nElapsedMs; // after the ends
    QStringList remaining;
};

void PrintTo(const ClearCase& c, std::ostream* os) {
    *os << c.name;
}

class ClearFinishedTest : public ::testing::TestWithParam<ClearCase> {};

TransferInfo Info(const char* pFile, uint16_t nPort, uint64_t nBytes = 0) {
    TransferInfo info;
    info.peer.address = 0x7F000001;
    info.peer.nPort = nPort;
    info.strFile = pFile;
    info.bSizeKnown = true;
    info.nSize = 1000;
    info.nBytes = nBytes;
    return info;
}

TEST_P(ClearFinishedTest, RemovesEndedRowsOnly) {
    const ClearCase& c = GetParam();
    qint64 nNow = 1000;
    CTransferModel model;
    model.SetClock([&] { return nNow; });
    CTransferPanel panel(&model, nullptr);
    // With no rows, the clear button is disabled; once ended rows are there, it is enabled.
    EXPECT_FALSE(panel.ClearButton()->isEnabled());
    for (auto [file, port] :
         {std::pair{"done", 1001}, std::pair{"running", 1002}, std::pair{"broke", 1003}})
        model.OnStarted(Info(file, static_cast<uint16_t>(port)));
    model.OnProgress(Info("running", 1002, 400));
    model.OnEnded(Info("done", 1001, 1000), TransferOutcome::Finished, TransferFailure::None);
    model.OnEnded(Info("broke", 1003, 512), TransferOutcome::GivenUp, TransferFailure::None);
    // The refusal adds a fourth row that never started.
    model.OnRefused(Info("absent", 1004), TransferFailure::NotFound);
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_TRUE(panel.ClearButton()->isEnabled());
    EXPECT_EQ(model.index(1, 0).data(CTransferModel::PercentRole).toInt(), 40);
    // Ended rows are greyed; the running one is not.
    EXPECT_TRUE(model.index(0, CTransferModel::File).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(model.index(1, CTransferModel::File).data(Qt::ForegroundRole).isValid());

    // Time passes before either the click or the expiry, so each case picks one of the two ways
    // along with its own elapsed time.
    nNow += c.nElapsedMs;
    if (c.bClickClear)
        QTest::mouseClick(panel.ClearButton(), Qt::LeftButton);
    else
        model.ExpireFinished();
    QStringList files;
    for (int i = 0; i < model.rowCount(); ++i)
        files << model.index(i, CTransferModel::File).data().toString();
    EXPECT_EQ(files, c.remaining);
}

TEST(TransferModelTest, AFloodOfRefusalsKeepsRunningRowsAndTheNewestEnded) {
    CTransferModel model;
    // The running row is added first, then MAX_ENDED_ROWS + 20 refusals on ports 2000 upwards.
    model.OnStarted(Info("running", 999));
    for (int i = 0; i < CTransferModel::MAX_ENDED_ROWS + 20; ++i)
        model.OnRefused(Info("absent", static_cast<uint16_t>(2000 + i)), TransferFailure::Limit);
    // The twenty oldest refusals, on ports 2000 to 2019, are dropped while the running row stays,
    // so row 1 is the refusal on port 2020.
    ASSERT_EQ(model.rowCount(), CTransferModel::MAX_ENDED_ROWS + 1);
    EXPECT_EQ(model.index(0, CTransferModel::File).data().toString(), "running");
    EXPECT_TRUE(model.index(1, CTransferModel::Peer).data().toString().endsWith(":2020"));
}

TEST(TransferModelTest, AnUploadShowsItsBytesUntilItsSizeIsKnownAtTheEnd) {
    CTransferModel model;
    TransferInfo info = Info("up.bin", 1500);
    info.direction = TransferDirection::Upload;
    info.bSizeKnown = false;
    info.nSize = 0;
    model.OnStarted(info);
    // 70000 blocks of 512 bytes are 35840000 bytes, or 34.2 MiB. With the size unknown, the
    // percent is -1 and the cell shows the bytes alone.
    info.nBytes = 70000ULL * 512; // past what 16 bits of blocks count
    model.OnProgress(info);
    const QModelIndex progress = model.index(0, CTransferModel::Progress);
    EXPECT_EQ(progress.data(CTransferModel::PercentRole).toInt(), -1);
    EXPECT_EQ(progress.data().toString(), "34.2 MiB");
    EXPECT_EQ(model.index(0, CTransferModel::Direction).data().toString(), "Upload");
    info.bSizeKnown = true;
    // The end report sets both size and bytes to 35840100, which also rounds to 34.2 MiB, so the
    // row shows 100 percent and bytes of size.
    info.nSize = info.nBytes = 70000ULL * 512 + 100;
    model.OnEnded(info, TransferOutcome::Finished, TransferFailure::None);
    EXPECT_EQ(progress.data(CTransferModel::PercentRole).toInt(), 100);
    EXPECT_EQ(progress.data().toString(), "34.2 MiB of 34.2 MiB");
}

// clear_button removes every ended row at once, failed or not. kept_a_while shows that nothing
// expires one millisecond before FINISHED_KEEP_MS. At exactly FINISHED_KEEP_MS the finished row
// goes, but the given-up and refused rows stay.
INSTANTIATE_TEST_SUITE_P(Cases, ClearFinishedTest,
                         ::testing::Values(ClearCase{"clear_button", true, 0, {"running"}},
                                           ClearCase{"kept_a_while",
                                                     false,
                                                     CTransferModel::FINISHED_KEEP_MS - 1,
                                                     {"done", "running", "broke", "absent"}},
                                           ClearCase{"failures_stay_after_a_minute",
                                                     false,
                                                     CTransferModel::FINISHED_KEEP_MS,
                                                     {"running", "broke", "absent"}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// The rows of the transfer list and the times of the log's lines, as the engine's reports reach
// them.

#include "logmodel.h"
#include "statusfield.h"
#include "transferfeed.h"
#include "transfermodel.h"

#include "EngineOutbox.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace halvex;

namespace {

TransferInfo Info(const char* pFile, uint16_t nPort, uint64_t nBytes = 0) {
    TransferInfo info;
    info.peer.address = 0x7F000001;
    info.peer.nPort = nPort;
    info.strFile = pFile;
    info.strFolder = "/srv/tftp/images";
    info.bSizeKnown = true;
    info.nSize = 4u << 20;
    info.nBytes = nBytes;
    return info;
}

QString Cell(const CTransferModel& model, int nRow, int nColumn, int nRole = Qt::DisplayRole) {
    return model.index(nRow, nColumn).data(nRole).toString();
}

TEST(TransferRows, FailuresStayUntilClearedWhileGoodEndsGoAfterAMinute) {
    qint64 nNow = 1000;
    CTransferModel model;
    model.SetClock([&] { return nNow; });
    const struct {
        const char* file;
        TransferOutcome outcome;
        bool bFailed;
    } ends[] = {
        {"done", TransferOutcome::Finished, false},   {"probe", TransferOutcome::SizeProbe, false},
        {"silent", TransferOutcome::GivenUp, true},   {"aborted", TransferOutcome::PeerError, true},
        {"stopped", TransferOutcome::ShutDown, true},
    };
    uint16_t nPort = 1000;
    // Each end gets a fresh port, so each start makes its own row, and the FailedRole read goes to
    // the row just ended.
    for (const auto& end : ends) {
        model.OnStarted(Info(end.file, ++nPort));
        model.OnEnded(Info(end.file, nPort), end.outcome, TransferFailure::None);
        EXPECT_EQ(model.index(model.rowCount() - 1, 0).data(CTransferModel::FailedRole).toBool(),
                  end.bFailed)
            << end.file;
    }
    model.OnRefused(Info("absent", ++nPort), TransferFailure::NotFound);

    // Ten keep periods later, the finished and size-probe rows have expired, while the three
    // failures and the refusal remain in their order of arrival. ClearFinished then empties the
    // list, since none of the rows is running.
    nNow += 10 * CTransferModel::FINISHED_KEEP_MS;
    model.ExpireFinished();
    QStringList files;
    for (int i = 0; i < model.rowCount(); ++i)
        files << Cell(model, i, CTransferModel::File);
    EXPECT_EQ(files, (QStringList{"silent", "aborted", "stopped", "absent"}));
    model.ClearFinished();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(TransferRows, StateFolderAndRateReadAsAUserNeedsThem) {
    qint64 nNow = 0;
    CTransferModel model;
    model.SetClock([&] { return nNow; });
    model.OnStarted(Info("tiny.cfg", 1001));
    nNow += 3;
    model.OnEnded(Info("tiny.cfg", 1001, 300), TransferOutcome::PeerError, TransferFailure::None,
                  "Image too large for flash");
    EXPECT_EQ(Cell(model, 0, CTransferModel::File), "tiny.cfg");
    EXPECT_EQ(Cell(model, 0, CTransferModel::Folder), "/srv/tftp/images");
    const QString strState = "Ended by the peer's error (Image too large for flash)";
    EXPECT_EQ(Cell(model, 0, CTransferModel::State), strState);
    EXPECT_EQ(Cell(model, 0, CTransferModel::State, Qt::ToolTipRole), strState);
    EXPECT_EQ(Cell(model, 0, CTransferModel::Rate), "") << "300 bytes in 3 ms is no rate";

    model.OnStarted(Info("big.img", 1002));
    // 2 MiB over the 1000 ms between start and progress reads as 2.0 MiB/s, whereas the 300 bytes
    // in 3 ms above gave an empty cell.
    nNow += 1000;
    model.OnProgress(Info("big.img", 1002, 2u << 20));
    EXPECT_EQ(Cell(model, 1, CTransferModel::Rate), "2.0 MiB/s");
}

TEST(TransferRows, AnUploadWithAnAnnouncedSizeShowsItsShare) {
    CTransferModel model;
    TransferInfo info = Info("up.bin", 1500, 1024);
    info.direction = TransferDirection::Upload;
    info.strFolder = {};
    info.nSize = 4096;
    model.OnStarted(info);
    // 1024 of the announced 4096 bytes is 25 percent; the emptied folder shows as an empty cell.
    model.OnProgress(info);
    EXPECT_EQ(model.index(0, CTransferModel::Progress).data(CTransferModel::PercentRole).toInt(),
              25);
    EXPECT_EQ(Cell(model, 0, CTransferModel::Folder), "");
}

QDateTime LineTime(const CLogModel& log, int nRow) {
    // The first 23 characters of a line are its time stamp in this format.
    return QDateTime::fromString(log.LineText(nRow).left(23), "yyyy-MM-dd hh:mm:ss.zzz");
}

// Under load the window drains late; a line still tells when the server made its report.
TEST(LogTimes, ALineCarriesTheMomentTheServerMadeTheReport) {
    EngineOutbox outbox;
    CLogModel log;
    CTransferModel rows;
    CTransferFeed feed(&rows, &log);
    CStatusField field;
    field.SetLog(&log);

    // before and after bracket the moment the reports are made. Publish then hands them on and the
    // sleep delays the drain, yet every drained line must still carry a time no later than after,
    // not the later time of the drain.
    const QDateTime before = QDateTime::currentDateTime();
    outbox.SetStatusText("Serving");
    outbox.OnTransferStarted(Info("fw.bin", 1001));
    const QDateTime after = QDateTime::currentDateTime();
    outbox.Publish(EngineOutbox::Clock::now(), true);
    // The window's thread was held up meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ASSERT_TRUE(outbox.Drain(&field, &feed, true));

    // One line comes from the status text and one from the transfer start.
    ASSERT_EQ(log.rowCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const QDateTime time = LineTime(log, i);
        EXPECT_GE(time, before.addMSecs(-1)) << log.LineText(i).toStdString();
        EXPECT_LE(time, after) << log.LineText(i).toStdString();
    }
    // Outside a drain, a line is stamped with its own moment.
    log.AddLine(LogLevel::Info, "by the window");
    // A line added straight to the log, with no drain under way, is stamped when it is added, so
    // its time is at or after after.
    EXPECT_GE(LineTime(log, 2), after);
}

} // namespace

// The finder's files saved by separate processes: two finders at once end with one whole file
// holding both's units and labels; a full disk leaves the files as they were and says so.
#include "labelbook.h"
#include "memorytestfiles.h"
#include "rememberedunits.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace lumvard {
namespace {

constexpr int PROCESS_WAIT_MS = 90'000;

QProcess* StartProbe(QObject* pParent, const QStringList& args) {
    auto* pProcess = new QProcess(pParent);
    pProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pProcess->start(MEMORY_PROBE, args);
    return pProcess;
}

struct Writers {
    const char* pszKind;
    const char* pszFile;
};

TEST(MemoryProcesses, TwoFindersSavingAtOnceEndWithOneWholeFileOfBoth) {
    const Writers kinds[] = {{"units", "units.json"}, {"labels", "labels.csv"}};
    for (const Writers& kind : kinds) {
        SCOPED_TRACE(kind.pszKind);
        QTemporaryDir dir;
        const QString strPath = dir.filePath(kind.pszFile);
        QObject owner;
        // Each sees 50 new units at each of 40 searches and saves after each: the saves overlap,
        // and a save that lost the other's units would lose them for good.
        QProcess* pFirst = StartProbe(&owner, {kind.pszKind, strPath, "10", "50", "40"});
        QProcess* pSecond = StartProbe(&owner, {kind.pszKind, strPath, "20", "50", "40"});
        // A third finder only reads meanwhile: it must never find half a file.
        const bool bUnits = std::string(kind.pszKind) == "units";
        int nReads = 0;
        int nBadReads = 0;
        for (; nReads < 5000 && (pFirst->state() != QProcess::NotRunning ||
                                 pSecond->state() != QProcess::NotRunning);
             ++nReads) {
            const MemoryResult read =
                bUnits ? RememberedUnits(strPath).Load() : LabelBook(strPath).Load();
            if (!read.IsOk()) {
                ++nBadReads;
                ADD_FAILURE() << read.strMessage.toStdString();
            }
            QCoreApplication::processEvents();
            if (nBadReads > 3)
                break;
        }
        for (QProcess* pProcess : {pFirst, pSecond}) {
            if (pProcess->state() != QProcess::NotRunning) {
                ASSERT_TRUE(pProcess->waitForFinished(PROCESS_WAIT_MS));
            }
            EXPECT_EQ(pProcess->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(pProcess->exitCode(), 0) << pProcess->readAllStandardOutput().toStdString();
        }
        const MacAddress firstOfFirst{10, 0, 0, 0, 0, 0};
        const MacAddress lastOfSecond{20, 0, 0, 0, 0x07, 0xcf}; // the 2000th
        if (bUnits) {
            RememberedUnits units(strPath);
            ASSERT_TRUE(units.Load().IsOk());
            EXPECT_EQ(units.Size(), 4000u);
            EXPECT_TRUE(units.Find(firstOfFirst));
            EXPECT_TRUE(units.Find(lastOfSecond));
        } else {
            LabelBook book(strPath);
            ASSERT_TRUE(book.Load().IsOk());
            EXPECT_EQ(book.All().size(), 4000u);
            ASSERT_TRUE(book.Find(firstOfFirst));
            EXPECT_EQ(book.Find(firstOfFirst)->strLabel, "label 0");
            ASSERT_TRUE(book.Find(lastOfSecond));
            EXPECT_EQ(book.Find(lastOfSecond)->strLabel, "label 39");
        }
        EXPECT_FALSE(QFile::exists(strPath + ".bad"));
    }
}

TEST(MemoryProcesses, AFullDiskLeavesBothFilesAsTheyWereAndSaysSo) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a small file system of the test's own needs root (mount in a private "
                        "mount namespace)";
    const QString strUnshare = QStandardPaths::findExecutable("unshare");
    if (strUnshare.isEmpty())
        GTEST_SKIP() << "unshare (util-linux) is not installed";
    QTemporaryDir dir;
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(strUnshare,
                {"-m", "sh", "-c",
                 "mount --make-rprivate / && mount -t tmpfs -o size=256k lumvard-memory \"$1\" "
                 "&& exec \"$2\" full-disk \"$1\"",
                 "sh", dir.path(), MEMORY_PROBE});
    ASSERT_TRUE(probe.waitForFinished(PROCESS_WAIT_MS));
    const QString strOut = QString::fromLocal8Bit(probe.readAll());
    SCOPED_TRACE(strOut.toStdString());
    ASSERT_EQ(probe.exitCode(), 0);
    EXPECT_TRUE(strOut.contains("units before: 0 \n"));
    EXPECT_TRUE(strOut.contains("labels before: 0 \n"));
    // No room even for the lock file: not saved, and not blamed on another finder.
    EXPECT_TRUE(strOut.contains("units full: 4 ")); // WriteFailed
    EXPECT_TRUE(strOut.contains("labels full: 4 "));
    EXPECT_FALSE(strOut.contains("another finder"));
    // Room for the lock file but not for the file: the system's own words.
    EXPECT_TRUE(
        strOut.contains(QRegularExpression("units nearly full: 4 .*no room left on the disk")));
    EXPECT_TRUE(
        strOut.contains(QRegularExpression("labels nearly full: 4 .*no room left on the disk")));
    // A file that does not read and cannot be copied aside is left as it is, not saved over.
    EXPECT_TRUE(
        strOut.contains(QRegularExpression("bad file load: 3 .*no copy of it could be kept")));
    EXPECT_TRUE(strOut.contains("bad file save: 4 "));
    EXPECT_TRUE(strOut.contains("bad file after: as it was\n"));
    for (const char* pszWhen : {"full", "nearly full"}) {
        EXPECT_TRUE(strOut.contains(QStringLiteral("units after %1: 1 before\n").arg(pszWhen)));
        EXPECT_TRUE(strOut.contains(QStringLiteral("labels after %1: 1 before\n").arg(pszWhen)));
    }
}

} // namespace
} // namespace lumvard

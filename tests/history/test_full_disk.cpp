// The history on a file system that fills up: a small tmpfs in a mount namespace of this test's
// own (root only). Transfers go on and succeed, one warning says rows are dropped, and once
// there is space again the history is written again, saying how many rows it lost.

#include "HistoryServerSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <vector>

namespace {

// Writes zeros until the file system has no byte left; false if it never filled.
bool Fill(const QString& strPath) {
    const int nFd =
        ::open(QFile::encodeName(strPath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (nFd < 0)
        return false;
    const std::vector<char> block(64 * 1024, 0);
    bool bFull = false;
    // Bounded: the tmpfs holds eight megabytes.
    for (int i = 0; i < 1024 && !bFull; ++i) {
        const ssize_t nWritten = ::write(nFd, block.data(), block.size());
        bFull = nWritten < 0 ? errno == ENOSPC : nWritten < static_cast<ssize_t>(block.size());
    }
    // The last bytes a short write left.
    for (int i = 0; i < 4096 && ::write(nFd, block.data(), 1) == 1; ++i) {
    }
    ::close(nFd);
    return bFull;
}

class HistoryFullDisk : public HistoryServer {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a tmpfs of the test's own needs root";
        HistoryServer::SetUp();
        if (HasFatalFailure())
            return;
        // The mounts stay in this process and the servers it starts.
        static const bool s_bPrivate =
            ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        ASSERT_TRUE(s_bPrivate) << std::strerror(errno);
        m_strDisk = Path("disk");
        QDir().mkpath(m_strDisk);
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(m_strDisk).constData(), "tmpfs", 0, "size=8m"),
                  0)
            << std::strerror(errno);
        m_bMounted = true;
        m_strDb = m_strDisk + "/history.db";
        SetHistory(m_strDb);
    }
    void TearDown() override {
        if (m_bMounted)
            ::umount2(QFile::encodeName(m_strDisk).constData(), MNT_DETACH);
    }

    QString m_strDisk;
    bool m_bMounted = false;
};

struct FullDiskCase {
    const char* pWhat;
    bool bFullAtStart; // else it fills after the first row is written
    int nTransfers;
    bool bDrops; // more transfers than the writer's queue holds while it cannot write
};

class HistoryFullDiskCases : public HistoryFullDisk,
                             public testing::WithParamInterface<FullDiskCase> {};

TEST_P(HistoryFullDiskCases, TransfersGoOnAndOneWarningThenWritingResumes) {
    const FullDiskCase& c = GetParam();
    if (c.bFullAtStart)
        ASSERT_TRUE(Fill(m_strDisk + "/filler"));
    ServerProcess server;
    ASSERT_TRUE(StartServer(server));
    int nRowsBefore = 0;
    if (!c.bFullAtStart) {
        ASSERT_TRUE(TinyDownload(server.Port(), "t.bin"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return RowCount() == 1; }, 10000));
        ASSERT_TRUE(Fill(m_strDisk + "/filler"));
        nRowsBefore = 1;
    }
    const QDeadlineTimer deadline(120000);
    int nDone = 0;
    for (; nDone < c.nTransfers && !deadline.hasExpired(); ++nDone)
        ASSERT_TRUE(TinyDownload(server.Port(), "t.bin")) << nDone;
    ASSERT_EQ(nDone, c.nTransfers) << "the downloads ran out of time";
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.StdErr().contains("History:"); }, 10000));
    EXPECT_TRUE(server.StdErr().contains("History: cannot write to " + m_strDb))
        << server.StdErr().toStdString();

    ASSERT_TRUE(QFile::remove(m_strDisk + "/filler"));
    const QRegularExpression again("again; (\\d+) rows were dropped");
    QRegularExpressionMatch match;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return (match = again.match(server.StdErr())).hasMatch(); }, 20000))
        << server.StdErr().toStdString();
    // One line when it started, one when it ended.
    EXPECT_EQ(server.StdErr().count("History:"), 2) << server.StdErr().toStdString();
    EXPECT_EQ(server.Stop(), 0);
    const int nDropped = match.captured(1).toInt();
    EXPECT_EQ(nDropped > 0, c.bDrops) << nDropped;
    EXPECT_EQ(RowCount(), nRowsBefore + c.nTransfers - nDropped);
}

INSTANTIATE_TEST_SUITE_P(Disk, HistoryFullDiskCases,
                         testing::Values(FullDiskCase{"fills while serving", false, 20, false},
                                         FullDiskCase{"full from the start", true, 10'500, true}),
                         [](const testing::TestParamInfo<FullDiskCase>& info) {
                             return info.param.bFullAtStart ? std::string("FullFromTheStart")
                                                            : std::string("FillsWhileServing");
                         });

} // namespace

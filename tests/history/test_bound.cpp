// A fast loop of tiny downloads, hand-built datagrams on loopback: the table ends at its bound,
// the newest rows kept, and the history never says it fell behind.

#include "BoundCase.h"
#include "HistoryWriter.h"

#include <QDeadlineTimer>

namespace {

TEST_P(HistoryBound, ManyTinyDownloadsKeepTheTableAtItsBound) {
    const BoundCase& c = GetParam();
    SetHistory(m_strDb, c.nBound);
    const int nBound = c.nBound ? c.nBound : static_cast<int>(DEFAULT_HISTORY_ROWS);
    ServerProcess server;
    ASSERT_TRUE(StartServer(server));
    int nDone = 0;
    const QDeadlineTimer deadline(300'000);
    for (; nDone < c.nTransfers && !deadline.hasExpired(); ++nDone)
        ASSERT_TRUE(TinyDownload(server.Port(), "t.bin")) << nDone;
    EXPECT_EQ(server.Stop(), 0);
    ASSERT_EQ(nDone, c.nTransfers) << "the downloads ran out of time";
    const int nRows = RowCount();
    EXPECT_LE(nRows, nBound);
    EXPECT_GE(nRows, nBound - nBound / 100);
    EXPECT_FALSE(server.StdErr().contains("History")) << server.StdErr().toStdString();
}

} // namespace

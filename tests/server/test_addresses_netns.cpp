// An adapter that gets an address of either family while the window is open: the window shows it
// and logs it without a restart. The window runs on this test's thread, moved into a network
// namespace of its own (needs root; skipped otherwise); nothing is sent.

#include "serverfakes.h"

#include "halvexdlg.h"
#include "logmodel.h"
#include "servedaddresses.h"
#include "settingsstore.h"

#include "netns.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace halvex;
using lh::testsupport::NetnsPair;

namespace {

// This thread in the namespace for the test's life, back where it was afterwards.
class InNamespace {
public:
    explicit InNamespace(const std::string& strName)
        : m_nHome(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        const int nFd = ::open(("/run/netns/" + strName).c_str(), O_RDONLY | O_CLOEXEC);
        m_bEntered = nFd >= 0 && m_nHome >= 0 && ::setns(nFd, CLONE_NEWNET) == 0;
        if (nFd >= 0)
            ::close(nFd);
    }
    ~InNamespace() {
        if (m_bEntered)
            ::setns(m_nHome, CLONE_NEWNET);
        if (m_nHome >= 0)
            ::close(m_nHome);
    }
    bool Entered() const { return m_bEntered; }

private:
    int m_nHome;
    bool m_bEntered = false;
};

bool Logged(CHalvexDlg& dlg, const QString& strPart) {
    for (int i = 0; i < dlg.Log().rowCount(); ++i)
        if (dlg.Log().LineText(i).contains(strPart))
            return true;
    return false;
}

TEST(ServedAddresses, AnAddressAddedWhileServingShowsWithoutARestart) {
    std::string whyNot;
    auto net = NetnsPair::Create({.prefix = "hvaddr", .subnet = "192.168.93"}, whyNot);
    if (!net)
        GTEST_SKIP() << whyNot;
    QTemporaryDir tmp;
    SetSettingsFile(tmp.filePath("halvex.ini"));
    FakeChooser chooser;
    RecordingBoxes boxes;
    {
        InNamespace inside(net->Name(NetnsPair::FIRST));
        ASSERT_TRUE(inside.Entered());
        CHalvexDlg dlg(0, &chooser);
        dlg.LoadSettings();
        ASSERT_TRUE(dlg.Create());
        const QLabel* pLine = dlg.Addresses();
        // IPv4 first, then IPv6: the one socket serves both.
        EXPECT_TRUE(pLine->text().contains("127.0.0.1, 192.168.93.1, ::1"))
            << pLine->text().toStdString();

        // One of each family; the IPv6 one without waiting for duplicate detection.
        const struct {
            std::vector<std::string> add;
            QString strShown;
        } added[] = {
            {{"ip", "addr", "add", "192.168.93.77/24", "dev", "veth0"}, "192.168.93.77"},
            {{"ip", "-6", "addr", "add", "fd00:93::77/64", "dev", "veth0", "nodad"}, "fd00:93::77"},
        };
        for (const auto& address : added) {
            std::vector<std::string> command = address.add;
            ASSERT_EQ(net->Run(NetnsPair::FIRST, command), 0);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return pLine->text().contains(address.strShown); }, 10000))
                << pLine->text().toStdString();
            EXPECT_TRUE(Logged(dlg, "Serving on address " + address.strShown + ", port"));

            command[command[1] == "-6" ? 3 : 2] = "del";
            ASSERT_EQ(net->Run(NetnsPair::FIRST, command), 0);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return !pLine->text().contains(address.strShown); }, 10000));
            EXPECT_TRUE(Logged(dlg, "Address " + address.strShown + " is gone"));
        }
    }
    SetSettingsFile(QString());
}

} // namespace

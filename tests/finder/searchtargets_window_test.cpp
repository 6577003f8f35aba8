// The search targets in the window: the dialog takes only full addresses and says which entries
// are not, the window searches the saved targets, and the menu's dialog changes them for the
// next search and keeps them.

#include "findersettings.h"
#include "searchtargetsdlg.h"
#include "windowfixture.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTimer>

namespace lumvard {
namespace {

TEST(SearchTargetsDialog, TakesOnlyFullAddressesAndNamesTheOthers) {
    CSearchTargetsDlg dialog({"10.20.0.255"});
    EXPECT_EQ(dialog.Editor()->toPlainText(), "10.20.0.255");
    dialog.Editor()->setPlainText("10.20.0.255\n1.2.3\nrouter, 10.21.0.7");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.ErrorText(), "Not an address: 1.2.3, router. Write each target in full, such "
                                  "as 10.20.0.255.");

    dialog.Editor()->setPlainText("10.20.0.255\n10.21.0.7, 10.20.0.255\n\n");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Targets(), (std::vector<std::string>{"10.20.0.255", "10.21.0.7"}));
}

// The target is another loopback address on the window's own port.
class FinderWindowTargets : public FinderWindow {
protected:
    QByteArray NextAtTarget() {
        if (!target.hasPendingDatagrams() &&
            !QTest::qWaitFor([&] { return target.hasPendingDatagrams(); }, 5000))
            return {};
        return target.receiveDatagram().data();
    }
    QUdpSocket target;
};

TEST_F(FinderWindowTargets, SavedTargetsAreSearchedAndTheMenuChangesThem) {
    CFinderSettings(options.settingsFile).SetSearchTargets({"127.0.0.2"});
    // Bound before the window's socket is known: it gets the port the system gave the window.
    CTorvikDlg& w = Open();
    ASSERT_TRUE(target.bind(QHostAddress(QStringLiteral("127.0.0.3")), w.m_pSocket->LocalPort()));
    EXPECT_EQ(w.m_pSocket->Settings().targets, (std::vector<std::string>{"127.0.0.2"}));

    // Through the window's menu: the dialog, filled in and accepted.
    QAction* item = nullptr;
    for (QAction* action : w.SystemMenuActions())
        if (action->text() == "Search targets...")
            item = action;
    ASSERT_NE(item, nullptr);
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = w.findChild<CSearchTargetsDlg*>();
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        shown = dialog->Editor()->toPlainText() == "127.0.0.2";
        dialog->Editor()->setPlainText("127.0.0.3");
        dialog->accept();
    });
    poll.start(10);
    item->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(CFinderSettings(options.settingsFile).SearchTargets(),
              (std::vector<std::string>{"127.0.0.3"}));

    w.OnSearchAgain();
    const QByteArray query = NextAtTarget();
    EXPECT_EQ(query, QByteArray(reinterpret_cast<const char*>(BuildQuery().data()),
                                static_cast<qsizetype>(BuildQuery().size())));
}

} // namespace
} // namespace lumvard

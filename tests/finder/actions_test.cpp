/*
 * Tests the ping window and the lumvard program's command line. The ping-window tests give
 * CPingWindow a real program (echo, cat, or a path that does not exist), start it, and then watch
 * the Finished signal, IsRunning, the text in Output() and the window's deletion when it is
 * closed. The command-line tests run LUMVARD_PROGRAM as a child process with bad options. Each
 * must exit with status 2, write a matching error to standard error and write nothing to standard
 * output. The last checks are that --help lists the options and that --version prints the version
 * from the dialog caption.
 */
#include "iunitlauncher.h"
#include "pingwindow.h"
#include "torvikresources.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace lumvard {
namespace {

TEST(PingWindow, PingRunsWithACountOfFourWithoutAShell) {
    // The address is a list element of its own, so it reaches ping as one argument and no shell
    // parses it.
    EXPECT_EQ(DesktopLauncher::PingCommand("10.1.2.3"),
              (QStringList{"ping", "-c", "4", "10.1.2.3"}));
}

TEST(PingWindow, ShowsTheCommandsOutputAndItsEnd) {
    const QString echo = QStandardPaths::findExecutable(QStringLiteral("echo"));
    if (echo.isEmpty())
        GTEST_SKIP() << "no echo program";
    // echo prints its arguments back, which gives known output to look for. The window is made
    // with new because closing it frees it.
    auto* window = new CPingWindow(
        echo, {QStringLiteral("-c"), QStringLiteral("4"), QStringLiteral("10.1.2.3")});
    QSignalSpy finished(window, &CPingWindow::Finished);
    window->show();
    window->Start();
    ASSERT_TRUE(finished.wait(10000));
    // The title is the program path followed by the arguments, joined with spaces.
    EXPECT_EQ(window->windowTitle(), echo + " -c 4 10.1.2.3");
    EXPECT_TRUE(window->Output().contains("-c 4 10.1.2.3\n"));
    EXPECT_TRUE(window->Output().contains("ended with status 0"));
    window->close(); // deletes itself
}

TEST(PingWindow, ReportsAProgramThatCannotStart) {
    CPingWindow window(QStringLiteral("/nonexistent/ping"), {QStringLiteral("1.2.3.4")});
    QSignalSpy finished(&window, &CPingWindow::Finished);
    window.Start();
    // The failure can be signalled inside Start, before the spy waits. wait only catches a new
    // emission, so the count is checked first.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    EXPECT_TRUE(window.Output().contains("could not be started"));
}

TEST(PingWindow, FinderKeepsRunningWhileTheCommandRunsAndClosingEndsIt) {
    const QString cat = QStandardPaths::findExecutable(QStringLiteral("cat"));
    if (cat.isEmpty())
        GTEST_SKIP() << "no cat program";
    // cat waits for input that never comes: a command that does not end by itself.
    auto* window = new CPingWindow(cat, {});
    window->show();
    window->Start();
    // The process starts asynchronously, so the test waits for it to run instead of checking right
    // after Start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->IsRunning(); }, 5000));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // A 1 ms timer that ticks three times shows the event loop keeps turning while the command
    // runs.
    timer.start(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
    EXPECT_TRUE(window->IsRunning());
    // QPointer becomes null once the window is deleted, so the wait below proves that closing
    // destroyed the window.
    QPointer<CPingWindow> guard(window);
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
}

// One bad command line: its arguments, the exit status expected, and a piece of text that standard
// error must contain.
struct CommandLineCase {
    std::vector<const char*> args;
    int status;
    const char* errorPart;
};

TEST(CommandLine, BadOptionsAndValuesExitWithStatusTwo) {
    const CommandLineCase cases[] = {
        {{"--bogus"}, 2, "Unknown option 'bogus'"},
        {{"--list", "--port"}, 2, "Missing value after '--port'"},
        {{"--list", "--port", "0"}, 2, "--port needs a number from 1 to 65535, not '0'"},
        {{"--list", "--port", "70000"}, 2, "not '70000'"},
        {{"--list", "--port", "12x"}, 2, "not '12x'"},
        {{"--list", "--relay-port", "-1"}, 2, "--relay-port needs a number"},
        {{"--list", "--broadcast", "example.org"}, 2, "--broadcast needs a full IPv4 address"},
        {{"--list", "--broadcast", "::1"}, 2, "--broadcast needs a full IPv4 address"},
        // Not 1.2.0.3, as the system's own parser would take it.
        {{"--list", "--broadcast", "1.2.3"},
         2,
         "--broadcast needs a full IPv4 address such as 192.168.10.255, not '1.2.3'"},
        {{"--list", "--broadcast", "192.168.96.0255"}, 2, "not '192.168.96.0255'"},
        {{"--list", "--to", "10.20.0"},
         2,
         "--to needs full IPv4 addresses such as 10.20.0.255, not '10.20.0'"},
        {{"--list", "--to", "10.20.0.255,10.20"}, 2, "not '10.20'"},
        {{"--list", "--to", ""}, 2, "--to needs an address such as 10.20.0.255"},
        {{"--json"}, 2, "--json needs --list"},
        {{"--list", "extra"}, 2, "unexpected argument 'extra'"},
    };
    // Each case runs in a fresh process. Standard output must stay empty, so errors go only to
    // standard error.
    for (const CommandLineCase& c : cases) {
        QProcess lumvard;
        QStringList args;
        for (const char* a : c.args)
            args << QString::fromLatin1(a);
        lumvard.start(QStringLiteral(LUMVARD_PROGRAM), args);
        ASSERT_TRUE(lumvard.waitForFinished(10000)) << args.join(' ').toStdString();
        EXPECT_EQ(lumvard.exitCode(), c.status) << args.join(' ').toStdString();
        const QString err = QString::fromLocal8Bit(lumvard.readAllStandardError());
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.errorPart))) << err.toStdString();
        EXPECT_TRUE(lumvard.readAllStandardOutput().isEmpty());
    }

    QProcess help;
    // --help must succeed and its output must contain each listed option and phrase.
    help.start(QStringLiteral(LUMVARD_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    for (const char* option :
         {"Usage: lumvard", "--list", "--json", "--port <N>", "--broadcast <ADDR>",
          "--relay-port <N>", "--version", "--show-keys",
          "255.255.255.255 itself means the default", "ticked under \"Search on\""})
        EXPECT_TRUE(text.contains(QString::fromLatin1(option))) << option;
}

// The version printed is the one in the window's caption. Sends nothing: it ends before any
// socket is made.
TEST(CommandLine, VersionIsTheCaptionsVersion) {
    const QString caption = QString::fromLatin1(TorvikDialogTemplate().caption);
    ASSERT_TRUE(caption.startsWith(QStringLiteral("Lumvard Ver "))) << caption.toStdString();
    QProcess version;
    version.start(QStringLiteral(LUMVARD_PROGRAM), {QStringLiteral("--version")});
    ASSERT_TRUE(version.waitForFinished(10000));
    EXPECT_EQ(version.exitCode(), 0);
    // mid(12) drops the 12 characters of "Lumvard Ver ", so only the version after them is
    // compared.
    EXPECT_EQ(QString::fromLatin1(version.readAllStandardOutput()),
              QStringLiteral("lumvard %1\n").arg(caption.mid(12)));
}

} // namespace
} // namespace lumvard

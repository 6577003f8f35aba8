// The finder's real window under Xvfb with openbox, the finder in a network namespace made here
// (its searches stay there; the X server is reached through its socket file): the title carries
// the version, the window manager can resize it, Shift+F10 opens the context menu, and the size
// is kept for the next run; an engineer labels the selected unit, searches again (F5) and labels
// it again: both labels land on the same unit in the labels file.

#include "netns.h"
#include "xdisplay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using lh::testsupport::NetnsPair;
using lh::testsupport::Output;
using lh::testsupport::Started;

class FinderWindowManager : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        for (const char* tool : {"Xvfb", "openbox", "xprop", "xwininfo", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed (make test installs it)";
        std::string whyNot;
        net = NetnsPair::Create(
            {.prefix = "lvwm", .subnet = "192.168.97", .secondExtraHosts = {11, 12, 13}}, whyNot);
        if (!net)
            GTEST_SKIP() << whyNot;
        ASSERT_TRUE(config.isValid());
        QProcessEnvironment extra;
        extra.insert("XDG_CONFIG_HOME", config.path());
        extra.insert("XDG_DATA_HOME", config.filePath("data"));
        ASSERT_TRUE(display.Start("1280x900x24", extra))
            << "no display with a window manager: " << display.Why();
        env = display.Env();
    }

    // Starts the finder in its namespace; gives its window id once mapped.
    QString StartFinder() {
        finder = Started();
        finder.pProcess->setProcessEnvironment(env);
        const auto argv = net->ExecArgv(NetnsPair::FIRST, LUMVARD_PROGRAM);
        QStringList args;
        for (std::size_t i = 1; i < argv.size(); ++i)
            args << QString::fromStdString(argv[i]);
        finder.pProcess->start(QString::fromStdString(argv[0]), args);
        QString id;
        (void)QTest::qWaitFor(
            [&] {
                id = Output("xdotool", {"search", "--onlyvisible", "--name", "^Lumvard Ver"}, env)
                         .section('\n', 0, 0)
                         .trimmed();
                return !id.isEmpty();
            },
            20000);
        return id;
    }

    QSize SizeOf(const QString& id) {
        const QString info = Output("xwininfo", {"-id", id}, env);
        auto field = [&](const char* name) {
            return info.section(QString::fromLatin1(name), 1, 1)
                .section('\n', 0, 0)
                .trimmed()
                .toInt();
        };
        return {field("Width:"), field("Height:")};
    }

    int VisibleFinderWindows() {
        return Output("xdotool", {"search", "--onlyvisible", "--class", "lumvard"}, env)
            .split('\n', Qt::SkipEmptyParts)
            .size();
    }

    // The file in the finder's data folder, or empty while there is none.
    QByteArray DataFile(const char* name) const {
        QFile file(config.filePath(QStringLiteral("data/Velmora/Lumvard/") + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<NetnsPair> net;
    QTemporaryDir config;
    // Declared in this order so that the finder ends before the window manager and its display.
    lh::testsupport::XDisplay display;
    Started finder;
    QProcessEnvironment env;
};

TEST_F(FinderWindowManager, TitleResizeShiftF10AndTheKeptSize) {
    QProcess version;
    version.start(LUMVARD_PROGRAM, {"--version"});
    ASSERT_TRUE(version.waitForFinished(10000));
    const QString number = QString::fromLatin1(version.readAllStandardOutput()).trimmed().mid(8);
    ASSERT_FALSE(number.isEmpty());

    const QString id = StartFinder();
    ASSERT_FALSE(id.isEmpty()) << "the finder's window did not appear";
    EXPECT_TRUE(Output("xprop", {"-id", id, "_NET_WM_NAME"}, env)
                    .contains("\"Lumvard Ver " + number + "\""));

    const QSize first = SizeOf(id);
    Output("xdotool", {"windowsize", "--sync", id, "1000", "720"}, env);
    EXPECT_TRUE(QTest::qWaitFor([&] { return SizeOf(id) == QSize(1000, 720); }, 5000))
        << "still " << SizeOf(id).width() << "x" << SizeOf(id).height() << ", first "
        << first.width() << "x" << first.height();

    // Shift+F10 opens the menu, Escape closes it, the window stays.
    Output("xdotool", {"windowactivate", "--sync", id}, env);
    const int before = VisibleFinderWindows();
    EXPECT_GE(before, 1);
    Output("xdotool", {"key", "shift+F10"}, env);
    EXPECT_TRUE(QTest::qWaitFor([&] { return VisibleFinderWindows() > before; }, 5000));
    Output("xdotool", {"key", "Escape"}, env);
    EXPECT_TRUE(QTest::qWaitFor([&] { return VisibleFinderWindows() == before; }, 5000));

    // Closed by the close box's keys, it comes back at the size it had.
    Output("xdotool", {"key", "alt+F4"}, env);
    ASSERT_TRUE(finder.pProcess->waitForFinished(10000));
    const QString again = StartFinder();
    ASSERT_FALSE(again.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return SizeOf(again) == QSize(1000, 720); }, 5000))
        << SizeOf(again).width() << "x" << SizeOf(again).height();
}

// Three units; the first to answer is selected at first, the engineer moves to the next line.
const char* const BENCH = R"({"interfaces": [
  {"address": "192.168.97.11", "name": "first", "record": {"mac": "02:50:C2:00:97:11"}},
  {"address": "192.168.97.12", "name": "second", "record": {"mac": "02:50:C2:00:97:12"}},
  {"address": "192.168.97.13", "name": "third", "record": {"mac": "02:50:C2:00:97:13"}}
]})";

TEST_F(FinderWindowManager, ALabelTypedBeforeAndAfterF5LandsOnTheSameUnit) {
    const QString id = StartFinder();
    ASSERT_FALSE(id.isEmpty()) << "the finder's window did not appear";
    QFile units(config.filePath("bench.json"));
    ASSERT_TRUE(units.open(QIODevice::WriteOnly));
    units.write(BENCH);
    units.close();
    const auto simArgv =
        net->ExecArgv(NetnsPair::SECOND, UNITSIM_PROGRAM, {units.fileName().toStdString()});
    Started sim;
    QStringList simArgs;
    for (std::size_t i = 1; i < simArgv.size(); ++i)
        simArgs << QString::fromStdString(simArgv[i]);
    sim.pProcess->start(QString::fromStdString(simArgv[0]), simArgs);
    ASSERT_TRUE(sim.pProcess->waitForStarted());
    QByteArray simLog;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (simLog += sim.pProcess->readAll()).contains("listening on UDP"); }, 10000));

    Output("xdotool", {"windowactivate", "--sync", id}, env);
    // The end of a search is when the finder writes what it saw.
    auto search = [&] {
        const QByteArray before = DataFile("units.json");
        Output("xdotool", {"key", "F5"}, env);
        return QTest::qWaitFor(
            [&] {
                return DataFile("units.json") != before && DataFile("units.json").contains("third");
            },
            20000);
    };
    ASSERT_TRUE(search()) << DataFile("units.json").toStdString()
                          << (simLog + sim.pProcess->readAll()).toStdString();
    auto typeLabel = [&](const char* label) {
        Output("xdotool", {"key", "F2"}, env);
        Output("xdotool", {"type", "--delay", "20", label}, env);
        Output("xdotool", {"key", "Return"}, env);
        return QTest::qWaitFor([&] { return DataFile("labels.csv").contains(label); }, 10000);
    };
    Output("xdotool", {"key", "Down"}, env);
    ASSERT_TRUE(typeLabel("bench-b")) << DataFile("labels.csv").toStdString();
    const QByteArray labelled = DataFile("labels.csv");
    const QByteArray mac = labelled.mid(labelled.indexOf("\n") + 1, 17);

    ASSERT_TRUE(search());
    ASSERT_TRUE(typeLabel("again"));
    EXPECT_EQ(DataFile("labels.csv"), "mac,label,note\r\n" + mac + ",again,\r\n");

    // The list mode prints the label the window saved, in JSON and CSV.
    Output("xdotool", {"key", "alt+F4"}, env);
    ASSERT_TRUE(finder.pProcess->waitForFinished(10000));
    for (const char* format : {"--json", "--csv"}) {
        QProcess list;
        list.setProcessEnvironment(env);
        const auto argv = net->ExecArgv(NetnsPair::FIRST, LUMVARD_PROGRAM, {"--list", format});
        QStringList args;
        for (std::size_t i = 1; i < argv.size(); ++i)
            args << QString::fromStdString(argv[i]);
        list.start(QString::fromStdString(argv[0]), args);
        ASSERT_TRUE(list.waitForFinished(30000));
        const QByteArray out = list.readAllStandardOutput();
        EXPECT_TRUE(out.contains(format == QLatin1String("--json") ? "\"userLabel\": \"again\""
                                                                   : ",again\r\n"))
            << out.toStdString();
    }
}

} // namespace

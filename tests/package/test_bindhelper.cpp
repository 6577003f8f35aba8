// The window serves port 69 for a normal user through halvex-bind, the only file with a
// capability, and holds none itself: a Qt plugin path a user chooses runs with nothing more than
// the user's rights. The helper binds nothing but port 69 and only for a caller with a channel.

#include "netns.h"
#include "sharedfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

QString ReadText(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool WriteText(const QString& strPath, const QByteArray& text) {
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

struct Refusal {
    const char* pName;
    QStringList args;
};

class BindHelperRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(BindHelperRefuses, AnythingButPort69WithAChannel) {
    QProcess helper;
    helper.start(BIND_HELPER, GetParam().args);
    ASSERT_TRUE(helper.waitForFinished(10000));
    EXPECT_EQ(helper.exitCode(), 2);
    EXPECT_TRUE(helper.readAllStandardError().startsWith("usage: halvex-bind 69"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BindHelperRefuses,
    testing::Values(Refusal{"OtherPort", {"80"}}, Refusal{"NoPort", {}},
                    Refusal{"ExtraArgument", {"69", "69"}},
                    // Without a Unix socket as descriptor 3 there is nobody to hand the port to.
                    Refusal{"NoChannel", {"69"}}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.pName; });

TEST(BindHelper, WindowServesPort69AsNobodyWithoutACapability) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: a network namespace, setcap and another user";
    for (const char* pTool : {"setpriv", "setcap", "curl"})
        if (QStandardPaths::findExecutable(pTool).isEmpty())
            GTEST_SKIP() << "needs " << pTool;
    std::string whyNot;
    auto net =
        lh::testsupport::NetnsPair::Create({.prefix = "lhbind", .subnet = "192.168.81"}, whyNot);
    if (!net)
        GTEST_SKIP() << whyNot;

    // The programs as a package installs them, in a folder of the test's own where the
    // capability can be set, readable for nobody.
    auto shared = lh::testsupport::SharedFolder::Create(whyNot);
    if (!shared)
        GTEST_SKIP() << whyNot;
    const QString strDir = QString::fromStdString(shared->Path().string());
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QString strWindow = strDir + "/halvex";
    const QString strHelper = strDir + "/halvex-bind";
    ASSERT_TRUE(QFile::copy(WINDOW_PROGRAM, strWindow));
    ASSERT_TRUE(QFile::copy(BIND_HELPER, strHelper));
    for (const QString& strFile : {strWindow, strHelper})
        QFile::setPermissions(strFile, open);
    QProcess setcap;
    setcap.start("setcap", {"cap_net_bind_service=+ep", strHelper});
    ASSERT_TRUE(setcap.waitForFinished(10000));
    if (setcap.exitCode() != 0)
        GTEST_SKIP() << "this file system holds no capabilities: "
                     << setcap.readAllStandardError().data();

    ASSERT_TRUE(QDir().mkpath(strDir + "/files") && QDir().mkpath(strDir + "/plugins"));
    const QByteArray image(20000, 'w');
    ASSERT_TRUE(WriteText(strDir + "/files/image.bin", image));
    const QString strSettings = strDir + "/settings.ini";
    ASSERT_TRUE(WriteText(strSettings, ("[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=1\n"
                                        "Velmora\\TFTP\\Settings\\ReadirRoot-0=" +
                                        strDir + "/files\n")
                                           .toUtf8()));
    ASSERT_EQ(::chown(qPrintable(strSettings), 65534, 65534), 0);

    const auto ns = lh::testsupport::NetnsPair::FIRST;
    std::vector<std::string> argv =
        net->ExecArgv(ns, "setpriv",
                      {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                       strWindow.toStdString(), "--settings", strSettings.toStdString()});
    QStringList args;
    for (size_t i = 1; i < argv.size(); ++i)
        args << QString::fromStdString(argv[i]);
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // What a user could point at a plugin of their own.
    env.insert("QT_PLUGIN_PATH", strDir + "/plugins");
    env.insert("HOME", strDir);
    // Qt keeps its runtime folder there; the caller's may be private to root.
    env.insert("TMPDIR", strDir);
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::MergedChannels);
    window.start(QString::fromStdString(argv[0]), args);
    ASSERT_TRUE(window.waitForStarted());

    std::string out;
    auto download = [&](const std::string& strUrl) {
        return net->Run(ns,
                        {"curl", "--tftp-no-options", "--max-time", "5", "-sS", "-o",
                         (strDir + "/got.bin").toStdString(), strUrl},
                        &out) == 0;
    };
    // The helper's one socket serves both families.
    for (const std::string strUrl : {"tftp://127.0.0.1/image.bin", "tftp://[::1]/image.bin"}) {
        QFile::remove(strDir + "/got.bin");
        EXPECT_TRUE(QTest::qWaitFor([&] { return download(strUrl); }, 20000))
            << strUrl << out << window.readAll().toStdString();
        EXPECT_EQ(QFile(strDir + "/got.bin").size(), image.size()) << strUrl;
    }

    const QString strStatus = ReadText(QString("/proc/%1/status").arg(window.processId()));
    EXPECT_TRUE(strStatus.contains(QRegularExpression("\\nUid:\\t65534\\t")))
        << strStatus.toStdString();
    for (const char* pSet : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_TRUE(strStatus.contains(QString("\n%1:\t0000000000000000\n").arg(pSet)))
            << pSet << "\n"
            << strStatus.toStdString();
    QProcess getcap;
    getcap.start("getcap", {strWindow});
    ASSERT_TRUE(getcap.waitForFinished(10000));
    EXPECT_FALSE(getcap.readAllStandardOutput().contains("cap_"));

    window.terminate();
    if (!window.waitForFinished(10000)) {
        window.kill();
        window.waitForFinished();
    }
}

} // namespace

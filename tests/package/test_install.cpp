// cmake --install to another prefix, or staged with DESTDIR: the capability step acts on the port
// helper this install wrote and says so, no Qt program gets a capability, and the service unit and
// its settings name this install's paths.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString ReadText(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString Capabilities(const QString& strFile) {
    QProcess getcap;
    getcap.start("getcap", {strFile});
    return getcap.waitForFinished(5000) ? QString::fromUtf8(getcap.readAllStandardOutput())
                                        : QString();
}

bool HaveSetcap() {
    return QFile::exists("/usr/sbin/setcap") || QFile::exists("/sbin/setcap");
}

struct InstallCase {
    const char* pName;
    bool bStaged;          // DESTDIR=<dir>/stage with --prefix /usr, as a package build does
    const char* pPrefix;   // relative to the test's folder unless staged
};

class Install : public testing::TestWithParam<InstallCase> {};

TEST_P(Install, CapabilityAndServiceFollowThePrefixOfTheInstall) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const InstallCase& c = GetParam();
    const QString strStage = c.bStaged ? dir.path() + "/stage" : QString();
    const QString strPrefix = c.bStaged ? QString(c.pPrefix) : dir.path() + "/" + c.pPrefix;
    const QString strEtc = strPrefix == "/usr" ? "/etc" : strPrefix + "/etc";
    const QString strBin = strStage + strPrefix + "/libexec/halvex/halvex-bind";

    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DESTDIR");
    if (c.bStaged)
        env.insert("DESTDIR", strStage);
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", strPrefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    const QString strOut = QString::fromUtf8(install.readAll());
    ASSERT_EQ(install.exitCode(), 0) << strOut.toStdString();
    ASSERT_TRUE(QFile::exists(strBin)) << strOut.toStdString();

    // One line of the step, about the file just written, and none about the configure-time path.
    const QStringList lines = strOut.split('\n').filter("-- halvex: ");
    ASSERT_EQ(lines.size(), 1) << strOut.toStdString();
    const QString strLine = lines.front();
    EXPECT_TRUE(strLine.contains(strBin)) << strLine.toStdString();
    if (QString(INSTALL_BIN_AT_CONFIGURE) != strBin) {
        EXPECT_FALSE(strOut.contains(INSTALL_BIN_AT_CONFIGURE)) << strOut.toStdString();
    }
    if (c.bStaged) {
        EXPECT_TRUE(strLine.contains("staged install")) << strLine.toStdString();
        EXPECT_FALSE(Capabilities(strBin).contains("cap_net_bind_service"));
    } else if (::geteuid() != 0) {
        EXPECT_TRUE(strLine.contains("not root; no capability set on " + strBin));
    } else if (HaveSetcap() && strLine.contains("gave " + strBin + " cap_net_bind_service")) {
        EXPECT_TRUE(Capabilities(strBin).contains("cap_net_bind_service"));
    } else {
        // setcap missing, or a file system without extended attributes: said, not hidden.
        EXPECT_TRUE(strLine.contains("setcap")) << strLine.toStdString();
    }

    for (const char* pProgram : {"halvex", "halvexd", "lumvard", "lumvard-unitsim"})
        EXPECT_FALSE(Capabilities(strStage + strPrefix + "/bin/" + pProgram).contains("cap_"))
            << pProgram;

    const QString strUnit =
        ReadText(strStage + strPrefix + "/lib/systemd/system/halvex.service");
    EXPECT_TRUE(strUnit.contains("\nExecStart=" + strPrefix + "/bin/halvexd --syslog-levels "
                                 "--settings " + strEtc + "/halvex/halvex.ini\n"))
        << strUnit.toStdString();
    EXPECT_TRUE(ReadText(strStage + strEtc + "/halvex/halvex.ini").contains("ReadirRoot-0="));
    for (const char* pPage : {"halvex.1.gz", "halvexd.1.gz", "lumvard.1.gz", "lumvard-unitsim.1.gz"})
        EXPECT_TRUE(QFile::exists(strStage + strPrefix + "/share/man/man1/" + pPage)) << pPage;
}

INSTANTIATE_TEST_SUITE_P(Prefixes, Install,
                         testing::Values(InstallCase{"OtherPrefix", false, "opt"},
                                         InstallCase{"StagedUsr", true, "/usr"}),
                         [](const testing::TestParamInfo<InstallCase>& info) {
                             return info.param.pName;
                         });

} // namespace

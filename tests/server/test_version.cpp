// `halvex --version` prints the version that its About box shows, and the packages are that
// version too.

#include "halvexres.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

namespace {

std::string AboutVersion() {
    const QString strPrefix = "Halvex TFTP Server Version ";
    for (const platform::ControlTemplate& control : halvex::AboutDialogTemplate().controls) {
        const QString strText = QString::fromLatin1(control.text ? control.text : "");
        if (strText.startsWith(strPrefix))
            return strText.mid(strPrefix.size()).toStdString();
    }
    return {};
}

// The first match of strPattern's group in a file of the source tree.
std::string Found(const char* pFile, const char* pPattern) {
    QFile file(QStringLiteral(SOURCE_DIR "/") + QLatin1String(pFile));
    if (!file.open(QIODevice::ReadOnly))
        return std::string("(no file)");
    return QRegularExpression(QLatin1String(pPattern), QRegularExpression::MultilineOption)
        .match(QString::fromUtf8(file.readAll()))
        .captured(1)
        .toStdString();
}

TEST(Version, MatchesTheAboutBox) {
    const QString strAboutVersion = QString::fromStdString(AboutVersion());
    ASSERT_FALSE(strAboutVersion.isEmpty());

    QProcess halvex;
    halvex.start(HALVEX_BIN, {"--version"});
    ASSERT_TRUE(halvex.waitForFinished(10000));
    EXPECT_EQ(halvex.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(halvex.readAllStandardOutput()),
              "halvex " + strAboutVersion + "\n");
}

// What the user reads in the About box is the version of the package installed: the newest entry
// of the Debian changelog and of each program's metainfo, and the version CMake builds.
TEST(Version, TheAboutBoxShowsThePackagesVersion) {
    const std::string strAboutVersion = AboutVersion();
    EXPECT_EQ(strAboutVersion, PROJECT_VERSION_TEXT);
    const struct {
        const char* file;
        const char* pattern;
    } sources[] = {
        {"packaging/debian/changelog", R"re(^\S+ \(([^)]+)\))re"},
        {"packaging/metainfo/com.velmora.Halvex.metainfo.xml", R"re(<release version="([^"]+)")re"},
        {"packaging/metainfo/com.velmora.Lumvard.metainfo.xml",
         R"re(<release version="([^"]+)")re"},
        {"man/halvex.1", R"re(^\.TH .* "halvex ([^"]+)")re"},
        {"man/lumvard.1", R"re(^\.TH .* "lumvard ([^"]+)")re"},
    };
    for (const auto& source : sources)
        EXPECT_EQ(strAboutVersion, Found(source.file, source.pattern)) << source.file;
}

} // namespace

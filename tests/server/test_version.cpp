// `halvex --version` prints the version that its About box shows.

#include "halvexres.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(Version, MatchesTheAboutBox) {
    const QString strPrefix = "Halvex TFTP Server Version ";
    QString strAboutVersion;
    for (const platform::ControlTemplate& control : halvex::AboutDialogTemplate().controls) {
        const QString strText = QString::fromLatin1(control.text ? control.text : "");
        if (strText.startsWith(strPrefix))
            strAboutVersion = strText.mid(strPrefix.size());
    }
    ASSERT_FALSE(strAboutVersion.isEmpty());

    QProcess halvex;
    halvex.start(HALVEX_BIN, {"--version"});
    ASSERT_TRUE(halvex.waitForFinished(10000));
    EXPECT_EQ(halvex.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(halvex.readAllStandardOutput()),
              "halvex " + strAboutVersion + "\n");
}

} // namespace

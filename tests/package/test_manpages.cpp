// Every program's manual page lists the options its --help lists, no more and no fewer.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using OptionSet = std::set<std::string>;

// "  -h, --help   Displays ..." and "  --port <N>   UDP port ...": the long names.
OptionSet HelpOptions(const QString& strProgram, const QStringList& args, QString& strError) {
    // A timeout or a non-zero exit fills strError and returns an empty set.
    QProcess process;
    process.start(strProgram, args);
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
        strError = strProgram + " " + args.join(' ') + " failed: " + process.readAllStandardError();
        return {};
    }
    OptionSet options;
    // Matches an indented line with an optional short option in front and captures the long name.
    // "  -h, --help   Displays" gives "help", and "  --port <N>" gives "port". A line without
    // leading space never matches.
    static const QRegularExpression option(R"(^\s+(?:-\w, )?--([a-z0-9-]+))");
    for (const QString& strLine : QString::fromUtf8(process.readAllStandardOutput()).split('\n'))
        if (const auto match = option.match(strLine); match.hasMatch())
            options.insert(match.captured(1).toStdString());
    return options;
}

// The tag lines (after .TP) of the OPTIONS section: ".BI \-\-port " N"".
OptionSet ManOptions(const QString& strPage) {
    QFile file(strPage);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    OptionSet options;
    // In troff source each hyphen is written \-, so "\-\-write\-dir" captures "write\-dir". The
    // backslashes are then removed to get "write-dir".
    static const QRegularExpression name(R"(\\-\\-([a-z0-9\\-]+))");
    bool bInOptions = false;
    bool bTag = false;
    for (const QString& strLine : QString::fromUtf8(file.readAll()).split('\n')) {
        // Every .SH line starts a new section, and only the exact line ".SH OPTIONS" turns reading
        // on.
        if (strLine.startsWith(".SH"))
            bInOptions = strLine == ".SH OPTIONS";
        else if (bInOptions && bTag)
            for (const auto& match : name.globalMatch(strLine))
                options.insert(match.captured(1).remove('\\').toStdString());
        // bTag is set after the checks above, so it holds true only while reading the line right
        // after a .TP, which is the tag line. Description lines are not read.
        bTag = strLine.startsWith(".TP");
    }
    return options;
}

struct ManPage {
    const char* pName;
    const char* pProgram;
    QStringList args;
    const char* pPage;
};

class ManPages : public testing::TestWithParam<ManPage> {};

TEST_P(ManPages, ListTheOptionsOfHelp) {
    QString strError;
    const OptionSet help = HelpOptions(GetParam().pProgram, GetParam().args, strError);
    ASSERT_TRUE(strError.isEmpty()) << strError.toStdString();
    // Without "help" the parse found nothing, and this stops two empty sets from comparing equal.
    ASSERT_TRUE(help.count("help")) << "no options read from --help";
    EXPECT_EQ(ManOptions(QString(MAN_DIR "/") + GetParam().pPage), help);
}

// The Halvex, HalvexHeadless and Halvexd cases all check halvex.1, so the three --help outputs
// must list the same long options.
INSTANTIATE_TEST_SUITE_P(
    Programs, ManPages,
    testing::Values(ManPage{"Lumvard", LUMVARD_PROGRAM, {"--help"}, "lumvard.1"},
                    ManPage{"Unitsim", UNITSIM_PROGRAM, {"--help"}, "lumvard-unitsim.1"},
                    ManPage{"Halvex", HALVEX_PROGRAM, {"--help"}, "halvex.1"},
                    ManPage{"HalvexHeadless", HALVEX_PROGRAM, {"--headless", "--help"}, "halvex.1"},
                    ManPage{"Halvexd", HALVEXD_PROGRAM, {"--help"}, "halvex.1"}),
    [](const testing::TestParamInfo<ManPage>& info) { return info.param.pName; });

} // namespace

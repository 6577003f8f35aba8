// lumvard [--list [--json | --csv] [--check-boot]] [--show-keys] [--port N] [--broadcast ADDR |
// --adapter NAME...] [--to ADDR[,ADDR...]] [--relay-port N]
#include "bootcheckexport.h"
#include "bootcheckview.h"
#include "filekeeping.h"
#include "findersettings.h"
#include "listfinder.h"
#include "platform/messagebox.h"
#include "platform/socketlib.h"
#include "searchtargets.h"
#include "torvikapp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Returned by fail for every command-line error; help and version return 0 instead.
constexpr int EXIT_USAGE = 2;
// Printed by RunList when the finder cannot start; that path exits with 255.
const char* const BIND_FAILURE_TEXT = "Error unable to bind to socket is Torvik already open?";

// Filled by ParseCommandLine; adapterGiven and targetsGiven tell RunList to keep the command
// line's adapters and targets instead of loading the window's saved ones.
struct Options {
    bool list = false;
    bool json = false;
    bool csv = false;
    bool checkBoot = false;
    bool showKeys = false;
    bool remembered = false;
    bool adapterGiven = false;
    bool targetsGiven = false;
    lumvard::VelmoraSettings network;
};

std::optional<std::uint16_t> ParsePort(const QString& text) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    // Rejects 0 as well as non-numbers and values above 65535, so "0" or "70000" fail with a usage
    // error.
    if (!ok || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The search targets of --to, comma-separated or repeated; gives what is wrong, or nothing.
QString ParseTargets(const QStringList& values, std::vector<std::string>& targets) {
    for (const QString& value : values) {
        const std::vector<std::string> entries = lumvard::SplitTargets(value.toStdString());
        // A value that yields no entries fails the whole option, even if earlier values were
        // already added.
        if (entries.empty())
            return QStringLiteral("--to needs an address such as 10.20.0.255");
        for (const std::string& entry : entries) {
            if (!lumvard::ParseDottedIpv4(entry))
                return QStringLiteral(
                           "--to needs full IPv4 addresses such as 10.20.0.255, not '%1'")
                    .arg(QString::fromStdString(entry));
            // Kept as the user wrote it, not as the parsed number.
            targets.push_back(entry);
        }
    }
    // An empty string means success; the caller tests isEmpty().
    return {};
}

// Gives the exit status for a bad command line or help, or nothing when the program runs.
std::optional<int> ParseCommandLine(const QStringList& arguments, Options& options) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Finds the units on the local network and shows them in a window."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption listOption(
        QStringLiteral("list"),
        QStringLiteral("Run one search without a window and print the units, on the adapters "
                       "ticked under \"Search on\" in the window unless --adapter names them."));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("With --list: print the units as JSON."));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Discovery port (default 20034)."),
                                        QStringLiteral("N"));
    const QCommandLineOption broadcastOption(
        QStringLiteral("broadcast"),
        QStringLiteral("One address the searches go to, routed by the system, instead of "
                       "255.255.255.255 out of every adapter (255.255.255.255 itself means the "
                       "default)."),
        QStringLiteral("ADDR"));
    const QCommandLineOption toOption(
        QStringLiteral("to"),
        QStringLiteral("Search also at these addresses, past a router: a subnet's broadcast "
                       "address (10.20.0.255) or a unit's address; comma-separated or repeated. "
                       "Instead of the search targets saved in the window."),
        QStringLiteral("ADDR[,ADDR...]"));
    const QCommandLineOption relayOption(
        QStringLiteral("relay-port"),
        QStringLiteral("Loopback port that receives a copy of every datagram (default 20035)."),
        QStringLiteral("N"));
    const QCommandLineOption csvOption(QStringLiteral("csv"),
                                       QStringLiteral("With --list: print the units as CSV."));
    const QCommandLineOption adapterOption(
        QStringLiteral("adapter"),
        QStringLiteral("Search only on this network adapter; repeat it for several (default: "
                       "every adapter that can broadcast)."),
        QStringLiteral("NAME"));
    const QCommandLineOption rememberedOption(
        QStringLiteral("remembered"),
        QStringLiteral("With --list: also list the units seen before that did not answer, "
                       "marked missing."));
    const QCommandLineOption checkBootOption(
        QStringLiteral("check-boot"),
        QStringLiteral(
            "With --list: ask each unit's TFTP server for its boot file (a read request, "
            "stopped at once) and report the result."));
    const QCommandLineOption showKeysOption(
        QStringLiteral("show-keys"),
        QStringLiteral("With --json, and in the window's Save list: the WiFi keys in clear "
                       "(masked otherwise)."));
    const QCommandLineOption versionOption(
        QStringLiteral("version"),
        QStringLiteral("Print the version (the window's caption) and exit."));
    parser.addOptions({listOption, jsonOption, csvOption, checkBootOption, rememberedOption,
                       showKeysOption, portOption, broadcastOption, adapterOption, toOption,
                       relayOption, versionOption});

    // Prints the message and the help hint to stderr and returns EXIT_USAGE, so each check below
    // can simply return fail(...).
    auto fail = [&](const QString& message) {
        std::fprintf(stderr, "lumvard: %s\nTry 'lumvard --help' for the options.\n",
                     qPrintable(message));
        return EXIT_USAGE;
    };

    // parse() rather than process(), so errors reach fail and its exit status instead of Qt's own
    // handling.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(helpOption)) {
        QString help = parser.helpText();
        // No application object exists yet while parsing, so the help text carries a placeholder
        // for the program name, replaced here.
        help.replace(QStringLiteral("<executable_name>"), QStringLiteral("lumvard"));
        std::fputs(qPrintable(help), stdout);
        return 0;
    }
    // Checked before the other option rules, so "--version --json" still prints the version and
    // exits 0.
    if (parser.isSet(versionOption)) {
        std::printf("lumvard %s\n", LUMVARD_VERSION);
        return 0;
    }
    // Anything not an option is refused; only the first such argument is named.
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    options.list = parser.isSet(listOption);
    options.json = parser.isSet(jsonOption);
    options.csv = parser.isSet(csvOption);
    options.showKeys = parser.isSet(showKeysOption);
    // The order of these checks decides which error is shown: "--csv --json" without --list
    // reports "--json needs --list", not the exclusion.
    if (options.json && !options.list)
        return fail(QStringLiteral("--json needs --list"));
    if (options.csv && !options.list)
        return fail(QStringLiteral("--csv needs --list"));
    options.checkBoot = parser.isSet(checkBootOption);
    options.remembered = parser.isSet(rememberedOption);
    if (options.remembered && !options.list)
        return fail(QStringLiteral("--remembered needs --list"));
    if (options.checkBoot && !options.list)
        return fail(QStringLiteral("--check-boot needs --list"));
    if (options.csv && options.json)
        return fail(QStringLiteral("--csv and --json exclude each other"));
    if (parser.isSet(portOption)) {
        // Uses the same 1..65535 rule as --relay-port below.
        const auto port = ParsePort(parser.value(portOption));
        if (!port)
            return fail(QStringLiteral("--port needs a number from 1 to 65535, not '%1'")
                            .arg(parser.value(portOption)));
        options.network.port = *port;
    }
    if (parser.isSet(relayOption)) {
        const auto port = ParsePort(parser.value(relayOption));
        if (!port)
            return fail(QStringLiteral("--relay-port needs a number from 1 to 65535, not '%1'")
                            .arg(parser.value(relayOption)));
        options.network.relayPort = *port;
    }
    if (parser.isSet(broadcastOption)) {
        const auto parsed = lumvard::ParseDottedIpv4(parser.value(broadcastOption).toStdString());
        if (!parsed)
            return fail(QStringLiteral("--broadcast needs a full IPv4 address such as "
                                       "192.168.10.255, not '%1'")
                            .arg(parser.value(broadcastOption)));
        // The parsed value is in network order; QHostAddress wants host order.
        const QHostAddress address(qFromBigEndian(*parsed));
        // The limited broadcast is what every search sends, out of each adapter.
        if (address != QHostAddress(QHostAddress::Broadcast)) {
            options.network.broadcastAddress = address;
            options.network.everyAdapter = false;
        }
    }
    if (parser.isSet(adapterOption)) {
        // Relies on --broadcast having been handled above; only a non-default broadcast address
        // clears everyAdapter.
        if (!options.network.everyAdapter)
            return fail(QStringLiteral("--adapter and --broadcast exclude each other"));
        // Adapters are listed now, at parse time, and a name must be among the searchable ones.
        const auto all = lumvard::ListAdapters();
        QStringList known;
        for (const lumvard::Adapter& adapter : lumvard::SearchableAdapters(all))
            known << QString::fromStdString(adapter.name);
        const QString knownText =
            known.isEmpty() ? QStringLiteral("none") : known.join(QStringLiteral(", "));
        for (const QString& name : parser.values(adapterOption)) {
            if (!known.contains(name)) {
                const auto it = std::find_if(all.begin(), all.end(), [&](const auto& adapter) {
                    return adapter.name == name.toStdString();
                });
                // An adapter that exists gets its own reason for not being searchable; an unknown
                // name gets WhyNotListed's reason. The message also lists the searchable names, or
                // "none".
                const QString why = QString::fromStdString(
                    it != all.end() ? it->WhyNotSearchable()
                                    : lumvard::WhyNotListed(name.toStdString()));
                return fail(QStringLiteral("cannot search on adapter '%1': it %2 (adapters to "
                                           "search on: %3)")
                                .arg(name, why, knownText));
            }
            // The first bad name stops parsing; names before it stay in onlyAdapters, but the
            // program exits anyway.
            options.network.onlyAdapters.push_back(name.toStdString());
        }
        options.adapterGiven = true;
    }
    if (parser.isSet(toOption)) {
        if (const QString error = ParseTargets(parser.values(toOption), options.network.targets);
            !error.isEmpty())
            return fail(error);
        options.targetsGiven = true;
    }
    // Nothing to return: the program goes on to run.
    return std::nullopt;
}

// Takes the options by value, so filling in the saved targets changes only this copy.
int RunList(Options options) {
    if (!platform::AfxSocketInit()) {
        std::fputs("Windows sockets initialization failed.\n", stderr);
        // Exits 1 before any socket is made.
        return 1;
    }
    // The window's search targets, unless named on the command line.
    if (!options.targetsGiven)
        options.network.targets = lumvard::CFinderSettings().SearchTargets();
    // The finder is built with the final settings, including targets loaded from the window when
    // --to was not given.
    lumvard::CListFinder finder(options.network);
    finder.SetDataFolder(lumvard::FinderDataFolder());
    // The same adapters as the window, unless named on the command line.
    if (!options.adapterGiven)
        finder.SetSkippedAdapters(lumvard::CFinderSettings().SkippedAdapters());
    if (!finder.Start()) {
        std::fprintf(stderr, "%s\n", BIND_FAILURE_TEXT);
        return 255;
    }
    // Done ends the event loop, which lets exec() below return and the printing start.
    QObject::connect(&finder, &lumvard::CListFinder::Done, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    QCoreApplication::exec();
    // Runs after the search finished, over the units found, and before any output is built.
    if (options.checkBoot)
        lumvard::CheckBootFilesAndWait(finder.Model().List());
    // The text lines carry the boot checks' results when there were any.
    const bool remembered = options.remembered;
    // JSON, else CSV, else plain text; the parser already refused --csv with --json. --show-keys
    // affects only the JSON here.
    const QByteArray out = options.json
                               ? lumvard::JsonText(finder.Json(options.showKeys, remembered))
                           : options.csv ? finder.Csv(remembered).toUtf8()
                                         : finder.Text(remembered).toUtf8();
    // Written by size, so the whole buffer goes out whatever it contains.
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    // Flushed before the stderr messages so the two streams appear in order on one terminal.
    std::fflush(stdout);
    // Diagnostics go to stderr, keeping stdout to the listing alone.
    if (const QString skipped = finder.SkippedText(); !skipped.isEmpty())
        std::fprintf(stderr, "%s\n", skipped.toUtf8().constData());
    for (const QString& problem : finder.MemoryProblems())
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
    // The sentence for nobody answering names the targets left out too.
    if (const QString empty = finder.EmptyResultText(); !empty.isEmpty())
        std::fprintf(stderr, "%s\n", empty.toUtf8().constData());
    else if (const std::string note = finder.TargetNote(); !note.empty())
        std::fprintf(stderr, "%s\n", note.c_str());
    // Exits 0 even when no unit answered; that case is reported only on stderr.
    return 0;
}

} // namespace

// The command line is parsed before any application object exists, so help and usage errors exit
// without starting Qt.
int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Options options;
    // Any status, including 0 from help or version, ends the program here.
    if (const auto status = ParseCommandLine(arguments, options))
        return *status;

    // List mode needs no window, so a QCoreApplication suffices; RunList uses its instance for the
    // event loop.
    if (options.list) {
        QCoreApplication app(argc, argv);
        return RunList(options);
    }
    QApplication app(argc, argv);
    lumvard::TorvikOptions torvik;
    // Only the network settings, showKeys and the data folder reach the window; the adapters and
    // targets given on the command line travel inside network.
    torvik.network = options.network;
    torvik.showKeys = options.showKeys;
    torvik.dataFolder = lumvard::FinderDataFolder();
    lumvard::CTorvikApp theApp(torvik);
    theApp.InitInstance();
    // Keeps the low 8 bits of the exit code: 256 becomes 0 and -1 becomes 255.
    return theApp.ExitCode() & 0xFF;
}

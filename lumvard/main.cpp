// lumvard [--list [--json | --csv] [--check-boot]] [--port N] [--broadcast ADDR | --adapter
// NAME...] [--relay-port N]
#include "bootcheckexport.h"
#include "bootcheckview.h"
#include "listfinder.h"
#include "platform/messagebox.h"
#include "platform/socketlib.h"
#include "torvikapp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <cstdio>
#include <optional>

namespace {

constexpr int EXIT_USAGE = 2;
const char* const BIND_FAILURE_TEXT = "Error unable to bind to socket is Torvik already open?";

struct Options {
    bool list = false;
    bool json = false;
    bool csv = false;
    bool checkBoot = false;
    lumvard::VelmoraSettings network;
};

std::optional<std::uint16_t> ParsePort(const QString& text) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Gives the exit status for a bad command line or help, or nothing when the program runs.
std::optional<int> ParseCommandLine(const QStringList& arguments, Options& options) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Finds the units on the local network and shows them in a window."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption listOption(
        QStringLiteral("list"),
        QStringLiteral("Run one search without a window and print the units."));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("With --list: print the units as JSON."));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Discovery port (default 20034)."),
                                        QStringLiteral("N"));
    const QCommandLineOption broadcastOption(
        QStringLiteral("broadcast"),
        QStringLiteral("Address the searches go to (default 255.255.255.255)."),
        QStringLiteral("ADDR"));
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
    const QCommandLineOption checkBootOption(
        QStringLiteral("check-boot"),
        QStringLiteral(
            "With --list: ask each unit's TFTP server for its boot file (a read request, "
            "stopped at once) and report the result."));
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("Print the version and exit."));
    parser.addOptions({listOption, jsonOption, csvOption, portOption, broadcastOption,
                       adapterOption, relayOption, checkBootOption, versionOption});

    auto fail = [&](const QString& message) {
        std::fprintf(stderr, "lumvard: %s\nTry 'lumvard --help' for the options.\n",
                     qPrintable(message));
        return EXIT_USAGE;
    };

    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(helpOption)) {
        QString help = parser.helpText();
        help.replace(QStringLiteral("<executable_name>"), QStringLiteral("lumvard"));
        std::fputs(qPrintable(help), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("lumvard %s\n", LUMVARD_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    options.list = parser.isSet(listOption);
    options.json = parser.isSet(jsonOption);
    options.csv = parser.isSet(csvOption);
    if (options.json && !options.list)
        return fail(QStringLiteral("--json needs --list"));
    if (options.csv && !options.list)
        return fail(QStringLiteral("--csv needs --list"));
    options.checkBoot = parser.isSet(checkBootOption);
    if (options.checkBoot && !options.list)
        return fail(QStringLiteral("--check-boot needs --list"));
    if (options.csv && options.json)
        return fail(QStringLiteral("--csv and --json exclude each other"));
    if (parser.isSet(portOption)) {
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
        const QHostAddress address(parser.value(broadcastOption));
        if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol)
            return fail(QStringLiteral("--broadcast needs an IPv4 address, not '%1'")
                            .arg(parser.value(broadcastOption)));
        options.network.broadcastAddress = address;
        options.network.everyAdapter = false;
    }
    if (parser.isSet(adapterOption)) {
        if (parser.isSet(broadcastOption))
            return fail(QStringLiteral("--adapter and --broadcast exclude each other"));
        const auto searchable = lumvard::SearchableAdapters(lumvard::ListAdapters());
        QStringList known;
        for (const lumvard::Adapter& adapter : searchable)
            known << QString::fromStdString(adapter.name);
        for (const QString& name : parser.values(adapterOption)) {
            if (!known.contains(name))
                return fail(QStringLiteral("no adapter '%1' to search on (adapters: %2)")
                                .arg(name, known.isEmpty() ? QStringLiteral("none")
                                                           : known.join(QStringLiteral(", "))));
            options.network.onlyAdapters.push_back(name.toStdString());
        }
    }
    return std::nullopt;
}

int RunList(const Options& options) {
    if (!platform::AfxSocketInit()) {
        std::fputs("Windows sockets initialization failed.\n", stderr);
        return 1;
    }
    lumvard::CListFinder finder(options.network);
    if (!finder.Start()) {
        std::fprintf(stderr, "%s\n", BIND_FAILURE_TEXT);
        return 255;
    }
    QObject::connect(&finder, &lumvard::CListFinder::Done, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    QCoreApplication::exec();
    if (options.checkBoot)
        lumvard::CheckBootFilesAndWait(finder.Tree());
    const QByteArray out = options.json        ? QJsonDocument(finder.Json()).toJson()
                           : options.csv       ? finder.Csv().toUtf8()
                           : options.checkBoot ? lumvard::ListTextWithBoot(finder.Tree()).toLatin1()
                                               : finder.Text().toLatin1();
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    std::fflush(stdout);
    if (const QString empty = finder.EmptyResultText(); !empty.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(empty));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Options options;
    if (const auto status = ParseCommandLine(arguments, options))
        return *status;

    if (options.list) {
        QCoreApplication app(argc, argv);
        return RunList(options);
    }
    QApplication app(argc, argv);
    lumvard::TorvikOptions torvik;
    torvik.network = options.network;
    lumvard::CTorvikApp theApp(torvik);
    theApp.InitInstance();
    return theApp.ExitCode() & 0xFF;
}

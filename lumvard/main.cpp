// lumvard [--list] [--json] [--port N] [--broadcast ADDR] [--relay-port N]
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
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("Print the version and exit."));
    parser.addOptions(
        {listOption, jsonOption, portOption, broadcastOption, relayOption, versionOption});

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
    if (options.json && !options.list)
        return fail(QStringLiteral("--json needs --list"));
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
    const QByteArray out = options.json
                               ? QJsonDocument(finder.Json()).toJson(QJsonDocument::Indented)
                               : finder.Text().toLatin1();
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    std::fflush(stdout);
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

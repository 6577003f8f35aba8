// Halvex: a TFTP server. `halvex --headless` serves without a window.

#include "HeadlessServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

constexpr int EXIT_USAGE = 2;

struct Options {
    bool bHeadless = false;
    HeadlessOptions server;
};

int UsageError(const QString& strMessage) {
    std::fprintf(stderr, "halvex: %s\nTry 'halvex --help'.\n", qPrintable(strMessage));
    return EXIT_USAGE;
}

// Fills options from the command line; returns an exit status when the program must end here.
std::optional<int> ParseOptions(const QCoreApplication& app, Options& options) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Halvex, a TFTP server.");
    parser.addHelpOption();
    const QCommandLineOption headless("headless", "Serve without a window; status texts go to "
                                                  "stdout, message texts to stderr.");
    const QCommandLineOption port("port",
                                  "UDP port to serve on (default 69; 0 lets the system "
                                  "choose and prints it).",
                                  "N", "69");
    const QCommandLineOption readDir("read-dir",
                                     "Directory to serve files from; repeat for more, searched in "
                                     "the order given.",
                                     "DIR");
    const QCommandLineOption writeDir("write-dir", "Directory that write requests store into.",
                                      "DIR");
    const QCommandLineOption enableWrite("enable-write", "Accept write requests.");
    parser.addOptions({headless, port, readDir, writeDir, enableWrite});

    if (!parser.parse(app.arguments()))
        return UsageError(parser.errorText());
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return UsageError("unexpected argument: " + parser.positionalArguments().first());

    bool bOk = false;
    const uint nPort = parser.value(port).toUInt(&bOk);
    if (!bOk || nPort > 65535)
        return UsageError("--port needs a number from 0 to 65535, not '" + parser.value(port) +
                          "'");

    options.bHeadless = parser.isSet(headless);
    options.server.nPort = static_cast<quint16>(nPort);
    for (const QString& strDir : parser.values(readDir))
        options.server.readDirs.push_back(strDir.toLocal8Bit().toStdString());
    options.server.strWriteDir = parser.value(writeDir).toLocal8Bit().toStdString();
    options.server.bEnableWrite = parser.isSet(enableWrite);
    // An empty write directory would put uploads at the root of the file system.
    if (options.server.bEnableWrite && options.server.strWriteDir.empty())
        return UsageError("--enable-write needs --write-dir DIR");
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("halvex");

    Options options;
    if (const std::optional<int> nExit = ParseOptions(app, options))
        return *nExit;

    // Without a window built in, the headless server is the whole program.
    return RunHeadlessServer(options.server);
}

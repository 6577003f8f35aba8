/*
 * Turns the command line into Options for both programs. ParseOptions builds one Qt parser with
 * every option, answers --help and --version itself, checks numbers, addresses and the options
 * that need --headless, and fills the server, boot and given-flag parts of Options. It returns an
 * exit status when the program should stop and none when it should go on. GivenSettings then
 * passes on only what the command line set, so the caller can merge it with the settings file, and
 * ArgumentsOf converts argv for these parsers.
 */
#include "serveroptions.h"

#include "NetAddress.h"
#include "optionsetting.h"
#include "pathbytes.h"
#include "settingsstore.h"

#include <QCommandLineParser>

#include <cstdio>
#include <utility>

namespace halvex {

// Every usage error shares one exit status and points to --help under the name halvex, even when
// halvexd prints it.
int UsageError(const QString& strMessage) {
    std::fprintf(stderr, "halvex: %s\nTry 'halvex --help'.\n", qPrintable(strMessage));
    return EXIT_USAGE;
}

namespace {

// These four live at namespace scope, so ReadBootOptions can test them in one loop and
// ParseOptions can add them to its parser.
const QCommandLineOption REMAP("remap",
                               "With --headless: rewrite or refuse requested names by the rules "
                               "of this file (one rule a line).",
                               "FILE");
const QCommandLineOption STRICT_NAMES("strict-names",
                                      "With --headless: serve names as they came: no leading "
                                      "slash or trailing junk dropped, no case fallback.");
const QCommandLineOption UPLOADS("uploads",
                                 "With --headless: what an upload does to an existing name: "
                                 "replace (default), create-only or keep-both.",
                                 "MODE");
const QCommandLineOption PORT_RANGE("port-range",
                                    "With --headless: the ports transfers answer from, as "
                                    "50000-50099 (default: any free port).",
                                    "FIRST-LAST");

std::optional<int> ReadBootOptions(const QCommandLineParser& parser, bool bHeadless,
                                   BootGiven& boot) {
    // Without --headless, the first of the four that is set stops parsing and is named by its
    // first name, as in "--remap needs --headless".
    for (const QCommandLineOption* pOption : {&REMAP, &STRICT_NAMES, &UPLOADS, &PORT_RANGE}) {
        if (!bHeadless && parser.isSet(*pOption))
            return UsageError("--" + pOption->names().first() +
                              " needs --headless; the window reads it from its settings");
    }
    if (parser.isSet(REMAP))
        boot.strRemapFile = PathFromText(parser.value(REMAP));
    // Always assigned, so an absent --strict-names gives false; the other three fields keep their
    // defaults when their option is absent.
    boot.bStrictNames = parser.isSet(STRICT_NAMES);
    if (parser.isSet(UPLOADS)) {
        // An unknown mode leaves uploads empty, and that is the test for the error below.
        boot.uploads = ParseUploadPolicy(parser.value(UPLOADS).toStdString());
        if (!boot.uploads)
            return UsageError("--uploads needs replace, create-only or keep-both, not '" +
                              parser.value(UPLOADS) + "'");
    }
    if (parser.isSet(PORT_RANGE)) {
        std::string strError;
        // The parser writes its reason into strError, which is added to the message.
        boot.ports = ParsePortRange(parser.value(PORT_RANGE).toStdString(), &strError);
        if (!boot.ports)
            return UsageError("--port-range: " + QString::fromStdString(strError));
    }
    return std::nullopt;
}

} // namespace

// bHeadlessProgram is true for halvexd, which counts as --headless even without the flag.
std::optional<int> ParseOptions(const QStringList& args, bool bHeadlessProgram, Options& options) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Halvex, a TFTP server.");
    parser.addHelpOption();
    const QCommandLineOption headless("headless", "Serve without a window; status texts go to "
                                                  "stdout, message texts to stderr.");
    // The default "69" means value() returns it when --port is absent, so the check below always
    // has text to read.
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
    const QCommandLineOption settings("settings",
                                      "Keep the settings in this file instead of the user's "
                                      "configuration.",
                                      "FILE");
    const QCommandLineOption maxTransfers(
        "max-transfers",
        "Transfers running at once in all (default 0: as many as the open-file limit allows).", "N",
        "0");
    const QCommandLineOption maxPerClient(
        "max-per-client",
        QString("Transfers running at once for one client address (default %1; 0: no limit).")
            .arg(DEFAULT_MAX_PER_CLIENT),
        "N", QString::number(DEFAULT_MAX_PER_CLIENT));
    const QCommandLineOption log("log",
                                 "With --headless: append every status text and transfer event to "
                                 "this file, one timestamped line each.",
                                 "FILE");
    const QCommandLineOption quiet("quiet", "With --headless: no status texts on stdout.");
    const QCommandLineOption negotiate("options", "With --headless: answer requests for blksize, "
                                                  "tsize, timeout and windowsize with an OACK.");
    const QCommandLineOption noNegotiate("no-options", "With --headless: ignore options, "
                                                       "whatever the settings say.");
    const QCommandLineOption syslogLevels("syslog-levels",
                                          "With --headless: begin every line with its syslog "
                                          "level (<6>, <4>, <3>) for the journal.");
    const QCommandLineOption singlePort("single-port",
                                        "With --headless: answer every transfer from the "
                                        "server's port instead of a port of its own (for a "
                                        "firewall that passes only that port; no windowsize).");
    const QCommandLineOption address("address",
                                     "With --headless: serve only this local address, IPv4 or "
                                     "IPv6 (fe80::1%eth0 for a link-local one); repeat for more. "
                                     "Default: every address of both families.",
                                     "ADDR");
    const QCommandLineOption version("version", "Print the version and exit.");
    // Handled before these options (historycommand.cpp); listed for --help.
    const QCommandLineOption history("history", "halvexd: print the transfer history and exit "
                                                "(--since WHEN, --unit NAME|MAC, --json, --csv).");
    parser.addOptions({headless, port, readDir, writeDir, enableWrite, settings, maxTransfers,
                       maxPerClient, negotiate, noNegotiate, log, quiet, syslogLevels, singlePort,
                       address, history, version, REMAP, STRICT_NAMES, UPLOADS, PORT_RANGE});

    // Unknown options and options missing their value fail here, before any value is read.
    if (!parser.parse(args))
        return UsageError(parser.errorText());
    if (parser.isSet("help")) {
        // Parsed before any application object exists, so the parser cannot name the program.
        QString strHelp = parser.helpText();
        strHelp.replace("<executable_name>", "halvex");
        std::fputs(qPrintable(strHelp), stdout);
        return 0;
    }
    // Answered before any value is checked, so a bad --port does not stop --version.
    if (parser.isSet(version)) {
        std::printf("halvex %s\n", HALVEX_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return UsageError("unexpected argument: " + parser.positionalArguments().first());
    // halvexd runs RunHistoryCommand before this parser, so only the window program gets here with
    // --history.
    if (parser.isSet(history))
        return UsageError("--history is halvexd's: run halvexd --history");

    bool bOk = false;
    // Anything that is not an unsigned number fails toUInt. The range check then catches values
    // such as 70000, while 0 passes and lets the system choose.
    const uint nPort = parser.value(port).toUInt(&bOk);
    if (!bOk || nPort > 65535)
        return UsageError("--port needs a number from 0 to 65535, not '" + parser.value(port) +
                          "'");

    // One loop parses both limits. Each has a text default, so value() is never empty and an
    // absent option still stores its default.
    for (const auto& [pOption, pValue] :
         {std::pair{&maxTransfers, &options.server.served.limits.nMaxTransfers},
          std::pair{&maxPerClient, &options.server.served.limits.nMaxPerClient}}) {
        const uint nValue = parser.value(*pOption).toUInt(&bOk);
        if (!bOk)
            return UsageError("--" + pOption->names().first() + " needs a number, not '" +
                              parser.value(*pOption) + "'");
        *pValue = nValue;
    }

    // Kept apart from the values, since GivenSettings passes on only the limits the user typed.
    options.bMaxTransfersGiven = parser.isSet(maxTransfers);
    options.bMaxPerClientGiven = parser.isSet(maxPerClient);
    // From here on the options that need --headless are accepted in halvexd without the flag.
    options.bHeadless = bHeadlessProgram || parser.isSet(headless);
    if (!options.bHeadless && (parser.isSet(log) || parser.isSet(quiet)))
        return UsageError("--log and --quiet need --headless");
    if (!options.bHeadless && parser.isSet(syslogLevels))
        return UsageError("--syslog-levels needs --headless");
    options.server.bSyslogLevels = parser.isSet(syslogLevels);
    // Left empty when --log is absent.
    options.server.strLogFile = parser.value(log).toLocal8Bit().toStdString();
    options.server.bQuiet = parser.isSet(quiet);
    if (!options.bHeadless && parser.isSet(singlePort))
        return UsageError(
            "--single-port needs --headless; the window reads SinglePort from its settings");
    options.server.served.bSinglePort = parser.isSet(singlePort);
    if (!options.bHeadless && parser.isSet(address))
        return UsageError(
            "--address needs --headless; the window reads ListenAddresses from its settings");
    // Each address is checked, but the text is stored as given, such as fe80::1%eth0 with its
    // scope.
    for (const QString& strAddress : parser.values(address)) {
        if (!ParseAddress(strAddress.toStdString()))
            return UsageError("--address needs an IPv4 or IPv6 address of this machine, not '" +
                              strAddress + "'");
        options.server.served.listenAddresses.push_back(strAddress.toStdString());
    }
    // Kept so that halvexd loads ListenAddresses from the settings only when no --address was
    // given.
    options.bAddressesGiven = parser.isSet(address);
    if (const std::optional<int> nExit = ReadBootOptions(parser, options.bHeadless, options.boot))
        return nExit;
    if (parser.isSet(negotiate) && parser.isSet(noNegotiate))
        return UsageError("--options and --no-options exclude each other");
    if (!options.bHeadless && (parser.isSet(negotiate) || parser.isSet(noNegotiate)))
        return UsageError("--options and --no-options need --headless; the window has a check box");
    // Either switch counts as given, and only then overwrites bNegotiateOptions; otherwise it
    // stays as Options left it, and halvexd loads it from the settings.
    options.bNegotiateGiven = parser.isSet(negotiate) || parser.isSet(noNegotiate);
    if (options.bNegotiateGiven)
        options.server.served.bNegotiateOptions = parser.isSet(negotiate);
    // Any of the three marks the command line's folders as given, and GivenSettings passes this on
    // as bDirsGiven.
    options.bServerDirsGiven =
        parser.isSet(readDir) || parser.isSet(writeDir) || parser.isSet(enableWrite);
    if (parser.isSet(settings)) {
        // Qt opens files by text names, which cannot hold bytes that are not UTF-8.
        if (!IsValidUtf8(PathFromText(parser.value(settings))))
            return UsageError("--settings needs a file name in UTF-8");
        // Set during parsing, so everything the caller later loads from the settings comes from
        // this file.
        SetSettingsFile(parser.value(settings));
    }
    // The range check above keeps nPort within 0 to 65535, so the narrowing cast loses nothing.
    options.server.nPort = static_cast<quint16>(nPort);
    for (const QString& strDir : parser.values(readDir))
        options.server.served.readDirs.push_back(PathFromText(strDir));
    // An absent --write-dir gives an empty path, which the check below refuses only when writes
    // are enabled.
    options.server.served.strWriteDir = PathFromText(parser.value(writeDir));
    options.server.served.bEnableWrite = parser.isSet(enableWrite);
    // An empty write directory would put uploads at the root of the file system.
    if (options.server.served.bEnableWrite && options.server.served.strWriteDir.empty())
        return UsageError("--enable-write needs --write-dir DIR");
    return std::nullopt;
}

// Copies all served settings as the folder part but the limits only when typed, so limits that
// were not given stay unset for the settings file to supply.
CommandLineSettings GivenSettings(const Options& options) {
    CommandLineSettings given;
    given.bDirsGiven = options.bServerDirsGiven;
    given.dirs = options.server.served;
    if (options.bMaxTransfersGiven)
        given.nMaxTransfers = options.server.served.limits.nMaxTransfers;
    if (options.bMaxPerClientGiven)
        given.nMaxPerClient = options.server.served.limits.nMaxPerClient;
    return given;
}

// Keeps argv[0], which QCommandLineParser takes as the program name, and converts every byte
// string to text with PathToText.
QStringList ArgumentsOf(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << PathToText(argv[i]);
    return args;
}

} // namespace halvex

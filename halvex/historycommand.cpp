/*
 * Handles the history command before any server starts. It spots --history, parses the filter and
 * output form with a Qt parser of its own, reads from the settings where the server keeps its
 * history, loads the rows that match and prints them as a table, JSON or CSV. A failure before
 * printing is reported on stderr and becomes the exit status, and a parse result is either a
 * request or that status.
 */
#include "historycommand.h"

#include "HistoryFormat.h"
#include "HistoryQuery.h"
#include "HistoryRecorder.h"
#include "HistorySettings.h"
#include "HistorySince.h"
#include "pathbytes.h"
#include "serveroptions.h"
#include "settingsstore.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <variant>

namespace halvex {

namespace {

// Unlike UsageError it adds no hint about --help, but it returns the same exit status.
int HistoryError(const std::string& strText) {
    std::fprintf(stderr, "halvex: %s\n", strText.c_str());
    return EXIT_USAGE;
}

// Checks every argument, including any after "--", so one exact "--history" anywhere is enough.
bool AsksForHistory(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--history")
            return true;
    return false;
}

struct HistoryRequest {
    HistoryFilter filter;
    enum class Form { Table, Json, Csv } form = Form::Table;
};

// The request, or the exit status when it is wrong.
std::variant<HistoryRequest, int> ParseHistoryRequest(const QStringList& args) {
    // Separate from ParseOptions, so the server's own options, such as --port, fail here as
    // unknown.
    QCommandLineParser parser;
    const QCommandLineOption history("history", "Print the transfer history and exit.");
    const QCommandLineOption since("since", "Only what ended since: 30m, 2h, 1d or an ISO time.",
                                   "WHEN");
    const QCommandLineOption unit("unit", "Only this unit: its name or MAC.", "NAME|MAC");
    const QCommandLineOption json("json", "Print JSON.");
    const QCommandLineOption csv("csv", "Print CSV.");
    const QCommandLineOption settings("settings", "The settings file that names the history.",
                                      "FILE");
    parser.setApplicationDescription("Prints the transfer history of halvexd (History= in its "
                                     "settings), oldest first.");
    parser.addHelpOption();
    parser.addOptions({history, since, unit, json, csv, settings});
    if (!parser.parse(args))
        return UsageError(parser.errorText());
    if (parser.isSet("help")) {
        QString strHelp = parser.helpText();
        strHelp.replace("<executable_name>", "halvexd");
        std::fputs(qPrintable(strHelp), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return UsageError("unexpected argument: " + parser.positionalArguments().first());
    if (parser.isSet(json) && parser.isSet(csv))
        return UsageError("--json and --csv exclude each other");
    HistoryRequest request;
    if (parser.isSet(since)) {
        // The current time is passed in, so a span such as 2h counts back from this moment.
        const std::optional<int64_t> nSince =
            ParseSince(parser.value(since).toStdString(), HistoryNowMs());
        if (!nSince)
            return UsageError("--since needs a span (30m, 2h, 1d) or an ISO time, not '" +
                              parser.value(since) + "'");
        request.filter.nSinceMs = *nSince;
    }
    // An absent --unit gives an empty string, which is handed to the filter as is.
    request.filter.strUnit = parser.value(unit).toStdString();
    if (parser.isSet(json))
        request.form = HistoryRequest::Form::Json;
    else if (parser.isSet(csv))
        request.form = HistoryRequest::Form::Csv;
    // Set before RunHistoryCommand loads the history settings, so the location is read from this
    // file.
    if (parser.isSet(settings))
        SetSettingsFile(parser.value(settings));
    return request;
}

} // namespace

std::optional<int> RunHistoryCommand(int argc, char** argv) {
    if (!AsksForHistory(argc, argv))
        return std::nullopt;
    QCoreApplication app(argc, argv);
    const std::variant<HistoryRequest, int> parsed = ParseHistoryRequest(ArgumentsOf(argc, argv));
    // Help or a parse error has already been printed; its status is returned unchanged, 0 for
    // --help.
    if (const int* pExit = std::get_if<int>(&parsed))
        return *pExit;
    const HistoryRequest& request = std::get<HistoryRequest>(parsed);
    const HistorySettings settings = LoadServerHistorySettings();
    // A settings value that does not read is reported with the settings file's path added.
    if (!settings.strError.empty())
        return HistoryError(settings.strError + " (" + PathFromText(SettingsFile()) + ")");
    // Off is an error here, since there is nothing to print, and the message names the key to set.
    if (settings.location.kind == HistoryLocation::Kind::Off)
        return HistoryError("the history is off: set History= in " + PathFromText(SettingsFile()));
    const HistoryLoad load = LoadHistory(settings.location, request.filter);
    if (!load.strError.empty())
        return HistoryError(load.strError);
    std::string strOut;
    switch (request.form) {
    case HistoryRequest::Form::Table:
        strOut = HistoryTextTable(load.rows);
        break;
    case HistoryRequest::Form::Json:
        strOut = HistoryJson(load.rows);
        break;
    case HistoryRequest::Form::Csv:
        strOut = HistoryCsv(load.rows);
        break;
    }
    // The text goes out as raw bytes. The status is 1 only when flushing stdout reports an error,
    // and 0 otherwise.
    std::fwrite(strOut.data(), 1, strOut.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace halvex

// halvexd: the Halvex TFTP server without a window, for a terminal or a system service. It needs
// neither a display nor the widget library.

#include "HeadlessServer.h"
#include "UnitServices.h"
#include "headlesssettings.h"
#include "historycommand.h"
#include "optionsetting.h"
#include "pathbytes.h"
#include "serverhistory.h"
#include "serveroptions.h"
#include "settingsstore.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <optional>

namespace {

// A service manager may send SIGHUP (a reload) or SIGTERM right after the start: held from the
// first instruction until the server reads them, none ends it before it can.
void HoldServerSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int nSignal : {SIGHUP, SIGINT, SIGTERM})
        sigaddset(&held, nSignal);
    sigprocmask(SIG_BLOCK, &held, nullptr);
}

// The labels file named in the settings, and the names the finder on this PC hears.
void AttachUnits(halvex::units::UnitServices& units, HeadlessOptions& server) {
    for (SettingsNote& note : units.Start())
        server.startNotes.push_back(std::move(note));
    server.pClientDirectory = &units.Directory();
    server.attachReports = [&units](std::function<void(LogLevel, const std::string&)> report) {
        units.SetReport(std::move(report));
    };
    // SIGHUP reads the labels again with the settings.
    server.reloadSettings = [&units, read = std::move(server.reloadSettings)] {
        units.ReloadLabels();
        return read();
    };
}

int StartError(const halvex::Options& options, const std::string& strText, int nExit) {
    std::fprintf(stderr, "%shalvex: %s\n", options.server.bSyslogLevels ? "<3>" : "",
                 strText.c_str());
    return nExit;
}

} // namespace

int main(int argc, char** argv) {
    HoldServerSignals();
    if (const std::optional<int> nExit = halvex::RunHistoryCommand(argc, argv))
        return *nExit;
    halvex::Options options;
    if (const std::optional<int> nExit =
            halvex::ParseOptions(halvex::ArgumentsOf(argc, argv), true, options))
        return *nExit;
    // Qt's own event loop costs the server less per packet than GLib's.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("halvex");
    // Without directory options the server serves what the settings file keeps; limits on the
    // command line win over those in the settings.
    const halvex::CommandLineSettings given = halvex::GivenSettings(options);
    if (const std::optional<std::string> strError =
            halvex::CheckSettingsFile(given, options.server.startNotes))
        return StartError(options, *strError, 1);
    // The command line's switches stay; folders and limits come from it or the store.
    ServerSettings& served = options.server.served;
    if (const std::optional<std::string> strError = halvex::ResolveServedSettings(given, served))
        return StartError(options,
                          *strError + ": set WriteDir in the settings file (" +
                              halvex::PathFromText(halvex::SettingsFile()) +
                              "), turn EnableWrite off, or give --write-dir DIR",
                          halvex::EXIT_USAGE);
    if (const std::optional<std::string> strError =
            halvex::ResolveBootSettings(options.boot, served))
        return StartError(options, *strError, halvex::EXIT_USAGE);
    if (!options.bNegotiateGiven)
        served.bNegotiateOptions = halvex::LoadNegotiateOptions();
    // A reload reads the option switch too, unless the command line set it: decided here, so the
    // server takes what it reads whole.
    std::optional<bool> bGivenOptions;
    if (options.bNegotiateGiven)
        bGivenOptions = served.bNegotiateOptions.value_or(false);
    options.server.reloadSettings = [given, bGivenOptions, boot = options.boot] {
        SettingsReload reload = halvex::ReloadServedSettings(given);
        if (reload.settings)
            reload.settings->bNegotiateOptions =
                bGivenOptions ? *bGivenOptions : halvex::LoadNegotiateOptions();
        // A remap file broken since the start leaves the running rules in place.
        if (reload.settings) {
            if (std::optional<std::string> strError =
                    halvex::ResolveBootSettings(boot, *reload.settings)) {
                reload.settings.reset();
                reload.strError = *strError;
            }
        }
        return reload;
    };
    served.bSinglePort = served.bSinglePort || halvex::LoadSinglePort();
    if (!options.bAddressesGiven)
        served.listenAddresses = halvex::LoadListenAddresses();
    halvex::ServerHistory history(options.server.bSyslogLevels, served);
    options.server.pObserver = history.Observer();
    if (!history.DatabaseFile().empty()) {
        served.keptFiles.push_back(history.DatabaseFile());
        options.server.reloadSettings = [reload = std::move(options.server.reloadSettings),
                                         kept = served.keptFiles] {
            SettingsReload reloaded = reload();
            if (reloaded.settings)
                reloaded.settings->keptFiles = kept;
            return reloaded;
        };
    }
    if (!history.Note().empty())
        options.server.startNotes.emplace_back(
            history.NoteIsWarning() ? LogLevel::Warn : LogLevel::Info, history.Note());
    halvex::units::UnitServices units(QString::fromStdString(halvex::LoadUnitNamesFile()),
                                      halvex::LoadRelayPort());
    AttachUnits(units, options.server);
    return RunHeadlessServer(options.server);
}

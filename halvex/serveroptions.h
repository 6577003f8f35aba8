#pragma once

// The command line of both halvex programs, the window and halvexd: one set of options, so that
// `halvex --headless` (which runs halvexd) and halvexd take the same ones.

#include "HeadlessServer.h"
#include "bootoptions.h"
#include "headlesssettings.h"

#include <QStringList>

#include <optional>

namespace halvex {

inline constexpr int EXIT_USAGE = 2;

struct Options {
    bool bHeadless = false;
    bool bServerDirsGiven = false;
    bool bMaxTransfersGiven = false;
    bool bMaxPerClientGiven = false;
    bool bNegotiateGiven = false;
    bool bAddressesGiven = false;
    HeadlessOptions server;
    BootGiven boot;
};

// Prints the text to stderr with a hint at --help; returns the usage exit status.
int UsageError(const QString& strMessage);
// Fills options from the command line; returns an exit status when the program must end here
// (--help, --version, a bad option). In halvexd every run is headless.
std::optional<int> ParseOptions(const QStringList& args, bool bHeadlessProgram, Options& options);
// What the command line fixes for the headless server, at start and on every reload.
CommandLineSettings GivenSettings(const Options& options);
// Directory names are bytes: they must reach the server as given, whatever the locale.
QStringList ArgumentsOf(int argc, char** argv);

} // namespace halvex

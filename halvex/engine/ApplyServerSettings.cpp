/*
 * Copies the settings into the borrowed ServedSettings, points the server at those fields, then
 * sets its limits and reports.
 */
#include "ApplyServerSettings.h"

#include "TftpServer.h"

void ApplyServerSettings(TftpServer& server, ServedSettings& served,
                         const ServerSettings& settings) {
    // Stored as 1 or 0 because the server reads the switch through an int pointer.
    served.nWritesEnabled = settings.bEnableWrite ? 1 : 0;
    served.strWriteDir = settings.strWriteDir;
    served.readDirs = settings.readDirs;
    server.SetSettings(&served.nWritesEnabled, &served.strWriteDir, &served.readDirs);
    server.SetLimits(settings.limits);
    server.ReportSettings();
}

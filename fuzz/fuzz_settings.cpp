// The settings store's readers over arbitrary bytes in the settings file, and the check that
// decides whether that file may be overwritten.

#include "serversettings.h"
#include "settingsfile.h"
#include "settingsstore.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace {

const QString& SettingsPath() {
    static QTemporaryDir* pDir = new QTemporaryDir;
    static const QString path = pDir->filePath(QStringLiteral("fuzz.ini"));
    return path;
}

// The store keeps files it has read and takes one of the same size and time for unchanged, so
// each input gets a time of its own.
void GiveNewTime(const QString& path) {
    static time_t nSeconds = 1000000000;
    const timespec times[2] = {{++nSeconds, 0}, {nSeconds, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const QString& path = SettingsPath();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(pData), static_cast<qint64>(nSize));
    }
    GiveNewTime(path);
    halvex::SetSettingsFile(path);
    (void)halvex::IsOurSettingsFile(path);
    std::string strWriteDir;
    std::int32_t bEnableWrite = 0;
    std::int32_t bRunMinimized = 0;
    halvex::ReadDirArray readDirs;
    halvex::LoadSettings(strWriteDir, bEnableWrite, bRunMinimized, readDirs);
    halvex::SettingsKeyPtr root = halvex::OpenSettingsRoot();
    (void)halvex::ReadDwordValue(root.get(), "Settings", "Other", 7);
    (void)halvex::ReadStringValue(root.get(), nullptr, "WriteDir", "none");
    return 0;
}

// The settings store's readers over arbitrary bytes in the settings file, and the check that
// decides whether that file may be overwritten.

#include "serversettings.h"
#include "settingsfile.h"
#include "settingsstore.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// A new name for each input: the store's cache takes a file of the same name, size and time
// for the one it read before.
QString SettingsPath() {
    static QTemporaryDir* pDir = new QTemporaryDir;
    static unsigned nSerial = 0;
    return pDir->filePath(QStringLiteral("fuzz-%1.ini").arg(++nSerial));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const QString path = SettingsPath();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(pData), static_cast<qint64>(nSize));
    }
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
    root.reset();
    QFile::remove(path);
    return 0;
}

// The settings store's readers over arbitrary bytes in the settings file, the check that decides
// whether that file may be overwritten, and the lossless text form of directory names.

#include "pathbytes.h"
#include "storedsettings.h"
#include "settingsfile.h"
#include "settingsstore.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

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
    // Directory names from the command line and the file pass through text and must come back.
    const std::string_view bytes(reinterpret_cast<const char*>(pData), nSize);
    if (halvex::PathFromText(halvex::PathToText(bytes)) != bytes)
        __builtin_trap();

    const QString& path = SettingsPath();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(pData), static_cast<qint64>(nSize));
    }
    GiveNewTime(path);
    halvex::SetSettingsFile(path);
    const bool bOurs = halvex::IsOurSettingsFile(path);
    std::string strWriteDir;
    std::int32_t bEnableWrite = 0;
    std::int32_t bRunMinimized = 0;
    halvex::ReadDirArray readDirs;
    halvex::LoadSettings(strWriteDir, bEnableWrite, bRunMinimized, readDirs);
    {
        halvex::SettingsKeyPtr root = halvex::OpenSettingsRoot();
        (void)halvex::ReadDwordValue(root.get(), "Settings", "Other", 7);
        (void)halvex::ReadStringValue(root.get(), nullptr, "WriteDir", "none");
    }
    // What was loaded from a file of ours is saved and loaded back unchanged.
    if (bOurs) {
        if (halvex::SaveSettings(strWriteDir, bEnableWrite, bRunMinimized, readDirs) !=
            halvex::SaveResult::Saved)
            __builtin_trap();
        GiveNewTime(path);
        std::string strWriteDirBack;
        std::int32_t bEnableWriteBack = 0;
        std::int32_t bRunMinimizedBack = 0;
        halvex::ReadDirArray readDirsBack;
        halvex::LoadSettings(strWriteDirBack, bEnableWriteBack, bRunMinimizedBack, readDirsBack);
        if (strWriteDirBack != strWriteDir || bEnableWriteBack != bEnableWrite ||
            bRunMinimizedBack != bRunMinimized || readDirsBack != readDirs)
            __builtin_trap();
    }
    return 0;
}

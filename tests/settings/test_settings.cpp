/*
 * Tests the settings store, which keeps the write folder, two flags and an ordered read-folder
 * list in an INI file under a fixed key group. The fixture points the store at a temporary file,
 * and Put and Stored read and write raw keys around LoadSettings and SaveSettings. The tests cover
 * defaults, round trips, how counts and stored numbers are parsed, and names that are raw bytes
 * rather than UTF-8. They also cover when an existing file counts as someone else's and must keep
 * every byte. Each save reports Saved, NotOurs or Failed.
 */
#include "pathbytes.h"
#include "settingsfixture.h"
#include "settingsstore.h"
#include "storedsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <cctype>

#include <unistd.h>

using namespace halvex;

namespace {

using lh::testsupport::SETTINGS_KEY;

// Mirrors the four out-parameters of LoadSettings, so a test can load or save them as one value.
struct Settings {
    std::string strWriteDir;
    std::int32_t bEnableWrite = 0;
    std::int32_t bRunMinimized = 0;
    ReadDirArray readDirs;
};

class SettingsStoreTest : public lh::testsupport::SettingsFileFixture {
protected:
    Settings Load() {
        Settings s;
        LoadSettings(s.strWriteDir, s.bEnableWrite, s.bRunMinimized, s.readDirs);
        return s;
    }
    SaveResult Save(const Settings& s) {
        return SaveSettings(s.strWriteDir, s.bEnableWrite, s.bRunMinimized, s.readDirs);
    }
    void WriteFile(const QByteArray& bytes) {
        QFile file(m_strFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray FileBytes() {
        QFile file(m_strFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    // Keys are listed inside SETTINGS_KEY and sorted, so the check does not depend on write order.
    QStringList StoredNames() {
        QSettings raw(m_strFile, QSettings::IniFormat);
        raw.beginGroup(SETTINGS_KEY);
        QStringList keys = raw.childKeys();
        keys.sort();
        return keys;
    }
};

// Even with defaults, a save writes all four values, and ReadirRoot keys appear only for entries.
TEST_F(SettingsStoreTest, FreshStoreGivesDefaultsAndNormalExitWritesFourValues) {
    const Settings s = Load();
    EXPECT_EQ(s.strWriteDir, "");
    EXPECT_EQ(s.bEnableWrite, 0);
    EXPECT_EQ(s.bRunMinimized, 0);
    EXPECT_TRUE(s.readDirs.empty());

    Save(s);
    EXPECT_EQ(StoredNames(),
              (QStringList{"EnableWrite", "ReadirCount", "RunMinimized", "WriteDir"}));
    EXPECT_EQ(Stored("WriteDir").toString(), "");
    EXPECT_EQ(Stored("EnableWrite").toInt(), 0);
    EXPECT_EQ(Stored("RunMinimized").toInt(), 0);
    EXPECT_EQ(Stored("ReadirCount").toInt(), 0);
}

TEST_F(SettingsStoreTest, SavedValuesLoadBack) {
    Settings s;
    // The spaces and comma check that the INI form keeps the name as one string.
    s.strWriteDir = "/srv/t ftp/up, load";
    s.bEnableWrite = 1;
    s.bRunMinimized = 1;
    // Empty entries and duplicates that differ in case come back in order, neither merged nor
    // sorted.
    s.readDirs = {"/b", "", "/A", "/b", "/a", ""};
    Save(s);
    const Settings back = Load();
    EXPECT_EQ(back.strWriteDir, s.strWriteDir);
    EXPECT_EQ(back.bEnableWrite, 1);
    EXPECT_EQ(back.bRunMinimized, 1);
    EXPECT_EQ(back.readDirs, s.readDirs);
}

// The second save leaves ReadirRoot-1 and -2 from the first. Only ReadirCount, now 1, decides how
// many load, so the stale entries are ignored.
TEST_F(SettingsStoreTest, ShrunkListKeepsStaleValuesAndLoadsOne) {
    Settings s;
    s.readDirs = {"/one", "/two", "/three"};
    Save(s);
    s.readDirs = {"/three"};
    Save(s);
    EXPECT_EQ(Stored("ReadirCount").toInt(), 1);
    EXPECT_EQ(Stored("ReadirRoot-0").toString(), "/three");
    EXPECT_EQ(Stored("ReadirRoot-1").toString(), "/two");
    EXPECT_EQ(Stored("ReadirRoot-2").toString(), "/three");
    EXPECT_EQ(Load().readDirs, ReadDirArray{"/three"});
}

// Count 2 with only root 0 stored gives "/only", then "" for the missing root 1.
TEST_F(SettingsStoreTest, CountAboveStoredEntriesAddsEmptyEntries) {
    Put("ReadirCount", 2);
    Put("ReadirRoot-0", "/only");
    EXPECT_EQ(Load().readDirs, (ReadDirArray{"/only", ""}));
}

// Indexes are plain decimal: the eleventh entry is -10, with no -11 and no zero-padded -09.
TEST_F(SettingsStoreTest, ElevenEntriesAreNamedUpToTen) {
    Settings s;
    for (int i = 0; i < 11; ++i)
        s.readDirs.push_back("/d" + std::to_string(i));
    Save(s);
    EXPECT_EQ(Stored("ReadirRoot-10").toString(), "/d10");
    EXPECT_EQ(Stored("ReadirRoot-9").toString(), "/d9");
    EXPECT_FALSE(Stored("ReadirRoot-11").isValid());
    EXPECT_FALSE(Stored("ReadirRoot-09").isValid());
    EXPECT_EQ(Load().readDirs, s.readDirs);
}

// A huge count is cut to MAX_READ_DIRS. Entries past root 0 load as empty strings, as the previous
// test shows for missing roots.
TEST_F(SettingsStoreTest, CountIsBounded) {
    Put("ReadirCount", 2000000000);
    Put("ReadirRoot-0", "/first");
    const Settings s = Load();
    ASSERT_EQ(s.readDirs.size(), static_cast<std::size_t>(MAX_READ_DIRS));
    EXPECT_EQ(s.readDirs.front(), "/first");
}

// The length 12 keeps the zero byte at index 7 in the value, and loading drops it and everything
// after.
TEST_F(SettingsStoreTest, TextIsTakenUpToItsFirstZero) {
    Put("WriteDir", QString::fromUtf8("/srv/up\0junk", 12));
    EXPECT_EQ(Load().strWriteDir, "/srv/up");
}

struct NumberCase {
    const char* stored;
    std::int32_t enableWrite;
    std::size_t dirCount; // the same text stored as "ReadirCount"
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << '"' << c.stored << '"';
}

class StoredNumberTest : public SettingsStoreTest,
                         public ::testing::WithParamInterface<NumberCase> {};

// The same text goes to both keys: EnableWrite keeps the parsed signed value, and ReadirCount
// gives the list size, which is 0 when the value is negative.
TEST_P(StoredNumberTest, ReadsAsSigned32BitOrDefault) {
    const NumberCase& c = GetParam();
    Put("EnableWrite", c.stored);
    Put("ReadirCount", c.stored);
    const Settings s = Load();
    EXPECT_EQ(s.bEnableWrite, c.enableWrite);
    EXPECT_EQ(s.readDirs.size(), c.dirCount);
}

// "4294967295" fits 32 bits and reads as -1, so its count is 0. "4294967296" and beyond do not fit
// and fall back to 0, as do "12abc" and "", which are not whole numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredNumberTest,
    ::testing::Values(NumberCase{"1", 1, 1}, NumberCase{"3", 3, 3}, NumberCase{"-1", -1, 0},
                      NumberCase{"-2147483648", -2147483647 - 1, 0},
                      NumberCase{"4294967295", -1, 0}, NumberCase{"4294967296", 0, 0},
                      NumberCase{"99999999999", 0, 0}, NumberCase{"hello world", 0, 0},
                      NumberCase{"12abc", 0, 0}, NumberCase{"", 0, 0}),
    [](const auto& info) {
        // gtest needs non-empty alphanumeric names, so other characters become '_', a 'v' is
        // prefixed, and the empty value is named "empty".
        std::string name = info.param.stored;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name.empty() ? std::string("empty") : "v" + name;
    });

// Directory names are bytes: those that are not UTF-8 come back unchanged, while UTF-8 names
// stay plain text in the file, as older versions wrote and read them.
TEST_F(SettingsStoreTest, DirectoryNamesAreKeptByteForByte) {
    // The names are a Latin-1 byte, UTF-8 é, 0xFF 0xFE with a comma, a leading @ that QSettings
    // would treat as a special prefix, and a cut-off lead byte 0xC3.
    Settings s;
    s.strWriteDir = "/srv/up\xE9";
    s.readDirs = {"/srv/caf\xE9", "/srv/caf\xC3\xA9", "/srv/\xFF\xFE,x", "/srv/@old", "/srv/\xC3"};
    ASSERT_EQ(Save(s), SaveResult::Saved);
    const Settings back = Load();
    EXPECT_EQ(back.strWriteDir, s.strWriteDir);
    EXPECT_EQ(back.readDirs, s.readDirs);
    // A valid UTF-8 name is stored as plain text, and "@old" reads back as itself.
    EXPECT_EQ(Stored("ReadirRoot-1").toString(), QString::fromUtf8("/srv/caf\u00e9"));
    EXPECT_EQ(Stored("ReadirRoot-3").toString(), "/srv/@old");

    // A hand-written UTF-8 value loads as its UTF-8 bytes.
    Put("ReadirRoot-0", QString::fromUtf8("/plain/caf\u00e9"));
    EXPECT_EQ(Load().readDirs.front(), "/plain/caf\xC3\xA9");
}

// Folder names written into the file by hand in Latin-1 are the bytes of folders that exist: they
// load as those bytes (the store's reader alone would drop them), and a save keeps them.
TEST_F(SettingsStoreTest, FolderNamesWrittenInLatin1ByHandLoadAsTheirBytes) {
    // The 0xE9 bytes are written raw into the file, not escaped, under the section and backslash
    // key form QSettings uses.
    WriteFile("[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=2\n"
              "Velmora\\TFTP\\Settings\\ReadirRoot-0=/srv/caf\xE9\n"
              "Velmora\\TFTP\\Settings\\ReadirRoot-1=/srv/plain\n"
              "Velmora\\TFTP\\Settings\\WriteDir=/srv/up\xE9\n");
    const Settings loaded = Load();
    EXPECT_EQ(loaded.readDirs, (std::vector<std::string>{"/srv/caf\xE9", "/srv/plain"}));
    EXPECT_EQ(loaded.strWriteDir, "/srv/up\xE9");
    ASSERT_EQ(Save(loaded), SaveResult::Saved);
    const Settings again = Load();
    EXPECT_EQ(again.readDirs, loaded.readDirs);
    EXPECT_EQ(again.strWriteDir, loaded.strWriteDir);
}

// bOurs says whether Save may replace the file.
struct FileCase {
    const char* name;
    QByteArray bytes;
    bool bOurs;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsFileTest : public SettingsStoreTest,
                         public ::testing::WithParamInterface<FileCase> {};

// Someone else's file named as the store keeps every byte; a file of ours is rewritten.
TEST_P(SettingsFileTest, OnlyOurFilesAreOverwritten) {
    // For a foreign file, the test requires both NotOurs and unchanged bytes.
    const FileCase& c = GetParam();
    WriteFile(c.bytes);
    Settings s;
    s.readDirs = {"/srv/tftp"};
    const SaveResult result = Save(s);
    if (!c.bOurs) {
        EXPECT_EQ(result, SaveResult::NotOurs);
        EXPECT_EQ(FileBytes(), c.bytes);
        return;
    }
    EXPECT_EQ(result, SaveResult::Saved);
    EXPECT_EQ(Load().readDirs, s.readDirs);
}

// A linear congruential generator with a fixed seed gives the same 4096 bytes on each run. Only
// the top byte of the state is kept, since its low bits repeat quickly.
QByteArray RandomBytes() {
    QByteArray bytes;
    quint32 state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.append(static_cast<char>(state >> 24));
    }
    return bytes;
}

// Empty and blank files and INI files holding other groups count as ours. Markdown, another
// program's INI, a zero byte, a line the store cannot parse, a lone vertical tab, a serialized
// variant, and non-UTF-8 bytes anywhere but a folder value do not.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFileTest,
    ::testing::Values(
        FileCase{"empty", "", true}, FileCase{"blank", "\n  \r\n", true},
        FileCase{"ours", "[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=0\n", true},
        FileCase{
            "ours_with_other_keys",
            "; kept by hand\n[General]\nx=1\n[SOFTWARE]\nVelmora\\TFTP\\Settings\\EnableWrite=1\n",
            true},
        FileCase{"markdown",
                 "# The server\n\nHalvex serves files.\n\n| a | b |\n|---|---|\nkey = value\n",
                 false},
        FileCase{"random_bytes", RandomBytes(), false},
        FileCase{"other_programs_ini", "[core]\n\tbare = false\n", false},
        FileCase{"ini_with_a_zero_byte",
                 QByteArray("[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=0\0\n", 42), false},
        FileCase{"line_the_store_cannot_parse",
                 "#[General]\n[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=1\n", false},
        FileCase{"vertical_tab", "\v", false},
        FileCase{"serialized_variant",
                 "[SOFTWARE]\nVelmora\\TFTP\\Settings\\WriteDir=@Variant(\\0\\0\\0\\n)\n", false},
        // A folder's name may be bytes; nothing else may.
        FileCase{"latin1_folder", "[SOFTWARE]\nVelmora\\TFTP\\Settings\\WriteDir=caf\xE9\n", true},
        FileCase{"latin1_other_value",
                 "[SOFTWARE]\nVelmora\\TFTP\\Settings\\Note=caf\xE9\n"
                 "Velmora\\TFTP\\Settings\\ReadirCount=0\n",
                 false},
        FileCase{"latin1_key", "[SOFTWARE]\nVelmora\\TFTP\\Settings\\caf\xE9\\WriteDir=x\n",
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// Found by the fuzzer: Qt decodes every serialized variant of a file as it loads it, and this one
// asks for gigabytes. Such a file is neither read nor replaced.
TEST_F(SettingsStoreTest, SerializedVariantIsNeitherLoadedNorReplaced) {
    // The length 172 is given because the text holds zero bytes that would otherwise end the
    // literal.
    const QByteArray bytes(
        "; hand edited\n[General]\nx=1\n[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCttings\\"
        "WriteDir=@Variant(\\0\\0\\0\\xG$\x01\x00\xc0`\x00\x00\\x1)\nVelmora\\TFTP\\Settings\\"
        "ReadirRoot-0=a, b, \"c\"^\n  continued\n",
        172);
    WriteFile(bytes);
    EXPECT_TRUE(Load().readDirs.empty());
    EXPECT_EQ(Save(Settings{}), SaveResult::NotOurs);
    EXPECT_EQ(FileBytes(), bytes);
}

// A directory and a device at the store's path are both refused, and the directory still exists
// afterwards.
TEST_F(SettingsStoreTest, DirectoryOrDeviceAsTheStoreIsLeftAlone) {
    for (const QString& path : {m_tmp.path(), QStringLiteral("/dev/null")}) {
        SetSettingsFile(path);
        EXPECT_EQ(Save(Settings{}), SaveResult::NotOurs) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo(m_tmp.path()).isDir());
}

// A second name of the file still shows the old content: the new one replaced it whole, so an
// interrupted save never leaves half a file.
TEST_F(SettingsStoreTest, SavingReplacesTheFileWhole) {
    // The hard link keeps the first file's inode. If Save wrote in place, the witness would show
    // the new content, so matching the old bytes shows a new file took the name.
    Settings s;
    s.strWriteDir = "/first";
    ASSERT_EQ(Save(s), SaveResult::Saved);
    const QByteArray before = FileBytes();
    const QString witness = m_tmp.filePath("witness.ini");
    ASSERT_EQ(::link(qPrintable(m_strFile), qPrintable(witness)), 0);
    s.strWriteDir = "/second";
    ASSERT_EQ(Save(s), SaveResult::Saved);
    EXPECT_EQ(Load().strWriteDir, "/second");
    QFile old(witness);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), before);
}

struct PathCase {
    const char* name;
    std::string bytes;
    bool bUtf8;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class PathTextTest : public ::testing::TestWithParam<PathCase> {};

// For each name, PathToText then PathFromText gives the bytes back. The display form has a
// replacement character only when the bytes are not UTF-8, and valid UTF-8 text equals its plain
// decoding.
TEST_P(PathTextTest, BytesSurviveTheTripThroughText) {
    const PathCase& c = GetParam();
    EXPECT_EQ(IsValidUtf8(c.bytes), c.bUtf8);
    EXPECT_EQ(PathFromText(PathToText(c.bytes)), c.bytes);
    EXPECT_EQ(PathToDisplay(c.bytes).contains(QChar::ReplacementCharacter), !c.bUtf8);
    if (c.bUtf8)
        EXPECT_EQ(PathToText(c.bytes), QString::fromStdString(c.bytes));
}

// The invalid cases are an overlong '/', an encoded surrogate, a code point above U+10FFFF, a
// cut-off sequence, a continuation byte with no lead, and bytes never valid in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Names, PathTextTest,
    ::testing::Values(PathCase{"ascii", "/srv/tftp", true}, PathCase{"latin1", "caf\xE9", false},
                      PathCase{"utf8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
                      PathCase{"overlong_slash", "\xC0\xAF", false},
                      PathCase{"encoded_surrogate", "\xED\xA0\x80", false},
                      PathCase{"beyond_unicode", "\xF4\x90\x80\x80", false},
                      PathCase{"cut_sequence", "a\xE2\x82", false},
                      PathCase{"lone_continuation", "\x80z", false},
                      PathCase{"all_high_bytes", "\xF8\xFE\xFF", false}),
    [](const auto& info) { return std::string(info.param.name); });

// No file can be created under this /proc path, so OpenSettingsRoot gives null, loading resets
// "keep" to the default, and saving reports Failed.
TEST(SettingsStoreUnreachable, DefaultsAndNothingWritten) {
    SetSettingsFile(QStringLiteral("/proc/halvex-none/settings.ini"));
    EXPECT_EQ(OpenSettingsRoot(), nullptr);
    Settings s;
    s.strWriteDir = "keep";
    LoadSettings(s.strWriteDir, s.bEnableWrite, s.bRunMinimized, s.readDirs);
    EXPECT_EQ(s.strWriteDir, "");
    EXPECT_EQ(SaveSettings("/x", 1, 1, {"/y"}), SaveResult::Failed);
    // With no fixture to undo it, the test clears the path it set before later tests run.
    SetSettingsFile(QString());
}

} // namespace

/*
 * Tests the settings store by pointing it at a fresh INI file in a temporary directory for each
 * test. Loading and saving go through LoadSettings and SaveSettings. The fixture reads and plants
 * raw values with QSettings under the same key prefix, as another program or a hand edit would.
 * The tests cover defaults, round trips, the read-directory count and its numbered entries, number
 * parsing, text cut at a zero, and a file that cannot be opened. SetSettingsFile is called before
 * any load or save and cleared again afterwards.
 */
#include "serversettings.h"
#include "settingsstore.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>

using namespace halvex;

namespace {

// Prefix of every raw key; Put, StoredNames and Stored build names from it, so the helpers see the
// same values the store writes.
const QString KEY = QStringLiteral("SOFTWARE/Velmora/TFTP/Settings/");

// Holds the four values that LoadSettings and SaveSettings take by reference; the flags are 32-bit
// signed to match how stored numbers are read.
struct Settings {
    std::string strWriteDir;
    std::int32_t bEnableWrite = 0;
    std::int32_t bRunMinimized = 0;
    ReadDirArray readDirs;
};

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_strFile = m_dir.filePath(QStringLiteral("halvex.ini"));
        SetSettingsFile(m_strFile);
    }
    void TearDown() override { SetSettingsFile(QString()); }

    // Starts from a default-constructed Settings, so a field the store leaves untouched reads as
    // its default.
    Settings Load() {
        Settings s;
        LoadSettings(s.strWriteDir, s.bEnableWrite, s.bRunMinimized, s.readDirs);
        return s;
    }
    void Save(const Settings& s) {
        SaveSettings(s.strWriteDir, s.bEnableWrite, s.bRunMinimized, s.readDirs);
    }
    // Writes raw values the way another program or a hand edit would.
    void Put(const QString& name, const QVariant& value) {
        QSettings raw(m_strFile, QSettings::IniFormat);
        raw.setValue(KEY + name, value);
    }
    // Sorted so the comparison with a fixed list does not depend on the order the INI file keeps.
    QStringList StoredNames() {
        QSettings raw(m_strFile, QSettings::IniFormat);
        raw.beginGroup(KEY);
        QStringList keys = raw.childKeys();
        keys.sort();
        return keys;
    }
    QVariant Stored(const QString& name) {
        return QSettings(m_strFile, QSettings::IniFormat).value(KEY + name);
    }

    QTemporaryDir m_dir;
    QString m_strFile;
};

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
    // The space and comma check that text round-trips unchanged through the INI format.
    s.strWriteDir = "/srv/t ftp/up, load";
    s.bEnableWrite = 1;
    s.bRunMinimized = 1;
    // Duplicates, empty entries and names differing only by case come back in the same order, none
    // dropped or merged.
    s.readDirs = {"/b", "", "/A", "/b", "/a", ""};
    Save(s);
    const Settings back = Load();
    EXPECT_EQ(back.strWriteDir, s.strWriteDir);
    EXPECT_EQ(back.bEnableWrite, 1);
    EXPECT_EQ(back.bRunMinimized, 1);
    EXPECT_EQ(back.readDirs, s.readDirs);
}

// The second save rewrites the count and entry 0 but leaves entries 1 and 2 from the first save;
// load reads only count entries, so they are ignored.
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

// Count 2 with only ReadirRoot-0 stored: the missing ReadirRoot-1 loads as an empty string.
TEST_F(SettingsStoreTest, CountAboveStoredEntriesAddsEmptyEntries) {
    Put("ReadirCount", 2);
    Put("ReadirRoot-0", "/only");
    EXPECT_EQ(Load().readDirs, (ReadDirArray{"/only", ""}));
}

// The index is plain decimal, so entry 10 is "ReadirRoot-10" and entry 9 has no padding
// ("ReadirRoot-09" is absent).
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

// A stored count of two billion is clamped to MAX_READ_DIRS entries, with the stored first entry
// still first.
TEST_F(SettingsStoreTest, CountIsBounded) {
    Put("ReadirCount", 2000000000);
    Put("ReadirRoot-0", "/first");
    const Settings s = Load();
    ASSERT_EQ(s.readDirs.size(), static_cast<std::size_t>(MAX_READ_DIRS));
    EXPECT_EQ(s.readDirs.front(), "/first");
}

// The stored text holds a zero after "/srv/up"; load keeps only the seven characters before it.
TEST_F(SettingsStoreTest, TextIsTakenUpToItsFirstZero) {
    Put("WriteDir", QString::fromUtf8("/srv/up\0junk", 12));
    EXPECT_EQ(Load().strWriteDir, "/srv/up");
}

// dirCount is the expected list size when the same text is stored as ReadirCount; a negative count
// gives none.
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

// For example, "4294967295" wraps to -1 for EnableWrite and, being negative, gives no directories;
// "4294967296" does not fit 32 bits and falls back to 0, as do "12abc" and "".
TEST_P(StoredNumberTest, ReadsAsSigned32BitOrDefault) {
    const NumberCase& c = GetParam();
    Put("EnableWrite", c.stored);
    Put("ReadirCount", c.stored);
    const Settings s = Load();
    EXPECT_EQ(s.bEnableWrite, c.enableWrite);
    EXPECT_EQ(s.readDirs.size(), c.dirCount);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredNumberTest,
    ::testing::Values(NumberCase{"1", 1, 1}, NumberCase{"3", 3, 3}, NumberCase{"-1", -1, 0},
                      NumberCase{"-2147483648", -2147483647 - 1, 0},
                      NumberCase{"4294967295", -1, 0}, NumberCase{"4294967296", 0, 0},
                      NumberCase{"99999999999", 0, 0}, NumberCase{"hello world", 0, 0},
                      NumberCase{"12abc", 0, 0}, NumberCase{"", 0, 0}),
    [](const auto& info) {
        // Test names allow only letters, digits and underscores, so "-1" becomes "v_1" and the
        // empty case is named "empty".
        std::string name = info.param.stored;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name.empty() ? std::string("empty") : "v" + name;
    });

// A path under /proc cannot hold a file, so OpenSettingsRoot gives null; load then resets "keep"
// to the default, and the save must complete with no store to write to.
TEST(SettingsStoreUnreachable, DefaultsAndNothingWritten) {
    SetSettingsFile(QStringLiteral("/proc/halvex-none/settings.ini"));
    EXPECT_EQ(OpenSettingsRoot(), nullptr);
    Settings s;
    s.strWriteDir = "keep";
    LoadSettings(s.strWriteDir, s.bEnableWrite, s.bRunMinimized, s.readDirs);
    EXPECT_EQ(s.strWriteDir, "");
    SaveSettings("/x", 1, 1, {"/y"});
    SetSettingsFile(QString());
}

} // namespace

// The remembered units: what a search leaves in them, the bound, forgetting, and files that do
// not read (kept aside, never lost) or that another finder saved meanwhile.
#include "memorytestfiles.h"
#include "rememberedfile.h"
#include "rememberedunits.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumvard {
namespace {

using test::MacOf;
using test::ReadBytes;
using test::WriteBytes;

// A fixed millisecond base makes every time in these tests exact and repeatable.
constexpr std::int64_t T0 = 1'797'000'000'000; // December 2026

// MacOf gives 02:00:00 plus the low three bytes of n. The address ends in lastOctet, and every
// sighting comes from enp3s0, which the interface lists passed to Saw refer to.
UnitSighting Sighting(std::uint32_t n, std::uint8_t lastOctet, std::string strName = "unit") {
    return {MacOf(n), Ipv4FromOctets(192, 168, 10, lastOctet), std::move(strName), "desc",
            "enp3s0"};
}

// Each test gets a fresh temporary folder. The units file sits two folders down, and Save is
// expected to succeed without them being made first.
class RememberedUnitsTest : public ::testing::Test {
protected:
    QString Path() const { return m_dir.filePath("Velmora/Lumvard/units.json"); }
    QTemporaryDir m_dir;
};

// Traced: at T0 units 1 and 2 answer; at T0 + 1000 only 1 does. Unit 1 takes the new address, name
// and lastSeenMs but keeps firstSeenMs at T0. Unit 2 is marked missing and keeps lastSeenMs at T0.
TEST_F(RememberedUnitsTest, ASearchUpdatesWhatAnsweredAndMarksTheRestMissing) {
    RememberedUnits units(Path());
    units.Saw({Sighting(1, 50, "pump"), Sighting(2, 51)}, T0);
    units.Saw({Sighting(1, 60, "pump-2")}, T0 + 1000);

    const auto one = units.Find(MacOf(1));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->address, Ipv4FromOctets(192, 168, 10, 60));
    EXPECT_EQ(one->strName, "pump-2");
    EXPECT_EQ(one->firstSeenMs, T0);
    EXPECT_EQ(one->lastSeenMs, T0 + 1000);
    EXPECT_FALSE(one->bMissing);
    const auto two = units.Find(MacOf(2));
    ASSERT_TRUE(two);
    EXPECT_TRUE(two->bMissing);
    EXPECT_EQ(two->lastSeenMs, T0);

    // MACs passed in are left out of the answer: unit 2 is the only missing one, and listing it
    // too leaves nothing.
    const auto missing = units.Missing({MacOf(1)});
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].mac, MacOf(2));
    EXPECT_TRUE(units.Missing({MacOf(1), MacOf(2)}).empty());

    // A search that left enp3s0 out did not look for 1: it is not missing for that.
    units.Saw({}, T0 + 1500, {"wlp2s0"});
    EXPECT_FALSE(units.Find(MacOf(1))->bMissing);
    units.Saw({}, T0 + 1600, {"wlp2s0", "enp3s0"});
    EXPECT_TRUE(units.Find(MacOf(1))->bMissing);

    // A copied MAC answering twice: its first answer stands.
    units.Saw({Sighting(3, 70, "first"), Sighting(3, 71, "clone")}, T0 + 2000);
    EXPECT_EQ(units.Find(MacOf(3))->strName, "first");
}

// The name holds a quote, a line end and multi-byte UTF-8, and the description a tab. The second
// search marks unit 1 missing, so the missing flag is compared after the round trip too.
TEST_F(RememberedUnitsTest, EverythingRoundTripsThroughTheFile) {
    RememberedUnits units(Path());
    UnitSighting odd = Sighting(1, 50,
                                "Pumpe \xC3\xBC"
                                "ber \"K\xC3\xBChler\"\n2");
    odd.strDescription = "tab\there";
    units.Saw({odd, Sighting(2, 51)}, T0 + 123);
    units.Saw({Sighting(2, 52)}, T0 + 456);
    ASSERT_TRUE(units.Save().IsOk());

    RememberedUnits again(Path());
    ASSERT_TRUE(again.Load().IsOk());
    EXPECT_EQ(again.All(), units.All());
}

TEST_F(RememberedUnitsTest, TheBoundKeepsTheNewestByLastSighting) {
    RememberedUnits units(Path());
    // 5003 units seen one at a time, each search a millisecond later: 0, 1 and 2 are the oldest.
    for (std::uint32_t n = 0; n < RememberedUnits::MAX_UNITS + 3; ++n)
        units.Saw({Sighting(n, 1)}, T0 + n);
    // The bound drops the units with the oldest last sighting, here 0, 1 and 2 at T0 + 0..2.
    EXPECT_EQ(units.Size(), RememberedUnits::MAX_UNITS);
    EXPECT_FALSE(units.Find(MacOf(2)));
    EXPECT_TRUE(units.Find(MacOf(3)));
    // An old unit that answers again is new again; now 3 is the oldest.
    units.Saw({Sighting(4, 1)}, T0 + 100'000);
    // Unit 0 comes back as a new unit and pushes the count over the bound again. Unit 3, last seen
    // at T0 + 3, goes; unit 4 would have gone had it not just answered.
    units.Saw({Sighting(0, 1)}, T0 + 100'001);
    EXPECT_TRUE(units.Find(MacOf(0)));
    EXPECT_TRUE(units.Find(MacOf(4)));
    EXPECT_FALSE(units.Find(MacOf(3)));

    ASSERT_TRUE(units.Save().IsOk());
    RememberedUnits again(Path());
    ASSERT_TRUE(again.Load().IsOk());
    EXPECT_EQ(again.Size(), RememberedUnits::MAX_UNITS);
    EXPECT_TRUE(again.Find(MacOf(0)));
}

// SerializeRememberedUnits writes all 5010 entries, past the bound. Load keeps the 5000 with the
// latest lastSeen (T0 + n), so 0 to 9 are dropped.
TEST_F(RememberedUnitsTest, AFileWithTooManyUnitsIsCutToTheNewestWhenRead) {
    std::map<MacAddress, RememberedUnit> many;
    for (std::uint32_t n = 0; n < RememberedUnits::MAX_UNITS + 10; ++n)
        many[MacOf(n)] = {MacOf(n), 1, "u", "", "", T0, T0 + n, false};
    // WriteBytes does not make folders, so they are made here first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path()).absolutePath()));
    ASSERT_TRUE(WriteBytes(Path(), SerializeRememberedUnits(many)));
    RememberedUnits units(Path());
    ASSERT_TRUE(units.Load().IsOk());
    EXPECT_EQ(units.Size(), RememberedUnits::MAX_UNITS);
    EXPECT_FALSE(units.Find(MacOf(9)));
    EXPECT_TRUE(units.Find(MacOf(10)));
}

// The file still holds unit 1 when the second save runs, and a save takes in what the file holds,
// so a forgotten unit must not come back from it. A unit forgotten and then seen again is
// remembered again.
TEST_F(RememberedUnitsTest, AForgottenUnitStaysForgottenUnlessItAnswersAgain) {
    RememberedUnits units(Path());
    units.Saw({Sighting(1, 50), Sighting(2, 51)}, T0);
    ASSERT_TRUE(units.Save().IsOk());
    units.Forget(MacOf(1));
    EXPECT_FALSE(units.Find(MacOf(1)));
    ASSERT_TRUE(units.Save().IsOk());
    RememberedUnits again(Path());
    again.Load();
    EXPECT_FALSE(again.Find(MacOf(1))) << "the file still had it: a save must not bring it back";
    EXPECT_TRUE(again.Find(MacOf(2)));

    units.Forget(MacOf(2));
    units.Saw({Sighting(2, 52)}, T0 + 10);
    EXPECT_TRUE(units.Find(MacOf(2)));
    ASSERT_TRUE(units.Save().IsOk());
    again.Load();
    EXPECT_TRUE(again.Find(MacOf(2)));
}

// Unit 1 ends with the later sighting's name but the earlier firstSeenMs, and the first finder's
// own copy gains unit 3 from its save.
TEST_F(RememberedUnitsTest, ASaveKeepsWhatAnotherFinderSavedMeanwhile) {
    RememberedUnits first(Path());
    RememberedUnits second(Path());
    first.Load();
    second.Load();
    first.Saw({Sighting(1, 50, "old name"), Sighting(2, 51)}, T0);
    ASSERT_TRUE(first.Save().IsOk());
    second.Saw({Sighting(1, 60, "new name"), Sighting(3, 53)}, T0 + 500);
    ASSERT_TRUE(second.Save().IsOk());
    // The first finder saves again without having seen anything new: the newer sighting stays.
    ASSERT_TRUE(first.Save().IsOk());

    RememberedUnits reader(Path());
    ASSERT_TRUE(reader.Load().IsOk());
    EXPECT_EQ(reader.Size(), 3u);
    EXPECT_EQ(reader.Find(MacOf(1))->strName, "new name");
    EXPECT_EQ(reader.Find(MacOf(1))->firstSeenMs, T0);
    EXPECT_EQ(first.Find(MacOf(3))->strName, "unit") << "a save also brings the other's units in";
}

// The bytes written as the units file, and how many units Load still keeps from them.
struct BadFile {
    const char* pszName;
    QByteArray bytes;
    std::size_t nUnitsRead;
};

// For each file, Load reports SetAside and copies the bytes unchanged to units.json.bad, naming
// that copy. A later save does not copy the same file aside again, and afterwards the file reads
// with one unit more. "one entry bad" keeps its single good entry although the file is still set
// aside.
TEST_F(RememberedUnitsTest, AFileThatDoesNotReadIsKeptAsideAndSaid) {
    const QByteArray good = R"({"mac": "02:00:00:00:00:01", "address": "192.168.10.1", "name": "a",
        "firstSeen": "2026-12-01T10:00:00.000Z", "lastSeen": "2026-12-02T10:00:00.000Z"})";
    // The explicit length keeps the embedded zero byte and the bytes after it.
    const std::vector<BadFile> files = {
        {"empty", "", 0},
        {"binary", QByteArray("\x00\xff\x10garbage", 10), 0},
        {"cut short", R"({"format": "lumvard-units", "version": 1, "units": [)" + good, 0},
        {"a JSON array", "[1, 2, 3]", 0},
        {"another program's JSON", R"({"format": "something else", "units": []})", 0},
        {"a newer finder's", R"({"format": "lumvard-units", "version": 9, "units": []})", 0},
        {"one entry bad",
         R"({"format": "lumvard-units", "version": 1, "units": [)" + good +
             R"(, {"mac": "zz", "address": "1.2.3.4"}, {"mac": "02:00:00:00:00:02",
                              "address": "300.1.1.1", "firstSeen": "x", "lastSeen": "y"}]})",
         1},
    };
    for (const BadFile& file : files) {
        SCOPED_TRACE(file.pszName);
        QTemporaryDir dir;
        const QString strPath = dir.filePath("units.json");
        ASSERT_TRUE(WriteBytes(strPath, file.bytes));
        RememberedUnits units(strPath);
        const MemoryResult result = units.Load();
        EXPECT_EQ(result.kind, MemoryResult::Kind::SetAside);
        EXPECT_EQ(result.strKeptAs, strPath + ".bad");
        EXPECT_TRUE(result.strMessage.contains("units.json.bad"))
            << result.strMessage.toStdString();
        EXPECT_EQ(ReadBytes(strPath + ".bad"), file.bytes);
        EXPECT_EQ(units.Size(), file.nUnitsRead);

        units.Saw({Sighting(7, 7)}, T0);
        const MemoryResult saved = units.Save();
        // The save may report SetAside again, since the file on disk still does not read when the
        // save takes it in.
        EXPECT_TRUE(saved.IsOk() || saved.kind == MemoryResult::Kind::SetAside)
            << saved.strMessage.toStdString();
        EXPECT_FALSE(QFile::exists(strPath + ".bad.2")) << "the same bad file is kept once";
        RememberedUnits again(strPath);
        ASSERT_TRUE(again.Load().IsOk());
        EXPECT_EQ(again.Size(), file.nUnitsRead + 1);
    }
}

// An existing .bad copy is kept, and the new bad file goes to .bad.2.
TEST_F(RememberedUnitsTest, AnEarlierBadFileIsNotOverwritten) {
    QTemporaryDir dir;
    const QString strPath = dir.filePath("units.json");
    ASSERT_TRUE(WriteBytes(strPath + ".bad", "the first bad file"));
    ASSERT_TRUE(WriteBytes(strPath, "the second bad file"));
    RememberedUnits units(strPath);
    EXPECT_EQ(units.Load().strKeptAs, strPath + ".bad.2");
    EXPECT_EQ(ReadBytes(strPath + ".bad"), "the first bad file");
    EXPECT_EQ(ReadBytes(strPath + ".bad.2"), "the second bad file");
}

} // namespace
} // namespace lumvard

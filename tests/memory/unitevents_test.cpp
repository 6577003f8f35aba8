// What changed at a search: each kind of event, the combinations a real network gives, the
// bounded list, and the words and JSON fields the window and --list --json show.
#include "memorytestfiles.h"
#include "unitevents.h"
#include "uniteventtext.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace lumvard {
namespace {

using test::MacOf;
using Kind = UnitEvent::Kind;

// Tests CompareSearch, which turns the units remembered before a search and that search's answers
// into UnitEvent values. It also tests the bounded UnitEvents list and the text and JSON forms of
// an event. In the table test each case fixes its inputs and expected events. The sequence test
// feeds each search to CompareSearch and then to RememberedUnits::Saw. Events are compared field
// by field: kind, time, MAC, current and previous address, and current and previous name.
constexpr std::int64_t T0 = 1'797'000'000'000;
// Every event in the table is stamped with this time, 60,000 ms after T0, the time Known gives
// both of a remembered unit's stored times.
constexpr std::int64_t NOW = T0 + 60'000;

// All units share the first three octets, so a case varies only the last one.
std::uint32_t Address(std::uint8_t last) {
    return Ipv4FromOctets(192, 168, 10, last);
}

// A remembered unit on enp3s0. With bMissing set it already counts as missing, so another silent
// search gives no new event.
RememberedUnit Known(std::uint32_t n, std::uint8_t last, std::string strName,
                     bool bMissing = false) {
    return {MacOf(n), Address(last), std::move(strName), "", "enp3s0", T0, T0, bMissing};
}

// An answer from the same adapter as Known, so cases differ only by MAC, address and name.
UnitSighting Answer(std::uint32_t n, std::uint8_t last, std::string strName) {
    return {MacOf(n), Address(last), std::move(strName), "", "enp3s0"};
}

struct EventCase {
    const char* pszName;
    std::vector<RememberedUnit> before;
    std::vector<UnitSighting> answers;
    std::vector<UnitEvent> expected;
    // When left empty, every remembered unit counts as looked for; a list limits WentMissing to
    // units on the adapters it names.
    SearchedAdapters searched = {};
};

TEST(UnitEvents, EachChangeOfASearchGivesItsEvents) {
    // A unit that answers comes back even if its adapter is not listed. Coming back with a new
    // address and name gives CameBack, AddressChanged and NameChanged, in that order. A repeated
    // MAC is judged only by its first answer, and events of several units come out sorted by MAC,
    // not by input order.
    const std::vector<EventCase> cases = {
        {"nothing changed", {Known(1, 50, "pump")}, {Answer(1, 50, "pump")}, {}},
        {"a new unit",
         {},
         {Answer(1, 50, "pump")},
         {{Kind::Appeared, NOW, MacOf(1), Address(50), 0, "pump", ""}}},
        {"a unit that stops answering",
         {Known(1, 50, "pump")},
         {},
         {{Kind::WentMissing, NOW, MacOf(1), Address(50), 0, "pump", ""}}},
        {"stops answering on an adapter that was searched",
         {Known(1, 50, "pump")},
         {},
         {{Kind::WentMissing, NOW, MacOf(1), Address(50), 0, "pump", ""}},
         {"wlp2s0", "enp3s0"}},
        {"on an adapter the search left out: not looked for",
         {Known(1, 50, "pump")},
         {},
         {},
         {"wlp2s0"}},
        {"back on another adapter than the one searched",
         {Known(1, 50, "pump", true)},
         {Answer(1, 50, "pump")},
         {{Kind::CameBack, NOW, MacOf(1), Address(50), Address(50), "pump", ""}},
         {"wlp2s0"}},
        {"still missing says nothing again", {Known(1, 50, "pump", true)}, {}, {}},
        {"back where it was",
         {Known(1, 50, "pump", true)},
         {Answer(1, 50, "pump")},
         {{Kind::CameBack, NOW, MacOf(1), Address(50), Address(50), "pump", ""}}},
        {"a new address",
         {Known(1, 50, "pump")},
         {Answer(1, 51, "pump")},
         {{Kind::AddressChanged, NOW, MacOf(1), Address(51), Address(50), "pump", ""}}},
        {"a new name",
         {Known(1, 50, "pump")},
         {Answer(1, 50, "pump-2")},
         {{Kind::NameChanged, NOW, MacOf(1), Address(50), 0, "pump-2", "pump"}}},
        {"back with a new address and name",
         {Known(1, 50, "pump", true)},
         {Answer(1, 51, "pump-2")},
         {{Kind::CameBack, NOW, MacOf(1), Address(51), Address(50), "pump-2", ""},
          {Kind::AddressChanged, NOW, MacOf(1), Address(51), Address(50), "pump-2", ""},
          {Kind::NameChanged, NOW, MacOf(1), Address(51), 0, "pump-2", "pump"}}},
        {"a copied MAC counts once, by its first answer",
         {Known(1, 50, "pump")},
         {Answer(1, 50, "pump"), Answer(1, 90, "clone")},
         {}},
        {"several units, by MAC",
         {Known(3, 53, "c"), Known(1, 50, "a"), Known(2, 52, "b", true)},
         {Answer(4, 54, "d"), Answer(2, 52, "b"), Answer(1, 50, "a")},
         {{Kind::CameBack, NOW, MacOf(2), Address(52), Address(52), "b", ""},
          {Kind::WentMissing, NOW, MacOf(3), Address(53), 0, "c", ""},
          {Kind::Appeared, NOW, MacOf(4), Address(54), 0, "d", ""}}},
    };
    // SCOPED_TRACE puts the case's name into any failure message from the shared loop.
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::vector<UnitEvent> events = CompareSearch(c.before, c.answers, NOW, c.searched);
        // A failed ASSERT returns from the whole test, so a count mismatch skips the later cases
        // rather than indexing past expected.
        ASSERT_EQ(events.size(), c.expected.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(events[i].kind, c.expected[i].kind);
            EXPECT_EQ(events[i], c.expected[i]);
        }
    }
}

TEST(UnitEvents, ASearchAfterTheStoreHasSeenItGivesWhatChangedSinceTheLastSearch) {
    RememberedUnits units(QString{});
    const std::vector<std::vector<UnitSighting>> searches = {
        {Answer(1, 50, "pump"), Answer(2, 51, "door")},
        {Answer(1, 50, "pump")},
        {Answer(1, 50, "pump")},
        {Answer(1, 50, "pump"), Answer(2, 61, "door")},
    };
    // Trace: search 0 sees units 1 and 2 for the first time. Search 1 lacks unit 2, so it goes
    // missing, and search 2 still lacks it and says nothing. Search 3 has unit 2 at .61 instead of
    // .51, so it comes back and moves.
    const std::vector<std::vector<Kind>> expected = {{Kind::Appeared, Kind::Appeared},
                                                     {Kind::WentMissing},
                                                     {},
                                                     {Kind::CameBack, Kind::AddressChanged}};
    for (std::size_t i = 0; i < searches.size(); ++i) {
        SCOPED_TRACE(i);
        // Searches are 10,000 ms apart, starting at T0.
        const std::int64_t nowMs = T0 + static_cast<std::int64_t>(i) * 10'000;
        // CompareSearch runs before Saw, so each comparison sees the store as the previous search
        // left it.
        const auto events = CompareSearch(units.All(), searches[i], nowMs);
        units.Saw(searches[i], nowMs);
        std::vector<Kind> kinds;
        for (const UnitEvent& event : events)
            kinds.push_back(event.kind);
        EXPECT_EQ(kinds, expected[i]);
    }
}

TEST(UnitEvents, TheListKeepsTheNewest) {
    // A list holding at most three events.
    UnitEvents list(3);
    // Five single-event batches timed T0 to T0+4 leave only T0+2 to T0+4, with the oldest at the
    // front.
    for (std::int64_t n = 0; n < 5; ++n)
        list.Add({{Kind::Appeared, T0 + n, MacOf(static_cast<std::uint32_t>(n)), 0, 0, "", ""}});
    ASSERT_EQ(list.All().size(), 3u);
    EXPECT_EQ(list.All().front().atMs, T0 + 2);
    EXPECT_EQ(list.All().back().atMs, T0 + 4);
    // A search with more events than the list holds keeps its own newest.
    std::vector<UnitEvent> many(10, UnitEvent{Kind::WentMissing, NOW, MacOf(9), 0, 0, "", ""});
    many.back().kind = Kind::CameBack;
    list.Add(many);
    EXPECT_EQ(list.All().size(), 3u);
    // CameBack still being last shows that the batch's own tail is kept and its earlier entries
    // are dropped.
    EXPECT_EQ(list.All().back().kind, Kind::CameBack);
}

TEST(UnitEvents, EachEventInWordsAndAsJson) {
    struct TextCase {
        UnitEvent event;
        const char* pszText;
        const char* pszJson;
    };
    // The MAC is printed lower case with colons, and the name appears before it in parentheses
    // only when there is one. Control characters in a name are written as escapes. The JSON keys
    // come out sorted, and previousAddress appears in the move but not in the first answer.
    const TextCase cases[] = {
        {{Kind::Appeared, NOW, MacOf(1), Address(50), 0, "pump", ""},
         "pump (02:00:00:00:00:01) answered for the first time, at 192.168.10.50",
         R"({"address":"192.168.10.50","event":"appeared","mac":"02:00:00:00:00:01","name":"pump",)"
         R"("text":"pump (02:00:00:00:00:01) answered for the first time, at 192.168.10.50",)"
         R"("time":"2026-12-11T14:41:00.000Z"})"},
        {{Kind::WentMissing, NOW, MacOf(1), Address(50), 0, "", ""},
         "02:00:00:00:00:01 did not answer (last at 192.168.10.50)",
         nullptr},
        {{Kind::CameBack, NOW, MacOf(1), Address(51), Address(50), "pump", ""},
         "pump (02:00:00:00:00:01) answers again, at 192.168.10.51",
         nullptr},
        {{Kind::AddressChanged, NOW, MacOf(1), Address(51), Address(50), "pump", ""},
         "pump (02:00:00:00:00:01) moved from 192.168.10.50 to 192.168.10.51",
         R"({"address":"192.168.10.51","event":"addressChanged","mac":"02:00:00:00:00:01","name":"pump",)"
         R"("previousAddress":"192.168.10.50",)"
         R"("text":"pump (02:00:00:00:00:01) moved from 192.168.10.50 to 192.168.10.51",)"
         R"("time":"2026-12-11T14:41:00.000Z"})"},
        {{Kind::NameChanged, NOW, MacOf(1), Address(50), 0, "pump\n2\x07", "pump"},
         "pump (02:00:00:00:00:01) is now called pump\\n2\\x07",
         nullptr},
        {{Kind::NameChanged, NOW, MacOf(1), Address(50), 0, "", "pump"},
         "pump (02:00:00:00:00:01) no longer gives a name",
         nullptr},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.pszText);
        EXPECT_EQ(EventText(c.event).toStdString(), c.pszText);
        // Cases with a null pszJson check the text alone.
        if (c.pszJson) {
            EXPECT_EQ(
                QJsonDocument(EventToJson(c.event)).toJson(QJsonDocument::Compact).toStdString(),
                c.pszJson);
        }
    }
}

} // namespace
} // namespace lumvard

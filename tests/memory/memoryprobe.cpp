// Saves the finder's files from a process of its own, for the tests of several finders at once
// and of a full disk. Prints one line per save that did not succeed.
//   memory_probe units PATH FIRST COUNT ROUNDS   a finder that sees COUNT units 0x<FIRST>:...
//   ROUNDS times memory_probe labels PATH FIRST COUNT ROUNDS  the same with labels memory_probe
//   full-disk FOLDER                saves on a small file system until it is full
#include "labelbook.h"
#include "rememberedunits.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace lumvard;

MacAddress MacOf(std::uint8_t first, int n) {
    return {first, 0, 0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

int Say(const char* pszWhat, const MemoryResult& result) {
    std::printf("%s: %d %s\n", pszWhat, static_cast<int>(result.kind),
                result.strMessage.toLocal8Bit().constData());
    std::fflush(stdout);
    return result.IsOk() ? 0 : 1;
}

// A save another finder kept waiting is tried again at the next search, as the window does; the
// last one is tried until it goes through. Any other failure counts.
template <class Store>
int SaveRounds(Store& store, const char* pszWhat, int nRounds,
               const std::function<void(Store&, int)>& search) {
    int nFailures = 0;
    MemoryResult last;
    for (int round = 0; round < nRounds; ++round) {
        search(store, round);
        last = store.Save();
        if (!last.IsOk() && last.kind != MemoryResult::Kind::Busy)
            nFailures += Say(pszWhat, last);
    }
    for (int nTry = 0; nTry < 20 && last.kind == MemoryResult::Kind::Busy; ++nTry)
        last = store.Save();
    if (!last.IsOk())
        nFailures += Say(pszWhat, last);
    return nFailures;
}

int SaveUnits(const QString& strPath, std::uint8_t first, int nCount, int nRounds) {
    RememberedUnits units(strPath);
    units.Load();
    return SaveRounds<RememberedUnits>(
        units, "units", nRounds, [&](RememberedUnits& store, int round) {
            std::vector<UnitSighting> answers;
            for (int n = 0; n < nCount; ++n)
                answers.push_back({MacOf(first, round * nCount + n),
                                   Ipv4FromOctets(10, first, 0, 1),
                                   "round " + std::to_string(round), "", "veth0"});
            store.Saw(answers, QDateTime::currentMSecsSinceEpoch());
        });
}

int SaveLabels(const QString& strPath, std::uint8_t first, int nCount, int nRounds) {
    LabelBook book(strPath);
    book.Load();
    return SaveRounds<LabelBook>(book, "labels", nRounds, [&](LabelBook& store, int round) {
        for (int n = 0; n < nCount; ++n)
            store.Set(MacOf(first, round * nCount + n), "label " + std::to_string(round), "");
    });
}

// Fills the file system holding `strFolder` with a file of its own until a write fails.
void FillUp(const QString& strFolder) {
    QFile filler(strFolder + "/filler");
    if (!filler.open(QIODevice::WriteOnly))
        return;
    const QByteArray chunk(4096, 'x');
    for (int n = 0; n < 1'000'000 && filler.write(chunk) == chunk.size() && filler.flush(); ++n) {
    }
    // One byte at a time for what the chunks left over.
    for (int n = 0; n < 8192 && filler.write("x", 1) == 1 && filler.flush(); ++n) {
    }
}

// Saves many units and labels over the small ones saved first; says what each save and a
// reading afterwards gave.
void SaveOnFullDisk(const char* pszWhen, RememberedUnits& units, LabelBook& book) {
    std::vector<UnitSighting> many;
    for (int n = 0; n < 3000; ++n)
        many.push_back(
            {MacOf(2, n), Ipv4FromOctets(10, 2, 0, 1), std::string(100, 'n'), "", "veth0"});
    units.Saw(many, 2000);
    Say((std::string("units ") + pszWhen).c_str(), units.Save());
    for (int n = 0; n < 3000; ++n)
        book.Set(MacOf(2, n), std::string(100, 'l'), "");
    Say((std::string("labels ") + pszWhen).c_str(), book.Save());

    RememberedUnits unitsAfter(units.Path());
    unitsAfter.Load();
    const auto unit = unitsAfter.Find(MacOf(1, 1));
    std::printf("units after %s: %zu %s\n", pszWhen, unitsAfter.Size(),
                unit ? unit->strName.c_str() : "-");
    LabelBook labelsAfter(book.Path());
    labelsAfter.Load();
    const auto label = labelsAfter.Find(MacOf(1, 1));
    std::printf("labels after %s: %zu %s\n", pszWhen, labelsAfter.All().size(),
                label ? label->strLabel.c_str() : "-");
}

int FullDisk(const QString& strFolder) {
    RememberedUnits units(strFolder + "/units.json");
    units.Saw({{MacOf(1, 1), Ipv4FromOctets(10, 1, 0, 1), "before", "", "veth0"}}, 1000);
    Say("units before", units.Save());
    LabelBook book(strFolder + "/labels.csv");
    book.Set(MacOf(1, 1), "before", "");
    Say("labels before", book.Save());

    // A file that does not read, too large to be copied aside once the disk is full.
    const QString strBad = strFolder + "/units-bad.json";
    const QByteArray badBytes(64 * 1024, '{');
    QFile bad(strBad);
    if (!bad.open(QIODevice::WriteOnly) || bad.write(badBytes) != badBytes.size())
        return 1;
    bad.close();

    // A little room kept back, freed later: enough for a lock file, not for the files.
    QFile spare(strFolder + "/spare");
    if (!spare.open(QIODevice::WriteOnly) || spare.write(QByteArray(8192, 's')) != 8192)
        return 1;
    spare.close();
    FillUp(strFolder);
    SaveOnFullDisk("full", units, book);
    QFile::remove(strFolder + "/spare");
    SaveOnFullDisk("nearly full", units, book);

    RememberedUnits badUnits(strBad);
    Say("bad file load", badUnits.Load());
    badUnits.Saw({{MacOf(3, 1), Ipv4FromOctets(10, 3, 0, 1), "new", "", "veth0"}}, 3000);
    Say("bad file save", badUnits.Save());
    QFile after(strBad);
    const bool bSame = after.open(QIODevice::ReadOnly) && after.readAll() == badBytes;
    std::printf("bad file after: %s\n", bSame ? "as it was" : "changed");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "full-disk")
        return FullDisk(args[2]);
    if (args.size() == 6 && (args[1] == "units" || args[1] == "labels")) {
        const auto first = static_cast<std::uint8_t>(args[3].toInt());
        const int nCount = args[4].toInt();
        const int nRounds = args[5].toInt();
        if (args[1] == "units")
            return SaveUnits(args[2], first, nCount, nRounds) == 0 ? 0 : 1;
        return SaveLabels(args[2], first, nCount, nRounds) == 0 ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: memory_probe units|labels PATH FIRST COUNT ROUNDS | full-disk FOLDER\n");
    return 2;
}

// Requested names through the name rules: cleaning, a remap file whose rules backtrack on
// crafted names, and the lookup in client folders with the case fallback, down to the refusal's
// text. Every outcome must come back bounded: a name maps, is refused, or fails with a reason, and
// no path it leads to lies outside the read folder.
//
// Input: [flags] [name bytes...]. flag bits: 0 a write, 1 keep a junk tail, 2 keep a leading
// slash, 3 no case fallback, 4 no client folders.

#include "DownloadLookup.h"
#include "RemapRules.h"
#include "RequestNamePolicy.h"
#include "SourceFile.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Rules that an administrator could write and that backtrack on the right name, beside the
// remap format's documented examples.
const char RULES[] = "ri ^[a-z]: \n"
                     "rg \\\\ /\n"
                     "rg \\# @\n"
                     "e ^ok/\n"
                     "a \\.pvt$\n"
                     "r ^(a|aa)+$ x\n"
                     "rgi (x+x+)+y \\U\\0\n"
                     "r ^([^/]*)/(.*)$ \\2/\\1\n"
                     "r ^ip/ \\i/\\x/\n"
                     "G ^(.*)+!$\n"
                     "rs ^again/ \n";

struct Setup {
    std::string strRoot;
    std::shared_ptr<const RemapRules> pRules;
};

const Setup& TheSetup() {
    static const Setup setup = [] {
        Setup s;
        char pattern[] = "/tmp/halvex-fuzz-names-XXXXXX";
        s.strRoot = ::mkdtemp(pattern);
        for (const char* pDir : {"/r", "/r/Sub", "/r/01-52-54-00-12-34-56", "/r/unit"})
            ::mkdir((s.strRoot + pDir).c_str(), 0755);
        for (const char* pFile : {"/r/A.txt", "/r/Sub/B.cfg", "/r/Sub/b.CFG", "/r/unit/c",
                                  "/r/01-52-54-00-12-34-56/pxe.cfg", "/outside"})
            std::ofstream(s.strRoot + pFile) << "x";
        std::string strError;
        std::optional<RemapRules> rules = RemapRules::Parse(RULES, &strError);
        if (!rules)
            std::abort();
        s.pRules = std::make_shared<const RemapRules>(std::move(*rules));
        return s;
    }();
    return setup;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize == 0 || nSize > 1024)
        return 0;
    const Setup& setup = TheSetup();
    const uint8_t nFlags = pData[0];
    const std::string strName(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    NameSettings names;
    names.pRemap = setup.pRules;
    names.clean.bDropTrailingJunk = !(nFlags & 2);
    names.clean.bDropLeadingSlash = !(nFlags & 4);
    names.bCaseFallback = !(nFlags & 8);
    names.bClientFolders = !(nFlags & 16);
    const bool bWrite = nFlags & 1;
    const NameMapping mapping = MapRequestName(strName, bWrite, NetAddress(0xC0A80007u), names);
    if (mapping.kind != NameMapping::Kind::Mapped) {
        if (mapping.strReason.empty())
            std::abort();
        return 0;
    }
    DownloadPlaces places;
    places.readDirs = {setup.strRoot + "/r"};
    if (names.bClientFolders)
        places.clientFolders = {"01-52-54-00-12-34-56", "unit"};
    places.bCaseFallback = names.bCaseFallback;
    SourceFile source;
    const DownloadLookup lookup = LookUpDownload(places, mapping.strName, source);
    // Nothing outside the read folder is ever opened.
    if (lookup.result == FileOpenResult::Opened &&
        lookup.strPath.compare(0, places.readDirs[0].size() + 1, places.readDirs[0] + "/") != 0)
        std::abort();
    const std::string strReason = NotFoundReason(mapping.strName, lookup, names.bCaseFallback);
    if (strReason.size() > 8192)
        std::abort();
    return 0;
}

// The finder's two files over arbitrary bytes: the labels file's rows and the remembered units.
// Whatever reads must be written so that it reads back the same, or a save would change rows
// the engineer never touched.

#include "labelscsv.h"
#include "rememberedfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void CheckLabels(std::string_view text) {
    const lumvard::LabelsParsed parsed = lumvard::ParseLabelsCsv(text);
    const lumvard::LabelsParsed again =
        lumvard::ParseLabelsCsv(lumvard::WriteLabelsCsv(parsed.rows, parsed.extraHeader));
    if (!again.skipped.empty() || again.rows.size() != parsed.rows.size() ||
        again.extraHeader != parsed.extraHeader)
        std::abort();
    for (std::size_t i = 0; i < parsed.rows.size(); ++i) {
        const lumvard::LabelRow& a = parsed.rows[i];
        const lumvard::LabelRow& b = again.rows[i];
        if (a.mac != b.mac || a.strLabel != b.strLabel || a.strNote != b.strNote || a.extra != b.extra)
            std::abort();
    }
}

void CheckUnits(const QByteArray& bytes) {
    const lumvard::RememberedRead read = lumvard::ParseRememberedUnits(bytes);
    const lumvard::RememberedRead again =
        lumvard::ParseRememberedUnits(lumvard::SerializeRememberedUnits(read.units));
    if (again.bForeign || again.nLeftOut != 0 || again.units != read.units)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    CheckLabels(text);
    CheckUnits(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    return 0;
}

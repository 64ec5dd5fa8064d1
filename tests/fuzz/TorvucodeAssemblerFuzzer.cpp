// Assembles one device-script text. Accepted text: every reference holds its
// label's address and the code is as long as its lines assembled one by one.
// Refused text: exactly one error line.
//
// Input: the device-script text (UTF-8).
#include "FuzzXml.h"
#include "Torvucode/TorvucodeAssembler.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (OstranaFuzz::QuietMessages(), true);
    (void)quiet;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));

    TorvucodeAssembler assembler;
    if (!assembler.Assemble(text)) {
        if (assembler.mErrors.count(QLatin1Char('\n')) != 1 || !assembler.mErrors.endsWith(QLatin1Char('\n')))
            std::abort();
        return 0;
    }
    if (!assembler.mErrors.isEmpty())
        std::abort();
    for (const auto& ref : assembler.mReferences) {
        const int label = assembler.mLabels.value(ref.first, -1);
        if (label < 0 || ref.second + 1 >= assembler.mCode.size())
            std::abort();
        if (assembler.mCode.at(ref.second) != (label & 0xFF) || assembler.mCode.at(ref.second + 1) != ((label >> 8) & 0xFF))
            std::abort();
    }
    // A line alone emits the same bytes (its references may stay unresolved).
    int total = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        TorvucodeAssembler single;
        single.Assemble(line);
        total += single.mCode.size();
    }
    if (total != assembler.mCode.size())
        std::abort();
    return 0;
}

// Feeds arbitrary bytes to the binary datasheet reader as a sensor would hand
// them over; a loaded image is written out and read back again.
#include "Codecs/CMemParser.h"
#include "Datasheets/DataSheet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so any read beyond the image is caught.
    QByteArray image(reinterpret_cast<const char*>(data), static_cast<int>(size));
    image.detach();
    DataSheet sheet;
    const bool loaded = sheet.Load(image);
    if (loaded != (sheet.mError == 0))
        std::abort();
    if (!loaded)
        return 0;
    for (int i = 0; i < sheet.mMeasurements.size(); ++i)
        sheet.IsLinearMeasurement(sheet.mMeasurements.at(i)->mID), sheet.FindLinearRootMeasurement(sheet.mMeasurements.at(i)->mID);
    QByteArray saved;
    if (sheet.Save(saved)) {
        DataSheet again;
        again.Load(saved);
    }
    return 0;
}

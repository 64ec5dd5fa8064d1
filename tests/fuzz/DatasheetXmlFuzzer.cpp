// Reads arbitrary text as a sensor's XML datasheet, as the catalogue hands it
// over. A loaded sheet writes every measurement out, and its binary image is
// read back.
#include "Datasheets/DataSheet.h"
#include "HardwareCatalogueFolder.h"

#include <QDomDocument>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString SaveSheet(DataSheet& sheet)
{
    QDomDocument document;
    QDomElement sensor = document.createElement(QStringLiteral("Sensor"));
    document.appendChild(sensor);
    sheet.Save(sensor);
    return document.toString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OstranaTest::HardwareCatalogueFolder* folder = [] {
        auto* made = new OstranaTest::HardwareCatalogueFolder(
            QStringLiteral("<Datasheets/>"),
            {{QStringLiteral("enu"), QStringLiteral("[SensorStrings]\nForceTag=Force Sensor\n"
                                                    "[MeasurementStrings]\nForceM=Force\n[UnitStrings]\nN=N\n")}});
        OstranaTest::HardwareCatalogueFolder::Load();
        return made;
    }();
    (void)folder;

    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), int(size))))
        return 0;
    DataSheet sheet;
    if (!sheet.Load(document.documentElement()))
        return 0;
    sheet.ResolveMacroInputs();
    for (int i = 0; i < sheet.mMeasurements.size(); ++i) {
        const int id = sheet.mMeasurements.at(i)->mID;
        sheet.IsLinearMeasurement(id);
        sheet.FindLinearRootMeasurement(id);
    }
    // The written shape carries every measurement.
    QDomDocument written;
    if (!written.setContent(SaveSheet(sheet)))
        std::abort();
    if (written.documentElement().elementsByTagName(QStringLiteral("Measurement")).count()
        != sheet.mMeasurements.size())
        std::abort();

    // The binary image of the sheet is read back.
    QByteArray image;
    if (sheet.Save(image)) {
        DataSheet fromImage;
        fromImage.Load(image);
    }
    return 0;
}

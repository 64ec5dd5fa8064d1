#pragma once

#include "Codecs/RapidJSONHeaders.h"
#include "RecordFile/ZCompartment.h"

#include <QString>

#include <optional>
#include <string>

class OTKPageTwin;

// The display items of an oldest-format page, one builder per display kind
// for both page forms: the twin gives the measurement fields, the lookup and
// the diagnostics, and the zipped form alone carries annotations,
// selections and bar graphs. Each builder appends exactly one item to the
// "items" of the page value.
namespace OTKDisplayItems {

// One data property of a display's data bundle: a measurement for a run.
struct DataProperty
{
    std::optional<int> scope;                 // 1
    std::optional<QString> name;              // 2, the measurement's variable name
    std::optional<int> run;                   // 3, counted from 1
    std::optional<int> standardMeasurementId; // 4
    std::optional<int> unitId;                // 5

    // Data-model variables have names beginning "DMVAR".
    bool IsDataModelVariable() const;
    // From 0; -1 for no run.
    int RunIndex() const;
    std::string Utf8Name() const;
};

// The bundle's property count: record 11, or 255 when there is none.
int PropertyCount(KERNELDataBundleCompartment& bundle);
// How many of them the bundle holds.
int StoredPropertyCount(KERNELDataBundleCompartment& bundle);
// Property n, from 1; a property the bundle lacks has no records.
DataProperty ReadProperty(KERNELDataBundleCompartment& bundle, int n);

void AddDigits(OTKPageTwin& twin, OSTRADigitsCompartment& digits, KERNELDataBundleCompartment& bundle,
               rapidjson::Document& document, rapidjson::Value& page);
void AddMeter(OTKPageTwin& twin, OSTRAMeterCompartment& meter, KERNELDataBundleCompartment& bundle,
              rapidjson::Document& document, rapidjson::Value& page);
void AddTable(OTKPageTwin& twin, OSTRATableCompartment& table, KERNELDataBundleCompartment& bundle,
              rapidjson::Document& document, rapidjson::Value& page);
void AddText(OSTRATextDisplayCompartment& text, rapidjson::Document& document, rapidjson::Value& page);
// entry: the item's entry of the table of contents, with its frame.
void AddVideo(OTKPageTwin& twin, OSTRAVideoDisplayCompartment& video, rapidjson::Document& document,
              rapidjson::Value& page, const rapidjson::Value& entry);
void AddBlankVideo(rapidjson::Document& document, rapidjson::Value& page);
void AddBar(OTKPageTwin& twin, OSTRABarGraphCompartment& bar, KERNELDataBundleCompartment& bundle,
            rapidjson::Document& document, rapidjson::Value& page);
void AddGraph(OTKPageTwin& twin, OSTRALineGraphCompartment& graph, KERNELDataBundleCompartment& bundle,
              rapidjson::Document& document, rapidjson::Value& page, const rapidjson::Value& entry);
void AddMultiYGraph(OTKPageTwin& twin, OSTRALineGraphMultiYCompartment& graph, KERNELDataBundleCompartment& bundle,
                    rapidjson::Document& document, rapidjson::Value& page, const rapidjson::Value& entry);

} // namespace OTKDisplayItems

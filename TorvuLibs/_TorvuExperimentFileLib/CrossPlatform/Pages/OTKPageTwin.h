#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include <string>

// What one of the two page writers of oldest-format files gives the shared
// page walk: the oldest-format file handler writes the zipped format's page
// form (measurement indexes, the annotations and the images placed in the
// working folder), the direct converter the current form (the common
// measurement fields) with its debug log.
class OTKPageTwin
{
public:
    enum class Form { Zipped, Current };

    virtual ~OTKPageTwin() = default;

    virtual Form PageForm() const = 0;
    bool Zipped() const { return PageForm() == Form::Zipped; }

    // The measurement of a data property (scope, variable name as UTF-8).
    // unmatched is the display kind's own value when no measurement matches;
    // kind ("meter", "table") asks for the count lines of those kinds' lookup.
    virtual int LookUpMeasurement(int scope, const std::string& name, int unmatched, const char* kind) = 0;
    // The measurement fields of the lookup's result on an item, axis or column.
    virtual void AddMeasurementFields(rapidjson::Value& entry, int index, rapidjson::Document& document) = 0;

    virtual void Log(const char*) {}
    virtual void Log(const char*, int) {}
    virtual void Log(const char*, const char*) {}

    // Moves an image file of a page (and, on the first page, its cover) into
    // the workbook folder: the placed file in URL form, empty when it could
    // not be placed.
    virtual std::string PlacePageImage(const std::string& imageFile, bool firstPage) = 0;
    // Likewise for the overlay image of a video display.
    virtual std::string PlaceOverlayImage(const std::string&) { return std::string(); }
};

#pragma once

#include "Codecs/RapidJSONHeaders.h"
#include "RecordFile/ZCompartment.h"

class OTKPageTwin;
class ZColor;
class ZDataValueImport;
class ZRect;

// The annotations, selections and curve fits of oldest-format displays as
// the zipped format's page JSON holds them. Every value comes from the
// document's allocator; a member is written only when its record is there.
namespace OTKAnnotations {

// A display's frame on its page, for the annotation's text-box centre.
struct Frame
{
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// Appends the published annotation to the array.
void PublishDataAnnotation(OSTRADataAnnotationCompartment& annotation, rapidjson::Value& array,
                           rapidjson::Document& document);
// Add the members of their compartment to the object.
void PublishAnchorPoint(ZAnchorPointCompartment& anchor, rapidjson::Value& object, rapidjson::Document& document);
void PublishConnectingLine(ZConnectingLineCompartment& line, rapidjson::Value& object, rapidjson::Document& document);
void PublishTextItem(ZStaticTextElementCompartment& text, rapidjson::Value& object, rapidjson::Document& document);
void PublishRect(const ZRect& rect, rapidjson::Value& object, rapidjson::Document& document);
void PublishColor(const ZColor& color, rapidjson::Value& object, rapidjson::Document& document);

// The page's compact form of a published annotation: its text, anchored
// range, text-box centre as a fraction of the frame and run.
void FormatDataAnnotation(const rapidjson::Value& annotation, rapidjson::Value& out, const Frame& frame,
                          rapidjson::Document& document);
// The first annotation child at the tag, published and formatted; false
// when the compartment holds none.
bool FirstFormattedAnnotation(const ZCompartment& holder, short tag, const Frame& frame, rapidjson::Value& out,
                              rapidjson::Document& document);

// Appends the overlay image object (the image placed by the twin) to the array.
void PublishImageAnnotations(OTKPageTwin& twin, OSTRAImageAnnotationsCompartment& annotations,
                             rapidjson::Value& array, rapidjson::Document& document);

// Appends the published selection to the array.
void PublishSelection(ZDataSelectionCompartment& selection, rapidjson::Value& array, rapidjson::Document& document);
// Makes the object the value's {"stringValue", "numericValue", "attribute"}.
void PublishDataValue(const ZDataValueImport& value, rapidjson::Value& object, rapidjson::Document& document);
void PublishCurveFit(OSTRACurveFitCompartment& fit, rapidjson::Value& object, rapidjson::Document& document);

} // namespace OTKAnnotations

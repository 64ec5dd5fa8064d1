#pragma once

#include "Codecs/RapidJSONHeaders.h"
#include "RecordFile/ZCompartment.h"

class OTKPageTwin;

// The workbook of an oldest-format file as the zipped format's two page
// arrays: "workbookPages" (one table-of-contents entry per page, with its
// placed items) and "workbookJsonPages" (one page document per page, with
// its display items). The twin decides the page form.
namespace OTKPageExtraction {

// Adds "workbookPages" and then "workbookJsonPages" to the object, whose
// values come from the document.
void ExtractWorkbookPages(OTKPageTwin& twin, OSTRAWorkspaceCompartment& workspace, rapidjson::Value& object,
                          rapidjson::Document& document);

} // namespace OTKPageExtraction

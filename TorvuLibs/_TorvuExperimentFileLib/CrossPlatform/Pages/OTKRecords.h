#pragma once

#include "Codecs/RapidJSONHeaders.h"
#include "RecordFile/ZCompartment.h"
#include "RecordFile/ZRect.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

class ZColor;

// Record reads of the page builders: a record of an absent compartment is
// absent too, and a child or image that does not read leaves a gap without
// stopping the reads of its neighbours.
namespace OTKRecords {

using Allocator = rapidjson::MemoryPoolAllocator<>;

// The child at tag and occurrence; false when there is none. A failed fetch
// leaves the parent's error as it was before, so later children still read.
bool Child(const ZCompartment& parent, short tag, ZCompartment& child, int occurrence = 1);

std::optional<bool> Bool(const ZCompartment& c, short tag);
std::optional<int> Int(const ZCompartment& c, short tag, int occurrence = 1);
std::optional<unsigned int> UInt(const ZCompartment& c, short tag);
std::optional<unsigned short> UShort(const ZCompartment& c, short tag);
std::optional<double> Double(const ZCompartment& c, short tag, int occurrence = 1);
std::optional<QString> Text(const ZCompartment& c, short tag);
std::optional<ZRect> Rect(const ZCompartment& c, short tag);
std::optional<ZColor> Color(const ZCompartment& c, short tag);
bool Has(const ZCompartment& c, short tag);

// An image record written out to its file: the file's path, empty when the
// record does not read. The compartment's other records still read.
std::string Image(const ZCompartment& c, short tag);

// A walk over a count read from the file ends at the occurrences stored.
int Bounded(const ZCompartment& c, short tag, long long count);

std::string Utf8(const QString& text);
// C's atoi: blanks, a sign, then digits; 0 when there are none, saturated
// where atoi would overflow.
int Atoi(const char* text);
// The text without its first "#", and atoi of that.
std::string WithoutFirstHash(const std::string& utf8);
QString WithoutFirstHash(const QString& text);
int NumberWithoutHash(const std::string& utf8);
// A number of a diagnostic line: truncated, 0 when no int holds it.
int Truncated(double value);
rapidjson::Value Text(const std::string& utf8, Allocator& allocator);
rapidjson::Value Text(const QString& text, Allocator& allocator);

// A free name in the folder for the file name: the name itself, or the name
// with "-2", "-3", ... before its extension. Names that could leave the
// folder give an empty text.
std::string FreeFileName(const std::string& folder, const std::string& name,
                         const std::function<bool(const std::string&)>& exists);

// Replaces every number that is not finite by null: JSON has no word for it.
void NullNonFiniteNumbers(rapidjson::Value& value);

// Pretty JSON text, four blanks a level.
std::string PrettyText(const rapidjson::Value& value);

} // namespace OTKRecords

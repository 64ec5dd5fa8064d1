#pragma once

#include "Codecs/RapidJSONHeaders.h"
#include "RecordFile/Compartment.h"

#include <QString>

#include <string>

class ZDataValueImport;

// Small pieces the experiment JSON writers of OTKHandler share.
namespace OTKPublishing {

using Allocator = rapidjson::MemoryPoolAllocator<>;

// Appends the member with a copy of the name and the text.
void AddText(rapidjson::Value& object, const char* name, const std::string& text, Allocator& allocator);

// Appends the compartment's record of that tag, when it has one, under the name.
template <typename T>
void AddRecord(Compartment* c, short tag, rapidjson::Value& object, const char* name, Allocator& allocator)
{
    T value{};
    if (c->GetRecord(tag, &value) == 0)
        object.AddMember(rapidjson::StringRef(name), value, allocator);
}

inline void AddInt(Compartment* c, short tag, rapidjson::Value& object, const char* name, Allocator& allocator)
{
    AddRecord<int>(c, tag, object, name, allocator);
}

inline void AddDouble(Compartment* c, short tag, rapidjson::Value& object, const char* name, Allocator& allocator)
{
    AddRecord<double>(c, tag, object, name, allocator);
}

inline void AddBool(Compartment* c, short tag, rapidjson::Value& object, const char* name, Allocator& allocator)
{
    AddRecord<bool>(c, tag, object, name, allocator);
}

// Sets the first member of that name, or appends it when there is none.
void SetInt(rapidjson::Value& object, const char* name, int value, Allocator& allocator);

// C's atoi of the text after its first "#" is removed.
int NumberWithoutHash(const std::string& utf8);
std::string WithoutFirstHash(const std::string& utf8);
// C's atoi: blanks, a sign, then digits; 0 when there are none, and saturated
// where atoi would overflow.
int Atoi(const char* text);

std::string Utf8(const QString& text);

// Writes the text over the file in one atomic replacement, as the file
// manager's write does, without waiting for the disk: what "open" publishes
// is made again from the opened file. False (logged) when not replaced.
bool WriteCopy(const std::string& path, const std::string& text);

// Replaces every number that is not finite by null: the writer cannot write it.
void NullNonFiniteNumbers(rapidjson::Value& value);

} // namespace OTKPublishing

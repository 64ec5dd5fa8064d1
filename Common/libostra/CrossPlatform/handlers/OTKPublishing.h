#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include <QString>

#include <string>

class ZDataValueImport;

// Small pieces the experiment JSON writers of OTKHandler share.
namespace OTKPublishing {

using Allocator = rapidjson::MemoryPoolAllocator<>;

// The first member of that name, as readers take it; null when the value is
// no object or has none.
rapidjson::Value* Member(rapidjson::Value& object, const char* name);
const rapidjson::Value* Member(const rapidjson::Value& object, const char* name);
// The member's integer, when it has one.
bool IntMember(const rapidjson::Value& object, const char* name, int& value);
bool IsTrue(const rapidjson::Value& object, const char* name);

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

#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include <QString>

#include <string>

// Reads and writes of one named member of a JSON object. A read answers the
// member's value when it has the JSON type the read takes (as RapidJSON types
// it: 5 is an integer, 5.0 a double), else the default; the found flag, when
// given, tells which. A write copies the name into the allocator and appends
// the member without looking for one of the same name.
namespace JSONHelper {

using Allocator = rapidjson::MemoryPoolAllocator<>;

// The member of that name, or null when the object has none (or is no object).
const rapidjson::Value* FindMember(const rapidjson::Value& object, const char* name);
rapidjson::Value* FindMember(rapidjson::Value& object, const char* name);
// As FindMember, and a null member counts as absent.
const rapidjson::Value* FindPresent(const rapidjson::Value& object, const char* name);
rapidjson::Value* FindPresent(rapidjson::Value& object, const char* name);
// The member when it has that JSON type, else null.
const rapidjson::Value* FindArray(const rapidjson::Value& object, const char* name);
rapidjson::Value* FindArray(rapidjson::Value& object, const char* name);
const rapidjson::Value* FindObject(const rapidjson::Value& object, const char* name);
rapidjson::Value* FindObject(rapidjson::Value& object, const char* name);
const rapidjson::Value* FindString(const rapidjson::Value& object, const char* name);

// Reads that answer false and leave out as it was when the member is missing
// or of another type. A number is an integer or a double, read as a double.
bool GetBool(const rapidjson::Value& object, const char* name, bool& out);
bool GetInt(const rapidjson::Value& object, const char* name, int& out);
bool GetNumber(const rapidjson::Value& object, const char* name, double& out);
bool GetString(const rapidjson::Value& object, const char* name, std::string& out);
bool GetQString(const rapidjson::Value& object, const char* name, QString& out);

// A string value's text, all of it (a zero byte included); no string gives empty text.
QString ToQString(const rapidjson::Value& value);

bool ReadBool(const rapidjson::Value& object, const char* name, bool defaultValue, bool* found = nullptr);
int ReadInt(const rapidjson::Value& object, const char* name, int defaultValue, bool* found = nullptr);
// As ReadInt, and a string member is read as a number, truncated toward zero.
int ReadIntEx(const rapidjson::Value& object, const char* name, int defaultValue, bool* found = nullptr);
// Part of the operations this class offers; only the tests call it today.
unsigned int ReadUint(const rapidjson::Value& object, const char* name, unsigned int defaultValue,
                      bool* found = nullptr);
double ReadDouble(const rapidjson::Value& object, const char* name, double defaultValue, bool* found = nullptr);
// An integer or a double, read as a double.
double ReadNumber(const rapidjson::Value& object, const char* name, double defaultValue, bool* found = nullptr);
std::string ReadString(const rapidjson::Value& object, const char* name, const std::string& defaultValue,
                       bool* found = nullptr);
QString ReadQString(const rapidjson::Value& object, const char* name, const QString& defaultValue,
                    bool* found = nullptr);

void WriteBool(rapidjson::Value& object, const char* name, bool value, Allocator& allocator);
void WriteInt(rapidjson::Value& object, const char* name, int value, Allocator& allocator);
void WriteUint(rapidjson::Value& object, const char* name, unsigned int value, Allocator& allocator);
void WriteDouble(rapidjson::Value& object, const char* name, double value, Allocator& allocator);
// The text up to its first zero byte.
void WriteString(rapidjson::Value& object, const char* name, const std::string& value, Allocator& allocator);
void WriteQString(rapidjson::Value& object, const char* name, const QString& value, Allocator& allocator);
// Moves value in; the caller's value is left null.
void WriteJSONValue(rapidjson::Value& object, const char* name, rapidjson::Value& value, Allocator& allocator);

void AppendQStringToArray(rapidjson::Value& array, const QString& value, Allocator& allocator);

} // namespace JSONHelper

/*
 * Gives the experiment JSON writers small helpers to add or set members, to convert text and
 * numbers, and to save a document; the conversions pass straight on to OTKRecords, so both share
 * one behaviour.
 */
#include "import/OTKPublishing.h"

#include "JSON/JSONHelper.h"
#include "Pages/OTKRecords.h"
#include "System/ZFileSave.h"

namespace OTKPublishing {

bool WriteCopy(const std::string& path, const std::string& text)
{
    // Commit is reached only when opening and writing both succeeded.
    ZFileSave file(path, "save", ZFileSave::kKeepPermissions, ZFileSave::kNoSync);
    return file.Open() && file.Write(text.data(), text.size()) && file.Commit();
}

void AddText(rapidjson::Value& object, const char* name, const std::string& text, Allocator& allocator)
{
    // Passing the size keeps text with embedded zero characters whole.
    object.AddMember(rapidjson::Value(name, allocator),
                     rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator),
                     allocator);
}

void SetInt(rapidjson::Value& object, const char* name, int value, Allocator& allocator)
{
    // Changing the member in place avoids a second one of the same name, which AddMember would
    // allow.
    if (rapidjson::Value* member = JSONHelper::FindMember(object, name)) {
        member->SetInt(value);
        return;
    }
    object.AddMember(rapidjson::Value(name, allocator), rapidjson::Value(value), allocator);
}

// The page builders below the application share these.
int Atoi(const char* text)
{
    return OTKRecords::Atoi(text);
}

std::string WithoutFirstHash(const std::string& utf8)
{
    return OTKRecords::WithoutFirstHash(utf8);
}

int NumberWithoutHash(const std::string& utf8)
{
    return OTKRecords::NumberWithoutHash(utf8);
}

std::string Utf8(const QString& text)
{
    return OTKRecords::Utf8(text);
}

void NullNonFiniteNumbers(rapidjson::Value& root)
{
    OTKRecords::NullNonFiniteNumbers(root);
}

} // namespace OTKPublishing

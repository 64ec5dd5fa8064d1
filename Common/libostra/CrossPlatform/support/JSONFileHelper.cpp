/*
 * Reads a JSON file into memory on construction, changes members there and writes the whole text
 * back on SaveDocument. Changes not saved are lost with the object. A file that did not parse
 * leaves a null document, which the first write turns into an empty object, so saving then
 * replaces the old content.
 */
#include "support/JSONFileHelper.h"

#include "support/FileManager.h"
#include "request/JSONText.h"
#include "JSON/JSONHelper.h"

#include <utility>

// Has no path, so its content can only be saved through the overload that takes one.
JSONFileHelper::JSONFileHelper()
{
}

JSONFileHelper::JSONFileHelper(std::string path) : mFilePath(std::move(path))
{
    Load();
}

JSONFileHelper::JSONFileHelper(std::string path, std::string permissions)
    : mFilePath(std::move(path)), mPermissions(std::move(permissions))
{
    // Has to be asked before any save, because the save itself creates the file.
    mSetPermissions = !mPermissions.empty() && !FileManager::getInstance()->exists(mFilePath);
    Load();
}

void JSONFileHelper::Load()
{
    if (mFilePath.empty())
        return;
    mIsLoaded = JSONText::Parse(mDocument, FileManager::getInstance()->readTextFile(mFilePath));
    if (!mIsLoaded)
        mDocument.SetNull();
}

// Stays false after writes to a document that never loaded, since only Load sets mIsLoaded.
bool JSONFileHelper::contains(const std::string& key) const
{
    return mIsLoaded && mDocument.IsObject() && mDocument.HasMember(key.c_str());
}

rapidjson::Value& JSONFileHelper::Object()
{
    // A file holding some other JSON value is replaced as an unreadable one.
    if (!mDocument.IsObject())
        mDocument.SetObject();
    return mDocument;
}

void JSONFileHelper::WriteBool(const std::string& key, bool value)
{
    rapidjson::Value& object = Object();
    // An existing member is overwritten in place, whatever its type was, and so keeps its
    // position.
    if (rapidjson::Value* member = JSONHelper::FindMember(object, key.c_str())) {
        member->SetBool(value);
        return;
    }
    JSONHelper::WriteBool(object, key.c_str(), value, mDocument.GetAllocator());
}

void JSONFileHelper::WriteString(const std::string& key, const std::string& value)
{
    rapidjson::Value& object = Object();
    // Erased, not removed: the other members keep their order.
    const auto it = object.FindMember(key.c_str());
    if (it != object.MemberEnd())
        object.EraseMember(it);
    JSONHelper::WriteString(object, key.c_str(), value, mDocument.GetAllocator());
}

void JSONFileHelper::WriteInt(const std::string& key, int value)
{
    rapidjson::Value& object = Object();
    if (rapidjson::Value* member = JSONHelper::FindMember(object, key.c_str())) {
        member->SetInt(value);
        return;
    }
    JSONHelper::WriteInt(object, key.c_str(), value, mDocument.GetAllocator());
}

void JSONFileHelper::WriteDouble(const std::string& key, double value)
{
    rapidjson::Value& object = Object();
    if (rapidjson::Value* member = JSONHelper::FindMember(object, key.c_str())) {
        member->SetDouble(value);
        return;
    }
    JSONHelper::WriteDouble(object, key.c_str(), value, mDocument.GetAllocator());
}

bool JSONFileHelper::SaveDocument()
{
    if (mFilePath.empty())
        return false;
    if (!SaveDocument(mFilePath))
        return false;
    // Comes after the successful write, because the file has to exist before its mode can be set.
    if (mSetPermissions)
        FileManager::getInstance()->setFilePermissions(mFilePath, mPermissions);
    return true;
}

// Leaves mFilePath alone and sets no permissions, so it can write a copy elsewhere. An untouched
// null document is written as "{}".
bool JSONFileHelper::SaveDocument(const std::string& path)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // A document never written to stays null; it is saved as an empty object.
    if (mDocument.IsNull())
        mDocument.SetObject();
    // A value the writer refuses (NaN) would leave half a text.
    if (!mDocument.Accept(writer))
        return false;
    return FileManager::getInstance()->write(path, std::string(buffer.GetString(), buffer.GetSize()));
}

#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include <string>

// Opens a JSON settings file, edits members of its top-level object and saves
// it compactly. Reads and saves go through the file manager (under its write
// mutex). Used on the stack for one operation.
class JSONFileHelper
{
public:
    JSONFileHelper();
    explicit JSONFileHelper(std::string path);
    // permissions: octal text set on the first save when nothing existed at
    // the path.
    JSONFileHelper(std::string path, std::string permissions);

    // The file loaded and its object has the member.
    bool contains(const std::string& key) const;
    rapidjson::Document& GetJSONDocument() { return mDocument; }

    void WriteBool(const std::string& key, bool value);
    // A string member moves to the end of its object.
    void WriteString(const std::string& key, const std::string& value);
    void WriteInt(const std::string& key, int value);
    void WriteDouble(const std::string& key, double value);

    // Writes the file; false for no path or a failed write.
    bool SaveDocument();
    bool SaveDocument(const std::string& path);

    bool isLoaded() const { return mIsLoaded; }

private:
    void Load();
    // The object the writes go into; an empty object the first time when the
    // file did not load (or held no object).
    rapidjson::Value& Object();

    bool mIsLoaded = false;
    bool mSetPermissions = false;
    std::string mFilePath;
    std::string mPermissions;
    rapidjson::Document mDocument;
};

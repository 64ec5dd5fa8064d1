#pragma once

#include <QString>

// What the window shows when the resources folder holds no page: a local
// HTML text that needs no network and names where the program looked.
namespace NoPagePage {

// The file the window loads, below the resources folder.
const char* const kPageFile = "www/index.html";

struct Facts
{
    QString resourcesFolder; // where the program looked; empty when no folder exists
    QString settingsFile;    // the settings file that holds Paths/ResourcesFolder
    QString logFile;         // empty when the program has no log path
    QString version;
};

// The file named as where the program looked, below the resources folder;
// empty without one.
QString LookedFor(const QString& resourcesFolder);

// The page; every fact is escaped, as paths come from outside.
QString Html(const Facts& facts);

} // namespace NoPagePage

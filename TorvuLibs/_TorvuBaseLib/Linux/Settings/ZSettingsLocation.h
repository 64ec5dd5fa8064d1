#pragma once

#include <QString>

// Where the platform keeps user-scope INI settings.
class ZSettingsLocation
{
public:
    // The XDG config folder ($XDG_CONFIG_HOME, else the home folder's ".config"),
    // which is where QSettings puts user-scope INI files on Linux.
    static QString UserIniFolder();
};

/*
 * Asks Qt for the generic config folder on every call.
 */
#include "Settings/ZSettingsLocation.h"

#include <QStandardPaths>

QString ZSettingsLocation::UserIniFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

#pragma once

#include <QString>

// Values that devices require before they accept writes (unlock and guard
// values, the module PIN) are user settings; a build may give defaults.
namespace FirmwareSettings {

// The setting at key as decimal or 0x-prefixed hexadecimal, from 1 to
// maximum, else fallback when the setting is absent; 0 when neither is usable.
unsigned long ReadValue(const char* key, unsigned long fallback, unsigned long maximum);
// The setting at key as text, fallback when absent.
QString ReadText(const char* key, const char* fallback);

} // namespace FirmwareSettings

/*
 * Reads user-scope settings and falls back to the caller's default when they are absent.
 */
#include "Programmer/FirmwareSettings.h"

#include "Settings/ZSettings.h"

namespace FirmwareSettings {

unsigned long ReadValue(const char* key, unsigned long fallback, unsigned long maximum)
{
    unsigned long value = fallback;
    ZSettings settings(QSettings::UserScope);
    const QString text = settings.value(QString::fromLatin1(key)).toString().trimmed();
    // Blank text counts as absent and keeps the fallback. Text that is not a number gives 0
    // instead, so a mistyped setting never silently turns into the default.
    if (!text.isEmpty()) {
        bool ok = false;
        const unsigned long configured = text.toULong(&ok, 0);
        value = ok ? configured : 0;
    }
    return value >= 1 && value <= maximum ? value : 0;
}

QString ReadText(const char* key, const char* fallback)
{
    ZSettings settings(QSettings::UserScope);
    const QVariant value = settings.value(QString::fromLatin1(key));
    return value.isValid() ? value.toString() : QString::fromLatin1(fallback);
}

} // namespace FirmwareSettings

#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>

// Writes a signed millisecond count as [h]h:mm:ss.f with the separators and
// decimal point of the system locale.
class ZTimeFormatter
{
public:
    enum IncludeHours {
        IncludeHoursAlways = 0,
        // The hours field only for magnitudes of an hour or more.
        IncludeHoursWhenNeeded = 1,
    };

    ZTimeFormatter(IncludeHours mode, int decimals);
    virtual ~ZTimeFormatter();

    void UpdateCurrentLocaleSettings();
    void SetNumericValue(qint64 milliseconds);
    QString GetFormattedTimeString() const;
    QString GetFormattedTimeString(qint64 milliseconds);
    void SetStartTime();
    QDateTime GetStartTime() const;
    qint64 GetStartTimeMSecs() const;

    static void sTimestampMsg(const QString& message);

private:
    QChar mMinutesSecondsSeparator;
    QChar mHoursMinutesSeparator;
    QChar mDecimalPoint;
    QDateTime mStartTime;
    qint64 mStartTimeMSecs = 0;
    qint64 mValue = 0;
    int mDecimals = 0;
    IncludeHours mHoursMode = IncludeHoursWhenNeeded;
};

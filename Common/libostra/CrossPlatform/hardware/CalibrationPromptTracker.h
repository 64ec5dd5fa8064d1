#pragma once

#include <QMap>
#include <QString>
#include <QVector>

// Which sensors were already prompted for calibration, per interface name.
class CalibrationPromptTracker
{
public:
    bool GetPromptedForSensor(QString key, int value) const;
    // Appends value under key; the flag is not consulted.
    void SetPromptedForSensor(QString key, int value, bool prompted);

private:
    QMap<QString, QVector<int>> mPrompted;
};

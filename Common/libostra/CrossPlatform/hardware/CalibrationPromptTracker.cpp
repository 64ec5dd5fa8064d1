/*
 * Keeps a list of values per key; asking about an unknown key answers false without adding it.
 */
#include "hardware/CalibrationPromptTracker.h"

bool CalibrationPromptTracker::GetPromptedForSensor(QString key, int value) const
{
    auto it = mPrompted.constFind(key);
    return it != mPrompted.constEnd() && it->contains(value);
}

void CalibrationPromptTracker::SetPromptedForSensor(QString key, int value, bool)
{
    mPrompted[key].append(value);
}

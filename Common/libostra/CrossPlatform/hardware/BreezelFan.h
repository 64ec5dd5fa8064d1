#pragma once

#include "Identifiers/ExperimentUID.h"
#include "Zelka/OutputDeviceType.h"

class QDomElement;

// The cart fan's settings read from an experiment's "BreezelState" (read,
// never written): they wait until a fan output is there and then reach it
// through the cart's accessories. One static object; its state belongs to
// the data-engine thread.
class BreezelFan
{
public:
    static BreezelFan sInstance;

    // Reads a "BreezelState"; the settings wait for a fan output when none is there.
    void Open(Zelka::OutputDeviceType::Enum kind, QDomElement& element);
    // Sends the waiting settings to the fan output.
    void ApplyCachedFanOutput(ExperimentUID outputId);
    // Drops waiting settings.
    void Reset();

    bool mSavedSettingsPending = false;
    bool mSavedEnableOnRecord = false;
    double mSavedThrust = 0.0;
};

#pragma once

#include <QString>
#include <QtGlobal>

namespace ExperimentControls {

// What experiment control is doing.
struct State
{
    enum Enum : qint32 { Idle = 0, Waiting = 1, Recording = 2, Playback = 3, Monitoring = 4 };
    static const QString names[5];
};

// Codes of experiment control's error event and refusals; 0 is none.
struct ExperimentControlError
{
    enum Enum : qint32 {
        NoError = 0,
        // The hardware refused to prepare, start or export; its own code travels along.
        HardwareError = 13,
        ValidInManualRecordingModeOnly = 6,
        NoRunsExits = 14,
        // A storage of the run being recorded could not grow (the disk is full): the recording stopped,
        // and what it kept stays.
        StorageFull = 15,
    };
};

} // namespace ExperimentControls

#pragma once

#include <QtGlobal>

namespace Zelka {

// What became of a control node's device script, as its interface reports it.
struct TorvucodeStatus
{
    enum Enum : qint32 {
        UploadSucceeded = 0,
        UploadFailed = 1,
        EmptyProgramUploaded = 2,
        ProgramStarted = 3,
        ProgramStopped = 4,
        ScriptEvent3 = 5,
        ScriptEvent4 = 6,
    };
};

} // namespace Zelka

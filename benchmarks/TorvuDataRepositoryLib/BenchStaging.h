// One staging folder for the whole benchmark program: storages write their
// files there, and it goes when the program ends.
#pragma once

#include "Repository/ZDataRepository.h"
#include "System/ZModuleInstance.h"

#include <QDir>
#include <QTemporaryDir>

inline void UseStagingFolder()
{
    static QTemporaryDir folder;
    static bool ready = false;
    if (!ready) {
        ZModuleInstance::SetExperimentStagingPath(QDir(folder.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ready = true;
    }
}

// The repository the benchmark's sources go into, made on first use over the staging folder.
inline ZDataRepository& StagedRepository()
{
    if (!ZDataRepository::Instance()) {
        UseStagingFolder();
        ZDataRepository::Initialize();
    }
    return *ZDataRepository::Instance();
}

#pragma once

#include <QString>

// The update manager's state; the page receives the number unchanged.
struct SoftwareUpdateState
{
    enum Enum
    {
        CheckingForUpdates = 0,
        NoUpdateAvailable = 1,
        UpdateAvailable = 2,
        Downloading = 3,
        DownloadFailed = 4,
        ReadyToInstall = 5,
        Installing = 6,
        AlreadyDownloaded = 7,
        InstallStarted = 8,
    };
    static const QString names[];
};

/*
 * Lists the state names in enum order, so the enum value is the index: names[3] is Downloading,
 * names[8] InstallStarted.
 */
#include "Updates/SoftwareUpdateState.h"

const QString SoftwareUpdateState::names[] = {
    QStringLiteral("CheckingForUpdates"), QStringLiteral("NoUpdateAvailable"), QStringLiteral("UpdateAvailable"),
    QStringLiteral("Downloading"),        QStringLiteral("DownloadFailed"),    QStringLiteral("ReadyToInstall"),
    QStringLiteral("Installing"),         QStringLiteral("AlreadyDownloaded"), QStringLiteral("InstallStarted"),
};

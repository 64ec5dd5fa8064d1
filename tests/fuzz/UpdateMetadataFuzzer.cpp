// Update metadata as the update manager reads it after a download.
#include "FuzzHome.h"
#include "Updates/ZUpdateManager.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace {

// Plays a finished download into one update manager that lives as long as the process, and aborts
// if it settles in an unexpected state. Each input is written to the manager's own metadata path,
// and then the completion handler is called directly, so no transfer has to run.
ZUpdateManager* gManager = nullptr;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QString root = OstranaFuzz::MakeHome();
    // Qt derives cache paths from this variable, so it is set before the manager exists.
    setenv("XDG_CACHE_HOME", (root + "/cache").toLocal8Bit().constData(), 1);
    qInstallMessageHandler(&Quiet);
    new QCoreApplication(*argc, *argv);
    gManager = new ZUpdateManager(QUrl(QStringLiteral("https://updates.invalid/SoftwareUpdates.xml")),
                                  QStringLiteral("Ostrana"), QStringLiteral("Linux"), ZVersion(4, 9, 9, 9999),
                                  QStringLiteral("Ostrana"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        // The enclosing block closes the file, flushing it before the manager reads it.
        QFile file(gManager->getLocalMetadataFilePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    // Replaces the state the previous input left behind.
    gManager->setState(SoftwareUpdateState::CheckingForUpdates);
    DownloadCompleteEventArgs args(true, QString());
    gManager->OnMetadataDownloadComplete(args);
    const int state = gManager->GetState();
    if (state != SoftwareUpdateState::NoUpdateAvailable && state != SoftwareUpdateState::UpdateAvailable
        && state != SoftwareUpdateState::ReadyToInstall)
        std::abort();
    (void)gManager->getLocalInstallerFilePath();
    return 0;
}

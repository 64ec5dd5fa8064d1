#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>

#include "Events/ZEvent.h"
#include "Events/ZEventHandlerHost.h"
#include "System/ZVersion.h"
#include "Updates/IFileDownloader.h"
#include "Updates/SoftwareUpdateState.h"

class IInstallProcessStarter;

// Finds, downloads, verifies and starts a newer version of the application.
// Every step is asked for from outside; the outcome is published as states.
class ZUpdateManager : public ZEventHandlerHost
{
public:
    ZUpdateManager(const QUrl& metadataURL, const QString& applicationName, const QString& platformID,
                   const ZVersion& currentVersion, const QString& relaunchName);
    ~ZUpdateManager() override;

    // Creates the singleton unless one exists.
    static void Initialize(const QUrl& metadataURL, const QString& applicationName, const QString& platformID,
                           const ZVersion& currentVersion, const QString& relaunchName);
    static std::unique_ptr<ZUpdateManager> sInstance;

    ZEvent<ZUpdateManager*, SoftwareUpdateState::Enum> StateChanged;
    ZEvent<DownloadProgressEventArgs const&> DownloadProgress;

    void CheckForUpdates();
    void DownloadUpdate();
    void AbortDownload();
    // An empty relaunch path relaunches this program.
    void InstallUpdate(const QString& relaunchPath);

    void setState(SoftwareUpdateState::Enum state);
    SoftwareUpdateState::Enum GetState() const { return mState; }
    ZVersion GetUpdateRevision() const { return mUpdateRevision; }
    ZVersion GetCurrentVersion() const { return mCurrentVersion; }

    // Plain http addresses are refused unless this is set (a setting that
    // program entry hands over).
    void SetAllowInsecureAddresses(bool allow) { mAllowInsecureAddresses = allow; }
    // Replaces what starts the install script (tests).
    void SetProcessStarter(std::unique_ptr<IInstallProcessStarter> starter);
    // Lets the tests reach the downloader; the manager drives it alone.
    IFileDownloader* GetDownloader() const { return mDownloader; }

    void OnMetadataDownloadComplete(DownloadCompleteEventArgs& args);
    void OnUpdateDownloadComplete(DownloadCompleteEventArgs& args);
    void OnUpdateDownloadProgress(DownloadProgressEventArgs const& args);

    static bool urlExists(const QUrl& address);
    // Offered with ZUpdateManager's interface; only the tests ask for these.
    void load() {}
    void save() {}

    QString getLocalInstallerFolderName() const;
    QString getLocalMetadataFilePath() const;
    QString getLocalInstallerFileName() const;
    QString getLocalInstallerFilePath() const;
    QString getLocalInstallerScriptFilePath() const;
    bool localMetadataExists() const;
    bool localUpdatePackageExists() const;
    bool localInstallerScriptFileExists() const;
    void doCleanup();

private:
    bool IsAllowedAddress(const QUrl& address) const;
    static QString FileDigest(const QString& path);

    std::atomic<SoftwareUpdateState::Enum> mState{SoftwareUpdateState::NoUpdateAvailable};
    IFileDownloader* mDownloader;
    QString mRelaunchName;
    QString mApplicationName;
    QString mPlatformID;
    QUrl mMetadataURL;
    QUrl mInstallerURL;
    QUrl mApplicationPageURL;
    ZVersion mUpdateRevision;
    ZVersion mCurrentVersion;
    QString mInstallerMD5;
    std::atomic<bool> mDownloadAborted{false};
    std::atomic<bool> mAllowInsecureAddresses{false};
    std::unique_ptr<IInstallProcessStarter> mStarter;
};

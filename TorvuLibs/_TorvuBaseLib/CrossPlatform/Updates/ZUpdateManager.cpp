/*
 * Leads an application from an XML metadata check to a started installer and announces its
 * progress through setState. CheckForUpdates fetches the metadata; OnMetadataDownloadComplete
 * picks an update from it and stores the installer address and MD5 on which the later steps
 * depend. DownloadUpdate then fetches the package, and InstallUpdate hashes it once more before a
 * shell script runs it. One downloader serves both transfers, so each completion handler is
 * subscribed just before its own transfer and unsubscribes as its first act. Local paths are not
 * stored but derived from the two addresses at each use.
 */
#include "Updates/ZUpdateManager.h"

#include "Strings/CredentialMask.h"
#include "System/ZFileSave.h"
#include "Updates/ZUpdatePlatform.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

namespace {

using CompleteDelegate = ZOneArgDelegate<ZUpdateManager, ZUpdateManager, DownloadCompleteEventArgs&>;
using ProgressDelegate = ZOneArgDelegate<ZUpdateManager, ZUpdateManager, DownloadProgressEventArgs const&>;

const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}

} // namespace

std::unique_ptr<ZUpdateManager> ZUpdateManager::sInstance;

// The application object must exist by now, since CreateFileDownloader makes it the parent of the
// downloader.
ZUpdateManager::ZUpdateManager(const QUrl& metadataURL, const QString& applicationName, const QString& platformID,
                               const ZVersion& currentVersion, const QString& relaunchName)
    : mDownloader(CreateFileDownloader()), mRelaunchName(relaunchName), mApplicationName(applicationName),
      mPlatformID(platformID), mMetadataURL(metadataURL), mCurrentVersion(currentVersion),
      mStarter(std::make_unique<ZDetachedProcessStarter>())
{
}

ZUpdateManager::~ZUpdateManager() = default;

void ZUpdateManager::Initialize(const QUrl& metadataURL, const QString& applicationName, const QString& platformID,
                                const ZVersion& currentVersion, const QString& relaunchName)
{
    // The first configuration stays: while an instance exists, a later call with other values
    // changes nothing.
    if (sInstance)
        return;
    sInstance = std::make_unique<ZUpdateManager>(metadataURL, applicationName, platformID, currentVersion, relaunchName);
    qDebug() << "Initialize" << CredentialMask::Masked(metadataURL) << currentVersion.ToString();
}

// Lets the tests put in a fake process starter; the product starts installers itself.
void ZUpdateManager::SetProcessStarter(std::unique_ptr<IInstallProcessStarter> starter)
{
    mStarter = std::move(starter);
}

void ZUpdateManager::setState(SoftwareUpdateState::Enum state)
{
    // exchange hands back the previous state, so listeners hear only of real changes, and by then
    // mState already holds the new value. Setting two states in a row, such as DownloadFailed and
    // then UpdateAvailable, raises two events: the first tells what happened, the second is the
    // state that remains.
    if (mState.exchange(state) == state)
        return;
    StateChanged.Raise(this, state);
}

bool ZUpdateManager::IsAllowedAddress(const QUrl& address) const
{
    // An empty or relative address has no scheme and is therefore refused, unless
    // mAllowInsecureAddresses is set.
    return mAllowInsecureAddresses || address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QString ZUpdateManager::FileDigest(const QString& path)
{
    QFile file(path);
    // An empty result means the file could not be opened; an empty file still has a digest of 32
    // digits. Callers must not let this empty result match an empty announced hash.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Hashing from the device reads the file in blocks, so a large installer is never held in
    // memory whole.
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// ---- local files

QString ZUpdateManager::getLocalInstallerFolderName() const
{
    return ZUpdatePlatform::LocalInstallerFolder();
}

QString ZUpdateManager::getLocalMetadataFilePath() const
{
    // The parts are simply joined, so the folder name must end in a separator. An address ending
    // in /feed/updates.xml?x=1 gives updates.xml, as fileName() leaves out the query.
    return getLocalInstallerFolderName() + mMetadataURL.fileName();
}

QString ZUpdateManager::getLocalInstallerFileName() const
{
    // Unlike fileName(), this keeps a query in the name: an address ending in /Setup.exe?v=2 gives
    // Setup.exe?v=2, and Setup?v=2 on macos. An empty address gives an empty name, because split
    // still returns one part and last() stays valid.
    QString name = mInstallerURL.toString().split(QLatin1Char('/')).last();
    if (mPlatformID.toLower() == QLatin1String("macos"))
        name.remove(QLatin1String(".exe"));
    return name;
}

QString ZUpdateManager::getLocalInstallerFilePath() const
{
    return getLocalInstallerFolderName() + getLocalInstallerFileName();
}

QString ZUpdateManager::getLocalInstallerScriptFilePath() const
{
    return getLocalInstallerFolderName() + QStringLiteral("installscript.sh");
}

bool ZUpdateManager::localMetadataExists() const
{
    return QFileInfo::exists(getLocalMetadataFilePath());
}

bool ZUpdateManager::localUpdatePackageExists() const
{
    // True for a folder too, and no word on the content; OnMetadataDownloadComplete therefore goes
    // on to check isFile and the digest.
    return QFileInfo::exists(getLocalInstallerFilePath());
}

bool ZUpdateManager::localInstallerScriptFileExists() const
{
    return QFileInfo::exists(getLocalInstallerScriptFilePath());
}

void ZUpdateManager::doCleanup()
{
    // In the other states the package may still be wanted, so the caller must set
    // NoUpdateAvailable before it calls this.
    if (mState != SoftwareUpdateState::NoUpdateAvailable)
        return;
    if (localUpdatePackageExists())
        QFile::remove(getLocalInstallerFilePath());
    if (localMetadataExists())
        QFile::remove(getLocalMetadataFilePath());
    if (localInstallerScriptFileExists())
        QFile::remove(getLocalInstallerScriptFilePath());
}

// ---- check

void ZUpdateManager::CheckForUpdates()
{
    qDebug() << "Checking for updates at: " << CredentialMask::Masked(mMetadataURL);
    // This step in between lets a repeated check report its result: going from NoUpdateAvailable
    // straight to NoUpdateAvailable would raise no event.
    setState(SoftwareUpdateState::CheckingForUpdates);
    if (!IsAllowedAddress(mMetadataURL)) {
        qDebug() << "CheckForUpdates" << ": Refusing update metadata from an address that is not https: "
                 << CredentialMask::Masked(mMetadataURL);
        setState(SoftwareUpdateState::NoUpdateAvailable);
        return;
    }
    // Subscribed before the start, since a caller on another thread could otherwise miss a quick
    // completion.
    mDownloader->DownloadComplete.Subscribe(CompleteDelegate(this, &ZUpdateManager::OnMetadataDownloadComplete));
    mDownloader->StartDownload(mMetadataURL, QDir::toNativeSeparators(getLocalMetadataFilePath()));
}

void ZUpdateManager::OnMetadataDownloadComplete(DownloadCompleteEventArgs& args)
{
    // Leaving first keeps two later notices away from this handler: the second completion that the
    // downloader raises for a failed transfer, and the completion of the installer download. It
    // relies on a newly built delegate matching the subscribed one.
    mDownloader->DownloadComplete.Unsubscribe(CompleteDelegate(this, &ZUpdateManager::OnMetadataDownloadComplete));
    if (!args.mSuccess) {
        setState(SoftwareUpdateState::NoUpdateAvailable);
        qDebug() << "OnMetadataDownloadComplete" << ": Failed downloading update metadata.";
        return;
    }
    const QString path = getLocalMetadataFilePath();
    qDebug() << "OnMetadataDownloadComplete" << " Loading local update metadata from " << path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setState(SoftwareUpdateState::NoUpdateAvailable);
        qDebug() << "OnMetadataDownloadComplete" << ": Error reading local metadata from file " << path;
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QDomDocument document;
    if (!document.setContent(bytes)) {
        setState(SoftwareUpdateState::NoUpdateAvailable);
        qDebug() << "OnMetadataDownloadComplete" << ": Update data received, but is bad formatted.";
        return;
    }
    const QDomElement root = document.firstChildElement(QStringLiteral("Applications"));
    if (root.isNull()) {
        setState(SoftwareUpdateState::NoUpdateAvailable);
        qDebug() << "OnMetadataDownloadComplete" << ": Update data missing root element.";
        return;
    }

    qDebug() << "OnMetadataDownloadComplete" << ": Checking metadata.";
    QDomElement found;
    // The search stops at the first hit, yet goes on to a further element with the same id if the
    // earlier one held nothing newer.
    for (QDomElement application = root.firstChildElement(); !application.isNull() && found.isNull();
         application = application.nextSiblingElement(QStringLiteral("Application"))) {
        if (application.attribute(QStringLiteral("id")).compare(mApplicationName, Qt::CaseInsensitive) != 0)
            continue;
        for (QDomElement update = application.firstChildElement(); !update.isNull();
             update = update.nextSiblingElement(QStringLiteral("Update"))) {
            if (update.attribute(QStringLiteral("Platform")).compare(mPlatformID, Qt::CaseInsensitive) != 0)
                continue;
            // Overwritten for each entry of this platform, so the value stands for an update only
            // when found is set.
            mUpdateRevision = ZVersion::FromText(update.attribute(QStringLiteral("Revision")));
            // Order in the document decides, not the highest number: with 2.1 installed, entries
            // 2.1, 2.2 and 2.3 give 2.2. The revision to offer must come first among the newer
            // ones.
            if (mCurrentVersion < mUpdateRevision) {
                found = update;
                break;
            }
        }
    }

    if (found.isNull()) {
        qDebug() << "OnMetadataDownloadComplete" << ": No update available.";
        // Set before doCleanup, which does nothing in another state.
        setState(SoftwareUpdateState::NoUpdateAvailable);
        doCleanup();
        return;
    }

    setState(SoftwareUpdateState::UpdateAvailable);
    // TolerantMode accepts an address with a bare space, for instance, which strict parsing would
    // reject.
    mInstallerURL = QUrl(found.attribute(QStringLiteral("InstallerURL")), QUrl::TolerantMode);
    mApplicationPageURL = QUrl(found.attribute(QStringLiteral("ApplicationPageURL")), QUrl::TolerantMode);
    // A missing attribute gives an empty hash. No package matches it, so neither a download nor
    // InstallUpdate can succeed.
    mInstallerMD5 = found.attribute(QStringLiteral("MD5FileHash"));
    qDebug() << "OnMetadataDownloadComplete" << " Found software update " << mUpdateRevision.ToString() << " at "
             << CredentialMask::Masked(mInstallerURL);

    if (!localUpdatePackageExists())
        return;
    const QString installer = getLocalInstallerFilePath();
    // Without an installer name the path is the update folder itself: no
    // installer is on disk.
    if (!QFileInfo(installer).isFile())
        return;
    const QString digest = FileDigest(installer);
    // FileDigest writes lower-case hex, while the metadata may use capitals, so only the announced
    // hash is converted.
    if (!digest.isEmpty() && digest == mInstallerMD5.toLower()) {
        setState(SoftwareUpdateState::AlreadyDownloaded);
        setState(SoftwareUpdateState::ReadyToInstall);
        qDebug() << "OnMetadataDownloadComplete" << ": Software update was downloaded and ready to install."
                 << mUpdateRevision.ToString() << " at " << CredentialMask::Masked(mInstallerURL);
    } else {
        // A leftover with another hash has to go, or DownloadUpdate would take it for the finished
        // package and return.
        QFile::remove(installer);
    }
}

// ---- download

void ZUpdateManager::DownloadUpdate()
{
    // Presence is enough at this point: the metadata step has removed a package with the wrong
    // hash, and InstallUpdate hashes the file again.
    if (localUpdatePackageExists()) {
        qDebug() << "Update already downloaded: " << CredentialMask::Masked(mInstallerURL);
        return;
    }
    if (!IsAllowedAddress(mInstallerURL)) {
        qDebug() << "DownloadUpdate" << ": Refusing an installer from an address that is not https: "
                 << CredentialMask::Masked(mInstallerURL);
        // Listeners see the failure, then the manager rests in UpdateAvailable, from where a new
        // attempt is possible.
        setState(SoftwareUpdateState::DownloadFailed);
        setState(SoftwareUpdateState::UpdateAvailable);
        return;
    }
    qDebug() << "Downloading update at: " << CredentialMask::Masked(mInstallerURL);
    // A mark left by an earlier abort would hide a real failure of this download.
    mDownloadAborted = false;
    setState(SoftwareUpdateState::Downloading);
    mDownloader->DownloadComplete.Subscribe(CompleteDelegate(this, &ZUpdateManager::OnUpdateDownloadComplete));
    mDownloader->DownloadProgress.Subscribe(ProgressDelegate(this, &ZUpdateManager::OnUpdateDownloadProgress));
    mDownloader->StartDownload(mInstallerURL, QDir::toNativeSeparators(getLocalInstallerFilePath()));
}

void ZUpdateManager::OnUpdateDownloadProgress(DownloadProgressEventArgs const& args)
{
    DownloadProgress.Raise(args);
}

void ZUpdateManager::OnUpdateDownloadComplete(DownloadCompleteEventArgs& args)
{
    mDownloader->DownloadComplete.Unsubscribe(CompleteDelegate(this, &ZUpdateManager::OnUpdateDownloadComplete));
    mDownloader->DownloadProgress.Unsubscribe(ProgressDelegate(this, &ZUpdateManager::OnUpdateDownloadProgress));
    // An abort arrives here as a failed download too; mDownloadAborted tells the two apart, so an
    // abort goes back to UpdateAvailable without passing DownloadFailed.
    if (!args.mSuccess) {
        if (!mDownloadAborted)
            setState(SoftwareUpdateState::DownloadFailed);
        setState(SoftwareUpdateState::UpdateAvailable);
        return;
    }
    // This digest covers the bytes as they were received; the file on disk is hashed later, in
    // InstallUpdate.
    if (args.mDigest.toLower() == mInstallerMD5.toLower()) {
        setState(SoftwareUpdateState::ReadyToInstall);
        return;
    }
    qDebug() << "Downloaded package corrupted.";
    qDebug() << "OnUpdateDownloadComplete" << " Downloaded file hash is: " << args.mDigest;
    qDebug() << "OnUpdateDownloadComplete" << " Installer  file hash is: " << mInstallerMD5;
    // If the file stayed, the next DownloadUpdate would stop at its existence check and never
    // fetch a good copy.
    const bool removed = QFile::remove(getLocalInstallerFilePath());
    qDebug() << "Removing corrupt local package: " << TrueFalse(removed);
    setState(SoftwareUpdateState::DownloadFailed);
    setState(SoftwareUpdateState::UpdateAvailable);
}

void ZUpdateManager::AbortDownload()
{
    if (mState != SoftwareUpdateState::Downloading)
        return;
    // This is only a request: the state remains Downloading until a progress report aborts the
    // transfer and OnUpdateDownloadComplete runs. A transfer that ends before that with the right
    // hash still becomes ReadyToInstall.
    mDownloader->CancelDownload();
    mDownloadAborted = true;
}

// ---- install

void ZUpdateManager::InstallUpdate(const QString& relaunchPath)
{
    // The installer is run as this user: it must still be the verified one.
    const QString installer = getLocalInstallerFilePath();
    const QFileInfo installerInfo(installer);
    // The empty announced hash needs its own test, because FileDigest returns an empty string for
    // an unreadable file and the two would compare equal.
    if (!installerInfo.isFile() || mInstallerMD5.isEmpty()
        || FileDigest(installer).toLower() != mInstallerMD5.toLower()) {
        const bool removed = installerInfo.isFile() && QFile::remove(installer);
        qDebug() << "InstallUpdate" << " Installer missing or not the announced one: " << installer
                 << " removed: " << TrueFalse(removed);
        setState(SoftwareUpdateState::DownloadFailed);
        setState(SoftwareUpdateState::UpdateAvailable);
        return;
    }

    setState(SoftwareUpdateState::Installing);
    const QString scriptPath = getLocalInstallerScriptFilePath();
    const QString target = relaunchPath.isEmpty() ? ZUpdatePlatform::DefaultRelaunchTarget(mRelaunchName) : relaunchPath;
    // File names on this system are in the local 8-bit encoding.
    const QString log = getLocalInstallerFolderName() + QStringLiteral("installscript.log");
    QByteArray text;
    for (const QString& line : ZUpdatePlatform::InstallScriptLines(installer, target, log))
        text += QFile::encodeName(line) + '\n';
    // Only this user may read, change or run the script; a script cut short
    // (a full disk) is never run.
    if (!ZFileSave::WriteWhole(scriptPath, text, 0700)) {
        qDebug() << "InstallUpdate" << " Error opening installation script file " << scriptPath;
        return;
    }

    // A null starter counts as a failed start. The result says only whether the launch worked; the
    // 0 or 1 logged below is made from it and is not the installer's own exit code.
    const bool started = mStarter && mStarter->StartDetached(QStringLiteral("/bin/sh"), {scriptPath});
    qDebug() << "Running " << scriptPath;
    qDebug() << "Installer process exit code: " << (started ? 0 : 1);
    if (!started) {
        qDebug() << "Installation canceled by UAC or process failed to start";
        // The verified package is still on disk, so the manager returns to ReadyToInstall and
        // InstallUpdate can be called again without a download.
        setState(SoftwareUpdateState::AlreadyDownloaded);
        setState(SoftwareUpdateState::ReadyToInstall);
        return;
    }
    qDebug() << "Installation started.";
    setState(SoftwareUpdateState::InstallStarted);
}

// ---- reachability

// Offered with ZUpdateManager's interface; nothing here asks for it yet.
bool ZUpdateManager::urlExists(const QUrl& address)
{
    // Blocks the calling thread, for up to 30 seconds until the connection stands and up to 30
    // more until the first data arrives. The answer is a text search for the file name in that
    // first data of the host's root page.
    QTcpSocket socket;
    socket.connectToHost(address.host(), 80);
    if (!socket.waitForConnected(30000))
        return false;
    socket.write(QByteArray("GET / HTTP/1.1\r\nhost: ") + address.host().toUtf8() + "\r\n\r\n");
    if (!socket.waitForReadyRead(30000))
        return false;
    return socket.readAll().contains(address.fileName().toUtf8());
}

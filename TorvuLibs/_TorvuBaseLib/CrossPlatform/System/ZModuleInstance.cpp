/*
 * Keeps process-wide settings of the running module in static members: its directories, name and
 * two flags. Setters store a value, and the getters return copies, so changing a returned QDir
 * does not affect the stored one. The staging functions derive their paths from the stored staging
 * directory on each call, so that directory has to be set first. Nothing here takes a lock, so
 * values should be set before other threads read them.
 */
#include "System/ZModuleInstance.h"

#include <QDebug>

QDir ZModuleInstance::sResourcePath{QString()};
QString ZModuleInstance::sCommonResourcePath;
QDir ZModuleInstance::sExperimentStagingPath{QString()};
QDir ZModuleInstance::sCommonAppPath{QString()};
QString ZModuleInstance::sModuleName;
// A hard reset counts as required until SetModuleRequiresHardReset says otherwise.
bool ZModuleInstance::sRequiresHardReset = true;
bool ZModuleInstance::sAnotherInstanceIsRunning = false;

void ZModuleInstance::SetResourcePath(const QDir& path)
{
    sResourcePath = path;
    // Logs the absolute form, so a relative path shows where it actually leads; noquote() leaves
    // out the quotation marks.
    qDebug().noquote() << "Resource Path" << path.absolutePath();
}

QDir ZModuleInstance::GetResourcePath()
{
    return sResourcePath;
}

void ZModuleInstance::SetCommonResourcePath(const QString& path)
{
    sCommonResourcePath = path;
    qDebug().noquote() << "Common Resource Path" << path;
}

QString ZModuleInstance::GetCommonResourcePath()
{
    return sCommonResourcePath;
}

// Offered with ZModuleInstance's interface; nothing here asks for it yet.
void ZModuleInstance::SetCommonAppPath(const QDir& path)
{
    sCommonAppPath = path;
    qDebug().noquote() << "Common App Path " << path.absolutePath();
}

// Offered with ZModuleInstance's interface; nothing here asks for it yet.
QDir ZModuleInstance::GetCommonAppPath()
{
    return sCommonAppPath;
}

void ZModuleInstance::SetExperimentStagingPath(const QDir& path)
{
    sExperimentStagingPath = path;
    qDebug().noquote() << "Experiment Staging Path" << path.absolutePath();
}

QDir ZModuleInstance::GetExperimentStagingPath(StagingDirectory which)
{
    // Only composes a path and creates nothing. With "/tmp/stage" and StagingData on a "/"
    // platform it gives "/tmp/stage/data".
    return QDir(sExperimentStagingPath.absolutePath() + QDir::separator() + GetStagingSubDirectoryName(which));
}

QString ZModuleInstance::GetStagingSubDirectoryName(StagingDirectory which)
{
    switch (which) {
    case StagingImages: return QStringLiteral("images");
    case StagingData: return QStringLiteral("data");
    case StagingVideos: return QStringLiteral("videos");
    case StagingSprites: return QStringLiteral("sprites");
    default: break;
    }
    // A value outside the four cases gives an empty name, which leads GetExperimentStagingPath to
    // the staging directory itself.
    return QString();
}

void ZModuleInstance::CreateStagingSubDirectories()
{
    // Each name resolves against the staging directory, which must already exist, since mkdir
    // creates one level only. Its result is ignored, so a subdirectory that is already there does
    // no harm and the call can be repeated.
    for (StagingDirectory which : {StagingData, StagingImages, StagingVideos, StagingSprites})
        sExperimentStagingPath.mkdir(GetStagingSubDirectoryName(which));
}

QString ZModuleInstance::GetRelativeStagingFilePath(StagingDirectory which, const QString& fileName)
{
    // Relative to the staging directory, as in "images/a.png"; GetAbsoluteStagingFilePath turns it
    // into a full path.
    return GetStagingSubDirectoryName(which) + QDir::separator() + fileName;
}

// Offered with ZModuleInstance's interface; only the tests ask for it.
QString ZModuleInstance::GetAbsoluteStagingFilePath(const QString& relativePath)
{
    // Does not check that the file exists. A path that is already absolute comes back without the
    // staging directory in front.
    return sExperimentStagingPath.absoluteFilePath(relativePath);
}

void ZModuleInstance::SetModuleName(const QString& name)
{
    sModuleName = name;
}

QString ZModuleInstance::GetModuleName()
{
    return sModuleName;
}

void ZModuleInstance::SetModuleRequiresHardReset(bool required)
{
    sRequiresHardReset = required;
}

bool ZModuleInstance::GetModuleRequiresHardReset()
{
    return sRequiresHardReset;
}

// Offered with ZModuleInstance's interface; nothing here asks for it yet.
void ZModuleInstance::SetAnotherInstanceIsRunning(bool running)
{
    sAnotherInstanceIsRunning = running;
}

// Offered with ZModuleInstance's interface; only the tests ask for it.
bool ZModuleInstance::GetAnotherInstanceIsRunning()
{
    return sAnotherInstanceIsRunning;
}

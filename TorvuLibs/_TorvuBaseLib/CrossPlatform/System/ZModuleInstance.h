/*
 * Declares one set of static paths, names and flags that the whole process shares, and the deleted
 * constructor rules out instances. Values go in through the setters and come back through the
 * getters. For staging files, a StagingDirectory value says which folder is meant, and file paths
 * are passed in a relative and an absolute form.
 */
#pragma once

#include <QDir>
#include <QString>

// Process-wide folders and flags of the module, filled at start-up.
class ZModuleInstance
{
public:
    enum StagingDirectory { StagingRoot = 0, StagingImages = 1, StagingData = 2, StagingVideos = 3, StagingSprites = 4 };

    ZModuleInstance() = delete;

    static void SetResourcePath(const QDir& path);
    static QDir GetResourcePath();
    static void SetCommonResourcePath(const QString& path);
    static QString GetCommonResourcePath();
    static void SetCommonAppPath(const QDir& path);
    static QDir GetCommonAppPath();
    static void SetExperimentStagingPath(const QDir& path);
    static QDir GetExperimentStagingPath(StagingDirectory which);
    static QString GetStagingSubDirectoryName(StagingDirectory which);
    static void CreateStagingSubDirectories();
    static QString GetRelativeStagingFilePath(StagingDirectory which, const QString& fileName);
    static QString GetAbsoluteStagingFilePath(const QString& relativePath);
    static void SetModuleName(const QString& name);
    static QString GetModuleName();
    static void SetModuleRequiresHardReset(bool required);
    static bool GetModuleRequiresHardReset();
    static void SetAnotherInstanceIsRunning(bool running);
    static bool GetAnotherInstanceIsRunning();

    // The fields are public beside their accessors, so a change to how one is stored can also
    // reach code that uses it directly.
    static QDir sResourcePath;
    static QString sCommonResourcePath;
    static QDir sExperimentStagingPath;
    static QDir sCommonAppPath;
    static QString sModuleName;
    static bool sRequiresHardReset;
    static bool sAnotherInstanceIsRunning;
};

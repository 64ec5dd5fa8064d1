// One staging folder for the whole benchmark program: storages write their
// files there, and it goes when the program ends, however it ends.
//
// The folder lies where the product keeps its staging folder (the user's
// cache folder, on disk), so that the storages' files meet the same file
// system and the same write-back as the product's; OSTRANA_BENCH_STAGING names
// another parent folder (a tmpfs, say) for a comparison.
#pragma once

#include "Repository/ZDataRepository.h"
#include "System/ZModuleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace OstranaBench {

inline QString StagingParent()
{
    const QByteArray chosen = qgetenv("OSTRANA_BENCH_STAGING");
    if (!chosen.isEmpty())
        return QString::fromLocal8Bit(chosen);
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return caches.isEmpty() ? QDir::tempPath() : caches;
}

inline QString ProgramName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("ostraBench") : name;
}

// The prefix of this program's staging folders: "<program>-<process id>-".
inline QString StagingPrefix(qint64 pid)
{
    return ProgramName() + QLatin1Char('-') + QString::number(pid) + QLatin1Char('-');
}

// Folders of earlier runs of this program whose process is gone (killed, or
// ended past its clean-up), in the staging parent and the usual temporary folders.
inline void RemoveLeftStagingFolders()
{
    const QString program = ProgramName();
    for (const QString& parent : {StagingParent(), QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/dev/shm")}) {
        QDir dir(parent);
        const QStringList names = dir.entryList({program + QStringLiteral("-*-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            bool number = false;
            const qint64 pid = name.section(QLatin1Char('-'), -2, -2).toLongLong(&number);
            if (!number || pid <= 0 || pid == qint64(::getpid()))
                continue;
            if (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
                continue;
            QDir(dir.filePath(name)).removeRecursively();
        }
    }
}

// A watcher in a process group of its own removes the folder once this
// process is gone, whether it returned, aborted or was killed: it waits for
// the end of a pipe whose writing end only this process holds.
inline void WatchStagingFolder(const QString& path)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const QByteArray folder = QFile::encodeName(path);
    char shell[] = "/bin/sh";
    char flag[] = "-c";
    char script[] = "trap '' INT TERM HUP; cat >/dev/null; rm -rf -- \"$0\"";
    char* argv[] = {shell, flag, script, const_cast<char*>(folder.constData()), nullptr};
    pid_t watcher = 0;
    posix_spawn(&watcher, shell, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    // ends[1] stays open until the process ends.
}

} // namespace OstranaBench

// The program's staging folder, made (and made the product's staging folder) on first use.
inline QString StagingFolder()
{
    static std::unique_ptr<QTemporaryDir> folder;
    if (folder)
        return folder->path();
    OstranaBench::RemoveLeftStagingFolders();
    const QString parent = OstranaBench::StagingParent();
    QDir().mkpath(parent);
    folder = std::make_unique<QTemporaryDir>(
        QDir(parent).filePath(OstranaBench::StagingPrefix(qint64(::getpid())) + QStringLiteral("XXXXXX")));
    if (!folder->isValid()) {
        std::fprintf(stderr, "no staging folder in %s\n", qPrintable(parent));
        std::abort();
    }
    OstranaBench::WatchStagingFolder(folder->path());
    ZModuleInstance::SetExperimentStagingPath(QDir(folder->path()));
    ZModuleInstance::CreateStagingSubDirectories();
    return folder->path();
}

inline void UseStagingFolder()
{
    StagingFolder();
}

// A template for a QTemporaryDir inside the staging folder, so that a
// benchmark's own working folder goes with it however the program ends.
inline QString StagedFolderTemplate(const QString& name)
{
    return QDir(StagingFolder()).filePath(name + QStringLiteral("-XXXXXX"));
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

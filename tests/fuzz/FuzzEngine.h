#pragma once
// The data engine for a fuzzer of the application layer: the test process's
// thread plays the GUI thread, and work for the engine thread is waited for.
#include "EngineWork.h"
#include "FuzzHome.h"
#include "System/ZModuleInstance.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "lifecycle/DataEngineController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QThread>

#include <cstdlib>
#include <functional>

namespace OstranaFuzz {

inline void RunOnEngine(const std::function<void()>& work)
{
    if (!EngineTest::RunOnEngine(work, 20000))
        std::abort(); // the engine thread never answered
}

// Writes the file and the folders above it; a failure ends the run.
inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes);
}

// The engine's resources under root: the string table, an empty datasheet
// catalogue and the settings naming the folder. The engine starts without
// them, so a failed write only leaves one out.
inline void WriteOptionalResources(const QString& root, const QByteArray& dictionary)
{
    const QString resources = root + QStringLiteral("/resources");
    QDir().mkpath(resources + QStringLiteral("/Strings"));
    QDir().mkpath(resources + QStringLiteral("/Sensors"));
    QDir().mkpath(root + QStringLiteral("/config/Torvu"));
    const QList<QPair<QString, QByteArray>> files{
            {resources + QStringLiteral("/Strings/Ostra_enu.json"), dictionary},
            {resources + QStringLiteral("/Sensors/datasheets.xml"), QByteArray("<Datasheets/>")},
            {root + QStringLiteral("/config/Torvu/Ostrana.ini"),
             ("[Paths]\nResourcesFolder=" + resources + "\n").toUtf8()}};
    for (const auto& entry : files) {
        QFile file(entry.first);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(entry.second);
    }
}

inline void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The application as Ostrana names it, and the controller started.
inline void StartEngineController(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Torvu"));
    ZModuleInstance::SetModuleName(QStringLiteral("Ostrana"));
    static ThreadWithMessageQueue gui;
    gui.AdoptThread(QThread::currentThread());
    DataEngineController::Start();
}

// A quiet process with the engine started over a fresh home whose string table is dictionary.
inline void StartQuietEngine(int* argc, char*** argv, const QByteArray& dictionary)
{
    WriteOptionalResources(MakeHome(), dictionary);
    qInstallMessageHandler(&Quiet);
    StartEngineController(argc, argv);
    RunOnEngine([] { DataEngineController::DoDeferredStart(); });
}

} // namespace OstranaFuzz

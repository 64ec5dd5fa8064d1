#pragma once
// The data engine for a fuzzer of the application layer: the test process's
// thread plays the GUI thread, and work for the engine thread is waited for.
#include "EngineWork.h"
#include "System/ZModuleInstance.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "util/DataEngineController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

} // namespace OstranaFuzz

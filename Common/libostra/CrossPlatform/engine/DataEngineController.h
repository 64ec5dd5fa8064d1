#pragma once

#include "Callbacks/ZCallback.h"
#include "Events/ZEventHandlerHost.h"
#include "Identifiers/ExperimentUID.h"

#include <QList>
#include "Threads/ZMutex.h"
#include "Threads/ZWaitCondition.h"

#include <atomic>
#include <functional>

class ThreadWithMessageQueue;

namespace ZData {
class IRepository;
class IDataSource;
class ZDataSourceEventArgs;
class ZDataSourceDeletedEventArgs;
class ZNameChangedEventArgs;
class ZUnitChangedEventArgs;
} // namespace ZData

// The owner of the data-engine thread, on which the repository, the
// calculator, experiment control, the hardware shim, the view models and the
// data engine's request handlers live. It brings the engine up there in a
// fixed order, resets it when an experiment is replaced and shuts it down
// synchronously when the application closes. Repository and data-source
// events become page events.
class DataEngineController : public ZEventHandlerHost
{
public:
    ~DataEngineController() override;

    // GUI thread. Creates the controller and its thread; the engine starts
    // there at once when the datasheet catalogue is present.
    static void Start();
    // GUI thread, never the data-engine thread: returns once the engine has
    // shut down and the thread has ended.
    static void Stop();
    // Runs the engine start on the calling thread; false without a controller
    // or thread. True also when the engine had already started.
    static bool DoDeferredStart();
    static void Reset();
    static void SynchronousReset();
    static void Sleep();
    static void Resume();
    static void PostWorkToDataEngineThread(ZCallback callback);
    // Runs the work on the data-engine thread and returns once it has run (on
    // that thread at once). False, the work not run, when the engine has no
    // thread or its queue dropped the work, and when cancel turns true before
    // the work began; work that began is always waited for.
    static bool RunWorkOnDataEngineThread(const std::function<void()>& work,
                                          const std::atomic<bool>* cancel = nullptr);
    // "datasheets.xml" is in the sensor datasheet folder.
    static bool CanStartDataEngine();
    static void InitializeStandardSymbolColors();
    static void LocalizeNumberFormatter();
    static void LocalizeZDateTime();
    static void LocalizeStandardCalculatorFunctionNames();

    // The data source was deleted since the last reset. Data-engine thread.
    bool DataSourceWasDeleted(const ExperimentUID& id) const;

    // The controller, or null before Start and after Stop.
    static DataEngineController* sInstance;

    // The data-engine thread; null until the controller starts it. Never
    // owned by the request dispatcher.
    ThreadWithMessageQueue* mDataEngineThread = nullptr;
    // The engine start has completed; data-engine thread.
    bool mStarted = false;

    void OnDataSourceAdded(ZData::IRepository& repository, ZData::ZDataSourceEventArgs& args);
    void OnDataSourceDeleted(ZData::IRepository& repository, ZData::ZDataSourceDeletedEventArgs& args);
    void OnDataSourceNameChanged(ZData::IDataSource& source, ZData::ZNameChangedEventArgs& args);
    void OnQualifierNameChanged(ZData::IDataSource& source);
    void OnDataSourceBaseUnitChanged(ZData::IDataSource& source, ZData::ZUnitChangedEventArgs& args);

private:
    DataEngineController() = default;

    void _Start();
    void _Stop();
    void OnStart();
    void OnStop();
    void OnReset();
    void OnSleep();
    void OnResume();
    void SubscribeRepository(bool subscribe);
    // A fresh current settings set in a new "WorkbookPage" id.
    static void CreateCurrentSettings(bool useCommonSamplingRate);

    QList<ExperimentUID> mDeletedDataSourceIDs;
    ZWaitCondition mStopCondition;
    ZMutex mStopMutex;
};

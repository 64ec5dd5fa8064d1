#pragma once

#include "engine/EngineThread.h"

#include "Events/ZEventHandlerHost.h"

#include "Threads/ZMutex.h"
#include "Threads/ZWaitCondition.h"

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
// events become page events. Its EngineThread part holds the thread, the
// work posted to it (PostWorkToDataEngineThread, RunWorkOnDataEngineThread)
// and the deleted data sources (DataSourceWasDeleted): code below this
// folder reaches them there without naming the controller.
class DataEngineController : public ZEventHandlerHost, public EngineThread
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
    // "datasheets.xml" is in the sensor datasheet folder.
    static bool CanStartDataEngine();
    static void InitializeStandardSymbolColors();
    static void LocalizeNumberFormatter();
    static void LocalizeZDateTime();
    static void LocalizeStandardCalculatorFunctionNames();

    // The controller, or null before Start and after Stop.
    static DataEngineController* sInstance;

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

    ZWaitCondition mStopCondition;
    ZMutex mStopMutex;
};

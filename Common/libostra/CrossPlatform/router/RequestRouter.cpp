// The request router: the page's object names to their handlers. The only
// file of the application that includes a handler.
#include "request/ThreadDispatcher.h"

#include "accounts/UserHandler.h"
#include "camera/CameraHandler.h"
#include "engine/DataEngineHandler.h"
#include "engine/EngineThread.h"
#include "hardware/BreezelHandler.h"
#include "hardware/FirmwareUpdaterHandler.h"
#include "hardware/RoverlyAccessoryHandler.h"
#include "hardware/SensorHandler.h"
#include "hardware/SensorSummaryHandler.h"
#include "hardware/SignalGeneratorHandler.h"
#include "import/OTKHandler.h"
#include "support/LocaleHandler.h"
#include "support/TestHandler.h"
#include "viewmodels/ViewModelHandler.h"
#include "workbook/FileHandler.h"
#include "workbook/FileTransferHandler.h"
#include "workbook/ServerHandler.h"
#include "workbook/WorkbookHandler.h"

// Fills the two maps a dispatch goes through: the page's object name gives an id, and the id gives
// the function to post. A name entered nowhere here ends as NotDispatched.
void ThreadDispatcher::EnterHandlers()
{
    // Only the handlers that exist are entered; any other name is unknown.
    const auto enter = [this](HandlerID::Enum id, HandlerEntryFunction function) {
        // NameOf reads names[id - 1], so an id must lie within 1 to kCount: CameraHandler, 1,
        // takes names[0]. Inserting a key again replaces its value, so a repeated id would keep
        // the last function only.
        mHandlerIDs.insert(HandlerID::NameOf(id), id);
        mHandleFunctions.insert(id, function);
    };
    // The order of these calls is free, as each one writes its own keys. A new handler needs its
    // id in HandlerID, a larger kCount, its name at the matching place in names, and a call here.
    enter(HandlerID::CameraHandler, &CameraHandler::handle);
    enter(HandlerID::DataEngineHandler, &DataEngineHandler::handle);
    enter(HandlerID::FileHandler, &FileHandler::handle);
    enter(HandlerID::FileTransferHandler, &FileTransferHandler::handle);
    enter(HandlerID::FirmwareUpdaterHandler, &FirmwareUpdaterHandler::handle);
    enter(HandlerID::LocaleHandler, &LocaleHandler::handle);
    enter(HandlerID::SensorSummaryHandler, &SensorSummaryHandler::handle);
    enter(HandlerID::SignalGeneratorHandler, &SignalGeneratorHandler::handle);
    enter(HandlerID::BreezelHandler, &BreezelHandler::handle);
    enter(HandlerID::RoverlyAccessoryHandler, &RoverlyAccessoryHandler::handle);
    enter(HandlerID::OTKHandler, &OTKHandler::handle);
    enter(HandlerID::ServerHandler, &ServerHandler::handle);
    enter(HandlerID::UserHandler, &UserHandler::handle);
    enter(HandlerID::TestHandler, &TestHandler::handle);
    enter(HandlerID::ViewModelHandler, &ViewModelHandler::handle);
    enter(HandlerID::SensorHandler, &SensorHandler::handle);
    enter(HandlerID::WorkbookHandler, &WorkbookHandler::handle);
}

// The engine keeps the thread; callers only borrow the pointer and must expect null.
ThreadWithMessageQueue* ThreadDispatcher::DataEngineThread()
{
    EngineThread* engine = EngineThread::GetInstance();
    return engine ? engine->mDataEngineThread : nullptr;
}

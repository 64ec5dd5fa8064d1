/*
 * Gives tests static access to OTKHandler's publishing state. The tables and the failed path are
 * returned as references to the handler's own members, so they follow its later changes and must
 * not be used after it is gone.
 */
#pragma once

#include "handlers/OTKHandler.h"

#include <map>
#include <string>

// What the tests of OTKHandler's publishing set and read of its state.
struct OTKHandlerTestAccess
{
    static void SetWorkingFolder(OTKHandler& handler, const std::string& folder) { handler.mWorkingFolderPath = folder; }
    static const std::map<int, int>& SensorIndexTable(const OTKHandler& handler) { return handler.mSensorIndexTable; }
    static const std::map<std::string, int>& UserDataTable(const OTKHandler& handler) { return handler.mUserDataTable; }
    static int MeasurementCounter(const OTKHandler& handler) { return handler.mMeasurementCounter; }
    static const std::string& FailedPath(const OTKHandler& handler) { return handler.mPublishFailedPath; }
};

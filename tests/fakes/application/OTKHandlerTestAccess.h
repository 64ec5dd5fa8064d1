#pragma once

#include "import/OTKHandler.h"

#include <map>
#include <string>
#include <utility>

// What the tests of OTKHandler's publishing set and read of its state.
struct OTKHandlerTestAccess
{
    static void SetWorkingFolder(OTKHandler& handler, const std::string& folder) { handler.mWorkingFolderPath = folder; }
    static const std::map<int, int>& SensorIndexTable(const OTKHandler& handler) { return handler.mSensorIndexTable; }
    static const std::map<std::string, int>& UserDataTable(const OTKHandler& handler) { return handler.mUserDataTable; }
    static int MeasurementCounter(const OTKHandler& handler) { return handler.mMeasurementCounter; }
    static const std::string& FailedPath(const OTKHandler& handler) { return handler.mPublishFailedPath; }
    // An entry of the measurement table the page builders look data properties up in.
    static void AddMeasurement(OTKHandler& handler, int scope, const std::string& name, int index)
    {
        handler.mMeasurementTable.emplace(scope, std::make_pair(name, index));
    }
    static std::string PlaceFile(OTKHandler& handler, const std::string& file, const std::string& folder,
                                 const std::string& name)
    {
        return handler.PlaceFile(file, folder, name);
    }
};

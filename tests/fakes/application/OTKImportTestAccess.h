#pragma once

#include "import/OTKImport.h"

#include <map>
#include <string>
#include <utility>

// What the tests of the oldest format's import set and read of its state.
struct OTKImportTestAccess
{
    static void SetWorkingFolder(OTKImport& handler, const std::string& folder) { handler.mWorkingFolderPath = folder; }
    static const std::map<int, int>& SensorIndexTable(const OTKImport& handler) { return handler.mSensorIndexTable; }
    static const std::map<std::string, int>& UserDataTable(const OTKImport& handler) { return handler.mUserDataTable; }
    static int MeasurementCounter(const OTKImport& handler) { return handler.mMeasurementCounter; }
    static const std::string& FailedPath(const OTKImport& handler) { return handler.mPublishFailedPath; }
    // An entry of the measurement table the page builders look data properties up in.
    static void AddMeasurement(OTKImport& handler, int scope, const std::string& name, int index)
    {
        handler.mMeasurementTable.emplace(scope, std::make_pair(name, index));
    }
    static std::string PlaceFile(OTKImport& handler, const std::string& file, const std::string& folder,
                                 const std::string& name)
    {
        return handler.PlaceFile(file, folder, name);
    }
};

/*
 * Starts the experiment document as an empty JSON object, and destroys the compartment where its
 * type is complete.
 */
#include "import/OTKImport.h"

#include "RecordFile/Compartment.h"

OTKImport::OTKImport() : mExperimentDocument(rapidjson::kObjectType)
{
}

OTKImport::~OTKImport()
{
    mCompartment.reset();
    mExperimentDocument.SetObject();
    mSensorIndexTable.clear();
    mMeasurementTable.clear();
    mUserDataTable.clear();
    mDefaultUnitList.clear();
}

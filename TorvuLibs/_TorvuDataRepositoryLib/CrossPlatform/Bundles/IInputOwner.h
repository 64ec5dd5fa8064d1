#pragma once

#include "Bundles/ZBundleEventArgs.h"
#include "Bundles/ZBundleTypes.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Identifiers/ExperimentUID.h"
#include "Sources/ZDataMeasurementEventArgs.h"
#include "Sources/ZDataSourceEventArgs.h"
#include "Tokens/ZDataToken.h"

#include <QList>

class ZDataInput;

namespace ZData {
class IIndependentMeasurement;
class ZDataTypeChangedEventArgs;
} // namespace ZData

// What an input reports to the bundle that owns it, and the few questions it asks it.
class IInputOwner
{
public:
    virtual ~IInputOwner() = default;

    virtual void NotifyDataSetAdded(ZDataInput& input, ZData::ZDataSetAddedEventArgs& args) = 0;
    virtual void NotifyDataSetDeleted(ZDataInput& input, ZData::ZDataSetDeletedEventArgs& args) = 0;
    virtual void NotifyBaseUnitChanged(ZDataInput& input, ZData::ZUnitChangedEventArgs& args) = 0;
    virtual void NotifyDataSourceDeleted(ZDataInput& input, ZData::ZDataSourceDeletedEventArgs& args) = 0;
    virtual void NotifyDataSourceTypeChanging(ZDataInput& input, ZData::ZDataSourceTypeChangingArgs& args) = 0;
    virtual void NotifyDataValuesChanged(ZDataInput& input, ZData::ZDataChangedEventArgs& args) = 0;
    virtual void NotifyDataAttributeChanged(ZDataInput& input, ZData::ZDataChangedEventArgs& args) = 0;
    virtual void NotifyFrameStarted(ZDataInput& input) = 0;
    virtual void NotifyFrameDone(ZDataInput& input) = 0;
    virtual void NotifyUsageDataTypeChanged(ZDataInput& input, ZData::ZDataTypeChangedEventArgs& args) = 0;
    virtual void NotifyStatisticsChanged(ZDataInput& input, ZData::ZDataStatsEventArgs& args) = 0;
    virtual void NotifyNumberFormatterChanged(ZDataInput& input, ZData::ZInputNumberFormatterChangedEventArgs& args) = 0;
    virtual void NotifyMeasurementDataSetSingletonValueChanged(ZDataInput& input,
                                                               ZData::ZDataSetSingletonValueChangedEventArgs& args) = 0;
    virtual void NotifyMeasurementIndependentVariableTypeChanged(
        ZDataInput& input, ZData::ZIndependentVariableTypeChangedEventArgs& args) = 0;
    virtual void NotifyErrorOptionsChanged(ZDataInput& input, ZData::ZErrorOptionsChangedEventArgs& args) = 0;
    // Replaces the list by the bundle's independent-variable measurements.
    virtual void GetListOfIndependentTypeMeasurements(QList<ZData::IIndependentMeasurement*>& list) const = 0;
    virtual int GetGenericTokenMode() const = 0;
    // The bundle's last aligning pass aligned every pending row.
    virtual bool IsAlignmentComplete() const = 0;
    virtual bool AnyInputHasSelections() const = 0;
    // The data set that an error input of that input should read in the token's source.
    virtual ExperimentUID GetDataSetForErrorInput(unsigned int inputIndex, ZData::ErrorUncertaintyValue::Enum side,
                                                  ZDataToken token) const = 0;
};

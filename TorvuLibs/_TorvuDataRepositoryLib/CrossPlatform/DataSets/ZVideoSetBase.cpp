/*
 * Implements the name, run times, symbol and token of a video set that holds no values. In the Run
 * group the name lives in the run parameters: SetName writes it there, and the change comes back
 * through OnRunParameterValueChanged. Other groups keep it in mName and raise the event
 * themselves. The base class does not subscribe that handler, so a derived class has to.
 */
#include "DataSets/ZVideoSetBase.h"

#include "Numerics/ZDoubleHelper.h"
#include "Parameters/IDataParameterControl.h"
#include "Parameters/ZDataParameterEventArgs.h"
#include "Sources/IVideoDataSource.h"

#include <QVariant>

using DataGroupValues = ZData::DataParameter::DataGroup;

namespace {

constexpr double kSuspiciousOffset = 1e12;
constexpr double kOffsetTolerance = 2.220446049250313e-16;

// Gives a default ZDateTime when there is no parameter control or it supplies no valid value.
ZDateTime RunTime(unsigned int run, const ExperimentUID& parameter)
{
    if (ZData::IDataParameterControl* control = ZData::RunParameterControl()) {
        QVariant value;
        control->GetRunParameterValue(value, run, parameter);
        if (value.isValid())
            return ZDateTime(value.toDateTime());
    }
    return ZDateTime();
}

} // namespace

ZVideoSetBase::ZVideoSetBase(const ExperimentUID& id, unsigned int groupNumber, DataGroup group, bool readOnly,
                             ZData::IVideoDataSource* source)
    : mSetID(id), mDataGroupNumber(groupNumber), mDataGroup(group), mSymbol(ZDataSymbol::NextSymbol()),
      mReadOnly(readOnly), mVideoSource(source)
{
}

bool ZVideoSetBase::IsSuspiciousOffset(double offset)
{
    // Both signs are tested: 2e12 and -2e12 are suspicious, 5 is not.
    return ZDoubleHelper::Compare(offset, kSuspiciousOffset, kOffsetTolerance) > 0
        || ZDoubleHelper::Compare(offset, -kSuspiciousOffset, kOffsetTolerance) < 0;
}

QString ZVideoSetBase::GetName() const
{
    if (mDataGroup != DataGroupValues::Run)
        return mName;
    QVariant value;
    // Without a control the value stays invalid, and the name comes out empty.
    if (ZData::IDataParameterControl* control = ZData::RunParameterControl())
        control->GetRunParameterValue(value, mDataGroupNumber, ZData::DataParameter::RunName);
    return value.toString();
}

void ZVideoSetBase::SetName(const QString& name)
{
    if (mDataGroup == DataGroupValues::Run) {
        ZData::IDataParameterControl* control = ZData::RunParameterControl();
        // Renaming a run that has no parameter set is dropped without an event.
        if (control && control->RunParameterSetExists(mDataGroupNumber)) {
            // The new name comes back through the value-changed event.
            QVariant value(name);
            control->SetRunParameterValue(mDataGroupNumber, ZData::DataParameter::RunName, value);
        }
        return;
    }
    if (name == mName)
        return;
    // Stored before the event, so a handler that calls GetName already sees the new name.
    mName = name;
    ZData::ZDataSetNameChangedEventArgs args(name);
    DataSetNameChanged.Raise(*this, args);
}

void ZVideoSetBase::OnRunParameterValueChanged(ZData::IDataParameterControl&,
                                               ZData::ZDataParameterValueChangedEventArgs& args)
{
    // The control's row ID is matched against the set ID, so changes of other runs or other
    // parameters are passed over.
    if (args.GetDataGroup() != mDataGroup || args.GetRowID() != mSetID
        || args.GetParameterID() != ZData::DataParameter::RunName)
        return;
    ZData::ZDataSetNameChangedEventArgs named(args.GetNewValue().toString());
    DataSetNameChanged.Raise(*this, named);
}

ZDateTime ZVideoSetBase::GetStartTime() const { return RunTime(mDataGroupNumber, ZData::DataParameter::RunStartTime); }

ZDateTime ZVideoSetBase::GetStopTime() const { return RunTime(mDataGroupNumber, ZData::DataParameter::RunStopTime); }

ZDataToken ZVideoSetBase::GetDataToken() const
{
    // The source fills in its part of the token and the set adds its own ID; without a source the
    // set ID is all that is added to a default token.
    ZDataToken token = mVideoSource ? mVideoSource->GetDataToken() : ZDataToken();
    token.SetDataSetID(mSetID);
    return token;
}

bool ZVideoSetBase::IsSameSet(const ZDataToken& token) const
{
    // Without a source no token matches, not even the one from GetDataToken.
    return mVideoSource && token.GetDataSourceID() == mVideoSource->GetID() && token.GetDataSetID() == mSetID;
}

// Only a different symbol raises the event. Changes made through the pointer from GetDataSetSymbol
// bypass this method and raise nothing here.
void ZVideoSetBase::SetDataSetSymbol(const ZDataSymbol& symbol)
{
    if (mSymbol == symbol)
        return;
    mSymbol = symbol;
    ZData::ZDataSymbolChangedEventArgs args(mSymbol);
    DataSymbolChanged.Raise(*this, args);
}

/*
 * Presents one run or one trial of a data parameter as a data set of one point. Names and run
 * times are not kept here: each call reads them from, or writes them to, the parameter control by
 * run or trial number. The constructors subscribe to the control's name events, and the handlers
 * pass on those meant for their own row as the object's own event; the destructors unsubscribe.
 * The plot symbol is held here, made on demand and owned by the shared base.
 */
#include "Sources/ZDataParameterDataInfo.h"

#include "Events/ZDelegate.h"
#include "Parameters/IDataParameterControl.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataParameterReferenceMeasurementAccess.h"
#include "Sources/ITrialMeasurement.h"
#include "Symbols/ZDataSymbol.h"

#include <QVariant>

namespace Parameter = ZData::DataParameter;
using Control = ZData::IDataParameterControl;
using ValueArgs = ZData::ZDataParameterValueChangedEventArgs;
using RunNameDelegate = ZTwoArgDelegate<ZRunParameterDataInfo, ZRunParameterDataInfo, Control&, ValueArgs&>;
using TrialNameDelegate = ZTwoArgDelegate<ZTrialParameterTrialInfo, ZTrialParameterTrialInfo, Control&, ValueArgs&>;

namespace {

// A result of 0 is success. A missing control and a failed read both give an empty string, so a
// caller cannot tell them from a name that is empty.
QString TextOf(bool fromRuns, quint32 number, const ExperimentUID& parameter)
{
    Control* control = ZData::DataParameterControl();
    if (!control)
        return QString();
    QVariant value;
    const int result = fromRuns ? control->GetRunParameterValue(value, number, parameter)
                                : control->GetTrialParameterValue(value, number, parameter);
    return result == 0 ? value.toString() : QString();
}

ZDateTime RunTime(quint32 run, const ExperimentUID& parameter)
{
    Control* control = ZData::DataParameterControl();
    // The result code is not looked at: the variant starts out invalid, and if it is still so
    // after the read, the default time is returned.
    QVariant value;
    if (control)
        control->GetRunParameterValue(value, run, parameter);
    return value.isValid() ? ZDateTime(value.toDateTime()) : ZDateTime();
}

} // namespace

// ---- the shared part ----

ZDataParameterDataInfo::ZDataParameterDataInfo(ZData::IDataParameterReferenceMeasurementAccess* access,
                                               ExperimentUID setID, quint32 number)
    : mAccess(access), mSetID(setID), mNumber(number)
{
}

ZDataParameterDataInfo::~ZDataParameterDataInfo() { delete mSymbol; }

ZData::IDataMeasurement* ZDataParameterDataInfo::GetContainingMeasurement() const
{
    return mAccess ? mAccess->GetDataMeasurement() : nullptr;
}

ZDataToken ZDataParameterDataInfo::GetDataToken() const
{
    // Without an access the token names no source, yet it still carries the set's identifier.
    ZDataToken token = mAccess ? mAccess->GetMeasurementToken() : ZDataToken();
    token.SetDataSetID(mSetID);
    return token;
}

bool ZDataParameterDataInfo::IsSameSet(const ZDataToken& token) const
{
    // Source and set must both match, and without an access no token matches, not even the one
    // GetDataToken gives.
    return mAccess && token.GetDataSourceID() == mAccess->GetDataSourceID() && token.GetDataSetID() == mSetID;
}

ZColor ZDataParameterDataInfo::GetDataSetColor() const { return mSymbol ? mSymbol->GetColor() : ZColor(); }

ZDataSymbol* ZDataParameterDataInfo::GetDataSetSymbol()
{
    // Making the symbol takes the next entry of both sequences, so the order of first calls
    // decides which run or trial gets which look. The caller gets a pointer to an object that
    // stays owned here.
    if (!mSymbol) {
        mSymbol = new ZDataSymbol;
        mSymbol->SetShape(ZDataSymbol::NextShapeOnly());
        mSymbol->SetColor(ZDataSymbol::NextColorOnly());
    }
    return mSymbol;
}

bool ZDataParameterDataInfo::StoreSymbol(const ZDataSymbol& symbol)
{
    // The false answer lets both SetDataSetSymbol methods skip their event. The first symbol
    // stored counts as a change, whatever it looks like.
    if (mSymbol && *mSymbol == symbol)
        return false;
    // Assigning into the existing symbol keeps pointers already handed out by GetDataSetSymbol
    // valid.
    if (mSymbol)
        *mSymbol = symbol;
    else
        mSymbol = new ZDataSymbol(symbol);
    return true;
}

// ---- runs ----

ZRunParameterDataInfo::ZRunParameterDataInfo(ZData::IDataParameterReferenceMeasurementAccess* access,
                                             ExperimentUID setID, quint32 run)
    : ZDataParameterInfoOf(access, setID, run)
{
    mAdapter.Initialize(access, run);
    if (Control* control = ZData::RunParameterControl())
        control->RunNameChanged.Subscribe(RunNameDelegate(this, &ZRunParameterDataInfo::OnRunNameChanged));
}

ZRunParameterDataInfo::~ZRunParameterDataInfo()
{
    // The delegate is built from the same object and method as in the constructor, so that it
    // matches the subscription. Left subscribed, the control would call into a destroyed object.
    if (Control* control = ZData::RunParameterControl())
        control->RunNameChanged.Unsubscribe(RunNameDelegate(this, &ZRunParameterDataInfo::OnRunNameChanged));
}

QString ZRunParameterDataInfo::GetName() const { return TextOf(true, mNumber, Parameter::RunName); }

void ZRunParameterDataInfo::SetName(const QString& name)
{
    // The name event comes back from the manager.
    if (Control* control = ZData::DataParameterControl()) {
        QVariant value(name);
        control->SetRunParameterValue(mNumber, Parameter::RunName, value);
    }
}

void ZRunParameterDataInfo::SetStartTimeToUse(const ZDateTime& time)
{
    if (Control* control = ZData::DataParameterControl()) {
        // An invalid time is written as a null QDateTime instead of being converted to
        // milliseconds.
        QVariant value(time.IsValid() ? QDateTime::fromMSecsSinceEpoch(time.ToMSecsSinceEpoch()) : QDateTime());
        control->SetRunParameterValue(mNumber, Parameter::RunStartTime, value);
    }
}

ZDateTime ZRunParameterDataInfo::GetStartTime() const { return RunTime(mNumber, Parameter::RunStartTime); }

ZDateTime ZRunParameterDataInfo::GetStopTime() const { return RunTime(mNumber, Parameter::RunStopTime); }

void ZRunParameterDataInfo::SetDataSetSymbol(const ZDataSymbol& symbol)
{
    // StoreSymbol comes first in the condition, so the symbol is kept even when nobody listens for
    // the change.
    if (!StoreSymbol(symbol) || !DataSymbolChanged.HasDelegates())
        return;
    ZData::ZDataSymbolChangedEventArgs args(*mSymbol);
    DataSymbolChanged.Raise(*this, args);
}

void ZRunParameterDataInfo::OnRunNameChanged(Control&, ValueArgs& args)
{
    // The control raises this event for whichever run was renamed, so group, number and row
    // identifier must all fit. The information of run 3, for instance, drops an event that carries
    // number 4.
    if (args.GetDataGroup() != GetDataGroup() || args.GetGroupNumber() != mNumber || args.GetRowID() != mSetID
        || !DataSetNameChanged.HasDelegates())
        return;
    ZData::ZDataSetNameChangedEventArgs named(args.GetNewValue().toString());
    DataSetNameChanged.Raise(*this, named);
}

// ---- trials ----

ZTrialParameterTrialInfo::ZTrialParameterTrialInfo(ZData::IDataParameterReferenceMeasurementAccess* access,
                                                   ExperimentUID trialID, quint32 trial)
    : ZDataParameterInfoOf(access, trialID, trial)
{
    mAdapter.Initialize(access, trial);
    if (Control* control = ZData::RunParameterControl())
        control->TrialNameChanged.Subscribe(TrialNameDelegate(this, &ZTrialParameterTrialInfo::OnTrialNameChanged));
}

ZTrialParameterTrialInfo::~ZTrialParameterTrialInfo()
{
    if (Control* control = ZData::RunParameterControl())
        control->TrialNameChanged.Unsubscribe(
            TrialNameDelegate(this, &ZTrialParameterTrialInfo::OnTrialNameChanged));
}

QString ZTrialParameterTrialInfo::GetName() const { return TextOf(false, mNumber, Parameter::TrialName); }

void ZTrialParameterTrialInfo::SetName(const QString& name)
{
    if (Control* control = ZData::DataParameterControl()) {
        QVariant value(name);
        control->SetTrialParameterValue(mNumber, Parameter::TrialName, value);
    }
    // The result of the write is not consulted: listeners get the new name even when there was no
    // control to take it.
    if (!TrialNameChanged.HasDelegates())
        return;
    ZData::ZTrialNameChangedEventArgs args(name);
    TrialNameChanged.Raise(*this, args);
}

void ZTrialParameterTrialInfo::SetDataSetSymbol(const ZDataSymbol& symbol)
{
    if (!StoreSymbol(symbol) || !TrialSymbolChanged.HasDelegates())
        return;
    ZData::ZDataSymbolChangedEventArgs args(*mSymbol);
    TrialSymbolChanged.Raise(*this, args);
}

ZData::ITrialMeasurement* ZTrialParameterTrialInfo::GetTrialMeasurement() const
{
    // Null when there is no containing measurement, or when it does not implement the trial
    // interface.
    return dynamic_cast<ZData::ITrialMeasurement*>(GetContainingMeasurement());
}

bool ZTrialParameterTrialInfo::ContainsRun(quint32 run) const
{
    Control* control = ZData::DataParameterControl();
    // The question is turned round: the control gives the run's trial, which is compared with this
    // one. If run 5 belongs to trial 2, only the information numbered 2 answers true.
    return control && control->GetCorrespondingTrialNumberForRunNumber(run) == mNumber;
}

bool ZTrialParameterTrialInfo::HasValidValue() const
{
    Control* control = ZData::DataParameterControl();
    if (!control || !mAccess)
        return false;
    QVariant value;
    // The access's source identifier is the parameter's own, so this reads the trial's cell in
    // that column. Text such as "0" counts as a value; an empty cell does not.
    return control->GetTrialParameterValue(value, mNumber, mAccess->GetDataSourceID()) == 0
        && !value.toString().isEmpty();
}

void ZTrialParameterTrialInfo::OnTrialNameChanged(Control&, ValueArgs& args)
{
    // Same test as for runs, against the trial group: events about other trials are dropped.
    if (args.GetDataGroup() != GetDataGroup() || args.GetGroupNumber() != mNumber || args.GetRowID() != mSetID
        || !TrialNameChanged.HasDelegates())
        return;
    ZData::ZTrialNameChangedEventArgs named(args.GetNewValue().toString());
    TrialNameChanged.Raise(*this, named);
}

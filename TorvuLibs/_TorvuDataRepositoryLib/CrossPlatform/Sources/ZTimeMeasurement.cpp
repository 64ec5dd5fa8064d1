/*
 * Provides time, or date and time, as an independent measurement in two roles. A master sets up
 * its own names, units and number format; a proxy copies them from its master at construction and
 * re-raises the master's events as its own. CommonConstruction gives either role its automatic
 * data set, on a regular grid in a proxy and with index storage in a master. A proxy also falls
 * back on an association with its master while it has no other. Only a master is saved, and
 * symbols read by Open wait by group number until their sets are created.
 */
#include "Sources/ZTimeMeasurement.h"

#include "DataSets/ZDataSet.h"
#include "Events/ZDelegate.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/ZDataRepository.h"
#include "Resources/ZHWResourceInfo.h"

#include <QDomElement>

QString ZTimeMeasurement::sAutoSetName = QStringLiteral("!Auto!");
QString ZTimeMeasurement::sDefaultLongName = QStringLiteral("!Time!");
QString ZTimeMeasurement::sDefaultShortName = QStringLiteral("!Time!");
QString ZTimeMeasurement::sDefaultMeasurementName = QStringLiteral("!Time!");
QString ZTimeMeasurement::sDefaultGenericName = QStringLiteral("!Time!");
QString ZTimeMeasurement::sDefaultSymbolName = QStringLiteral("!t!");

namespace {

// Save writes this tag and Open searches for it, so changing it would make Open pass over the
// attributes in documents already written.
const QString kDataSetAttributes = QStringLiteral("DataSetAttributes");

ZData::IndependentMeasurementType::Enum TypeOf(bool dateTime)
{
    return dateTime ? ZData::IndependentMeasurementType::DateTime : ZData::IndependentMeasurementType::Time;
}

template <class Args>
using MasterHandler = ZTwoArgDelegate<ZTimeMeasurement, ZTimeMeasurement, ZData::IDataSource&, Args&>;

} // namespace

// The base is constructed before mDateTime, so TypeOf has to take the argument and not the field.
ZTimeMeasurement::ZTimeMeasurement(const ExperimentUID& id, bool dateTime)
    : ZIndependentMeasurementInterfaceOf(id, TypeOf(dateTime), false, true, nullptr, nullptr), mDateTime(dateTime)
{
    CommonConstruction();
}

ZTimeMeasurement::ZTimeMeasurement(const ExperimentUID& id, bool dateTime, ZTimeMeasurement* master,
                                   ZDataBundle* bundle)
    : ZIndependentMeasurementInterfaceOf(id, TypeOf(dateTime), false, true, master, bundle), mDateTime(dateTime)
{
    CommonConstruction();
}

ZTimeMeasurement::~ZTimeMeasurement()
{
    _InitialDestructorCleanup();
    // Listeners are told while this is still a complete ZTimeMeasurement; once the base
    // destructors run, virtual calls no longer reach the overrides of this class.
    TellDeletedOnce();
    // The master may outlive a proxy, and its next event would otherwise call a handler on a
    // destroyed object.
    DisconnectFromMasterTime();
}

// The base constructor must have stored mMaster already, since that pointer alone decides here
// between proxy and master.
void ZTimeMeasurement::CommonConstruction()
{
    mSpecialDataSetID = ZData::AutoSetID;
    mSpecialGroupNumber = kAutoSetNumber;
    mDataGroup = ZData::DataParameter::DataGroup::Run;
    mGenericMeasurementType = 1;
    const bool proxy = mMaster != nullptr;
    SetInternal(proxy);
    SetSaveFlag(!proxy);
    ZDataRepository* repository = ZDataRepository::Instance();
    if (proxy) {
        mBaseUnit = mMaster->GetBaseUnit();
        mDefaultUnit = mMaster->GetDefaultUnit();
        mLongName = mMaster->GetLongName();
        mShortName = mMaster->GetShortName();
        mSymbolName = mMaster->GetSymbolName();
        mNumberFormatter = mMaster->GetNumberFormatter();
        ConnectToMaster(true);
        // The same step is given to both storages below, so the three values must change together.
        // At 0.1, ten steps span 1.0.
        mRegularInterval = 0.1;
        auto* set = new ZDataSet(ZData::AutoSetID, kAutoSetNumber, ZData::DataParameter::DataGroup::Run, true,
                                 GetIndependentVariableType(), ZDataRepository::CreateIntervalDataStorage(0.1),
                                 ZDataRepository::CreateIntervalDataStorage(0.1), this);
        AddDataSetToList(set);
        // Without a repository the proxy keeps its initial recording mode and joins no replay.
        if (repository) {
            mRecordingMode = repository->GetCurrentRecordingMode();
            // A proxy made during a replay joins it: its set of the run replays once it is made.
            if (repository->GetCollectionKind() == ZDataRepository::CollectionKind::Replay)
                StartDataReplay(repository->GetCollectionDataSetID(), repository->GetDataReplayControl());
        }
        // The names, formats and run parameters set up below are the master's task; a proxy must
        // not reach them.
        return;
    }
    SetMasterNames();
    if (mDateTime) {
        mBaseUnit = mDefaultUnit = 0;
        mNumberFormatter.SetDateTimeFormat(1);
        mNumberFormatter.SetNumericOutputFormatMode(4);
    } else {
        mBaseUnit = mDefaultUnit = 256;
        mNumberFormatter.SetFixedPrecision(3);
        mNumberFormatter.SetNumericOutputFormatMode(1);
    }
    // The parameters are tied to the automatic set's number and created once. If a plain time
    // master made them, a date-time master constructed later finds them and leaves them as they
    // are.
    if (ZDataParameterManager* parameters = ZDataParameterManager::Instance())
        if (!parameters->RunParameterSetExists(kAutoSetNumber)) {
            parameters->CreateRunParameterSet(ZData::AutoSetID);
            QVariant number(kAutoSetNumber);
            parameters->_SetRunParameterValue(ZData::AutoSetID, ZData::DataParameter::RunNumber, number, true, false);
            QVariant name(sAutoSetName);
            parameters->_SetRunParameterValue(ZData::AutoSetID, ZData::DataParameter::RunName, name, true, false);
            QVariant mode{unsigned(ZData::RecordingMode::Continuous)};
            parameters->_SetRunParameterValue(ZData::AutoSetID, ZData::DataParameter::RecordingMode, mode, true,
                                              false);
        }
    // Unlike the proxy's 0.1, this interval is not handed to the storages, which are created as
    // index storage without a step.
    mRegularInterval = 1.0;
    auto* set = new ZDataSet(ZData::AutoSetID, kAutoSetNumber, ZData::DataParameter::DataGroup::Run, true,
                             ZData::IndependentVariableType::Undefined, ZDataRepository::CreateIndexDataStorage(),
                             ZDataRepository::CreateIndexDataStorage(), this);
    AddDataSetToList(set);
}

// Shared by construction and ResetDefaults, so a reset brings back the localized names. The keys
// "Time" and "time" differ only in case: the first gives the long name, the second the short one.
void ZTimeMeasurement::SetMasterNames()
{
    const ZHWResourceInfo* texts = ZHWResourceInfo::Instance();
    mMeasurementName = texts->GetLocalizedSensorMeasurementName(mDateTime ? "DateTimeMeas" : "Time");
    mLongName = mMeasurementName;
    mShortName = texts->GetLocalizedSensorMeasurementName(mDateTime ? "DateTimeMeasSN" : "time");
    mSymbolName = texts->GetLocalizedMeasurementSymbolName(mDateTime ? "DateTimeSymbol" : "t");
}

// One list serves both directions, true to subscribe and false to unsubscribe, so a handler added
// here is also removed again. It needs mMaster and does nothing once that is null.
void ZTimeMeasurement::ConnectToMaster(bool subscribe)
{
    if (!mMaster)
        return;
    using namespace ZData;
    IDataSource& master = *mMaster->GetDataSourceInterface();
    ConnectEvent(subscribe, master.NameChangedEvent,
            MasterHandler<ZNameChangedEventArgs>(this, &ZTimeMeasurement::OnDataSourceNameChanged));
    ConnectEvent(subscribe, master.SourceDeletedEvent,
            MasterHandler<ZDataSourceDeletedEventArgs>(this, &ZTimeMeasurement::OnDataSourceDeleted));
    ConnectEvent(subscribe, master.DefaultUnitChangedEvent,
            MasterHandler<ZUnitChangedEventArgs>(this, &ZTimeMeasurement::OnDefaultUnitChanged));
    ConnectEvent(subscribe, master.DefaultNumberFormatterEvent,
            MasterHandler<ZNumberFormatterChangedEventArgs>(this, &ZTimeMeasurement::OnDefaultNumberFormatterChanged));
    ConnectEvent(subscribe, master.NamingConventionChangedEvent,
            MasterHandler<ZNamingConventionEventArgs>(this, &ZTimeMeasurement::OnNamingConventionChanged));
    ConnectEvent(subscribe, master.ShowUnitsChangedEvent,
            MasterHandler<ZMeasurementShowUnitsArgs>(this, &ZTimeMeasurement::OnMeasurementShowUnitsChanged));
}

void ZTimeMeasurement::DisconnectFromMasterTime()
{
    if (!mMaster)
        return;
    // Must run before the pointer is cleared, because it reaches the events through mMaster. A
    // second call, as from the destructor after OnDataSourceDeleted, returns at the check above.
    ConnectToMaster(false);
    mMaster = nullptr;
}

ZData::DataError::Enum ZTimeMeasurement::GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const
{
    minimum = ZDataValue(0.0);
    maximum = ZDataValue(10.0);
    return ZData::DataError::NoError;
}

void ZTimeMeasurement::ResetDefaults()
{
    ZIndependentMeasurement::ResetDefaults();
    // Set after the base reset so that these values stand; they repeat the 0 to 10 of
    // GetDefaultDataRange and should change with it.
    mMinimumTypicalValue = 0.0;
    mMaximumTypicalValue = 10.0;
    if (IsMaster())
        SetMasterNames();
}

void ZTimeMeasurement::ResumeCollectingData(const ExperimentUID& id, ZData::RecordingMode::Enum mode)
{
    ZIndependentMeasurement::ResumeCollectingData(id, mode);
    // Values after the pause need not lie on the old grid.
    if (mCurrentDataSet)
        mCurrentDataSet->ConvertAllIntervalStorageToBufferedStorage();
    // The automatic set is looked up by its own identifier, as it need not be the current one. In
    // a proxy it starts on the 0.1 grid, where a value such as 7.34 falls between two steps.
    if (ZDataSet* automatic = GetDataSet(ZData::AutoSetID))
        automatic->ConvertAllIntervalStorageToBufferedStorage();
}

// Used by the tests; nothing in the core calls it.
void ZTimeMeasurement::SetNumberFormatter(ZNumberFormatter& formatter)
{
    // Copied before the assignment, since the event reports both the old and the new formatter.
    const ZNumberFormatter old = GetNumberFormatter();
    // A proxy changes the master's formatter, and the master's event carries the change to the
    // proxies subscribed to it.
    if (mMaster)
        mMaster->SetNumberFormatter(formatter);
    else
        mNumberFormatter = formatter;
    ZData::ZNumberFormatterChangedEventArgs args(old, formatter);
    RaiseDefaultNumberFormatterEvent(args);
}

void ZTimeMeasurement::RaiseDataSetAddedEvent(ZData::ZDataSetAddedEventArgs& args)
{
    // The automatic set is made during construction and is not announced; sets with other
    // identifiers are.
    if (args.mDataSetID == ZData::AutoSetID)
        return;
    ZIndependentMeasurementInterfaceOf::RaiseDataSetAddedEvent(args);
}

// ---- the fallback association of a proxy ----

bool ZTimeMeasurement::IsBoundToMaster(const ZDataAssociation& association) const
{
    // The null check matters: without it, an association with no actual measurement would count as
    // bound once the master is gone.
    return mMaster && association.mActualMeasurement == mMaster;
}

void ZTimeMeasurement::CheckAddMasterTimeAssociation()
{
    if (mAssociations.isEmpty() && mMaster)
        AddAssociation(mMaster->GetDataToken());
}

void ZTimeMeasurement::AboutToAddAssociation(ZDataAssociation&)
{
    // The fallback gives way to the association about to be added. AssociationRemoved does not put
    // it back, because the one removed is bound to the master.
    if (mMaster && mAssociations.size() == 1 && IsBoundToMaster(*mAssociations.first()))
        RemoveAssociation(0, false);
}

void ZTimeMeasurement::AssociationRemoved(ZDataAssociation& association, bool destroying)
{
    // Restores the fallback when the last other association goes: a list holding only A becomes
    // empty and then holds the master. During destruction nothing is added.
    if (mMaster && mAssociations.isEmpty() && !IsBoundToMaster(association) && !destroying)
        AddAssociation(mMaster->GetDataToken());
}

void ZTimeMeasurement::CreatedNewDataSet(ZDataSet& set, unsigned int number)
{
    // Taking the symbol out of the map means it is used once: a symbol stored under 3 goes to the
    // first set created with number 3, and a later set with that number keeps its own.
    if (IsMaster() && mStoredSymbols.contains(number))
        set.SetDataSetSymbol(mStoredSymbols.take(number));
}

// ---- mirroring the master ----

void ZTimeMeasurement::OnDataSourceNameChanged(ZData::IDataSource&, ZData::ZNameChangedEventArgs& args)
{
    // Like the handlers below for units, formats and naming, this passes the arguments on
    // unchanged, so listeners of a proxy need not subscribe to its master.
    RaiseNameChangedEvent(args);
}

void ZTimeMeasurement::OnDataSourceDeleted(ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs&)
{
    // The pointer must not survive the master. From here on no fallback association is added, and
    // the destructor has nothing left to unsubscribe.
    DisconnectFromMasterTime();
}

void ZTimeMeasurement::OnDefaultUnitChanged(ZData::IDataSource&, ZData::ZUnitChangedEventArgs& args)
{
    RaiseDefaultUnitChangedEvent(args);
}

void ZTimeMeasurement::OnDefaultNumberFormatterChanged(ZData::IDataSource&,
                                                       ZData::ZNumberFormatterChangedEventArgs& args)
{
    RaiseDefaultNumberFormatterEvent(args);
}

void ZTimeMeasurement::OnNamingConventionChanged(ZData::IDataSource&, ZData::ZNamingConventionEventArgs& args)
{
    RaiseNamingConventionChangedEvent(args);
}

void ZTimeMeasurement::OnMeasurementShowUnitsChanged(ZData::IDataSource&, ZData::ZMeasurementShowUnitsArgs& args)
{
    RaiseShowUnitsChangedEvent(args);
}

// ---- document ----

void ZTimeMeasurement::Save(QDomElement& element)
{
    if (!IsMaster())
        return;
    ZIndependentMeasurement::Save(element);
    QDomDocument document = element.ownerDocument();
    for (ZDataSet* set : mDataSets) {
        // Sets that are not saved get no child element, so a child's position says nothing about
        // its set; Open goes by the group number it reads back.
        if (!set->IsSaved())
            continue;
        QDomElement child = document.createElement(kDataSetAttributes);
        set->SaveSymbolAttributes(child);
        element.appendChild(child);
    }
}

void ZTimeMeasurement::Open(QDomElement& element)
{
    ZIndependentMeasurement::Open(element);
    // Symbols left from an earlier Open, whose sets were never created, must not reach the sets of
    // this document.
    mStoredSymbols.clear();
    for (QDomElement child = element.firstChildElement(kDataSetAttributes); !child.isNull();
         child = child.nextSiblingElement(kDataSetAttributes)) {
        // This set without an owner only parses the element and ends with each pass, so the symbol
        // is copied out by value. If two children carry the same group number, the later one wins;
        // a child without a symbol leaves no entry.
        ZDataSet scratch(nullptr);
        scratch.OpenSymbolAttributes(child);
        if (ZDataSymbol* symbol = scratch.GetDataSetSymbol())
            mStoredSymbols[scratch.GetDataGroupNumber()] = *symbol;
    }
}

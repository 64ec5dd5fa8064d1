/*
 * Implements a measurement that holds snapshots derived from another source and borrows that base
 * source's qualifier for its names. It finds the base through the repository by identifier,
 * subscribes to its name events and copies its qualifier and show flags, so that its own names
 * follow the base. Its data sets are created by hand, with an index as the independent column,
 * rather than filled from a hardware stream. The snapshot type decides the group in which those
 * sets are filed. A default-constructed object has no base until Open reads one and subscribes.
 */
#include "Sources/ZSnapshotMeasurement.h"

#include "DataSets/ZDataSet.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Repository/ZDataRepository.h"
#include "Strings/QStringHelper.h"

#include <QDomElement>

namespace {

using NameDelegate = ZTwoArgDelegate<ZSnapshotMeasurement, ZSnapshotMeasurement, ZData::IDataSource&,
                                     ZData::ZNameChangedEventArgs&>;
using QualifierDelegate = ZOneArgDelegate<ZSnapshotMeasurement, ZSnapshotMeasurement, ZData::IDataSource&>;

// Part of the document format, like the enum numbers stored under these names; changing either
// breaks the reading of existing documents.
const QString kBufferStorageType = QStringLiteral("UserBuffStorageType");
const QString kIndependentType = QStringLiteral("MeasurementIndVarType");
const QString kNaturalType = QStringLiteral("NaturalIndependentVarType");
const QString kNaturalSource = QStringLiteral("NaturalIndependentDataSourceID");
const QString kBaseSource = QStringLiteral("BaseSourceID");
const QString kSnapshotType = QStringLiteral("MeasurementSnapshotType");
// As a natural independent type, this value says that the variable is another data source, named
// by mNaturalIndependentSourceID.
constexpr int kSourceIsNaturalIndependent = 5;

// Returns null for the null identifier, without a repository, or when the repository does not know
// the source. Callers treat these alike and simply do nothing.
ZData::IDataSource* FindLiveSource(const ExperimentUID& id)
{
    if (id == ZData::NullDataSourceID)
        return nullptr;
    ZData::IRepository* repository = ZData::Repository();
    return repository ? repository->GetDataSource(id) : nullptr;
}

} // namespace

ZSnapshotMeasurement::DataGroup ZSnapshotMeasurement::GroupOf(ZData::MeasurementSnapshotType::Enum type)
{
    // Open casts a number from the document to this enum, so values outside the two cases can
    // arrive; they end up in no group.
    switch (type) {
    case ZData::MeasurementSnapshotType::Histogram: return ZData::DataParameter::DataGroup::HistogramSnapshot;
    case ZData::MeasurementSnapshotType::FFT: return ZData::DataParameter::DataGroup::FFTSnapshot;
    default: return ZData::DataParameter::DataGroup::None;
    }
}

ZSnapshotMeasurement::ZSnapshotMeasurement(const ExperimentUID& id, ZData::GenericMeasurementType::Enum genericType,
                                           ExperimentUID baseSourceID, ZData::MeasurementSnapshotType::Enum snapshotType)
    : ZDataMeasurementInterfaceOf(id), mIndependentType(IndependentType(2)),
      mBufferStorageType(ZData::BufferStorageType::Numeric), mBaseSourceID(baseSourceID),
      mSnapshotType(snapshotType), mSnapshotDataGroup(GroupOf(snapshotType))
{
    // The members have to be initialized before the subscription, which looks the base up by
    // mBaseSourceID and overwrites the qualifier and both show flags.
    mGenericMeasurementType = genericType;
    AddBaseSourceEventHandlers();
}

// Starts with the null identifier and without subscriptions, leaving Open to fill in the base
// source.
ZSnapshotMeasurement::ZSnapshotMeasurement() : ZDataMeasurementInterfaceOf(ZData::NullDataSourceID)
{
    mBaseSourceID = ZData::NullDataSourceID;
}

ZSnapshotMeasurement::~ZSnapshotMeasurement()
{
    // Queued events are dropped; the removals below are told at once.
    mEventFiringSuspended = false;
    // Done while the object is still a complete ZSnapshotMeasurement, so handlers told of the
    // removals can still call it.
    ClearDataSetList();
    // A base source held only as deleted is not found here: the event host base ends those subscriptions.
    RemoveBaseSourceEventHandlers();
}

// ---- naming ----

void ZSnapshotMeasurement::SetShowDataSourceNameQualifier(bool show)
{
    if (show == mShowQualifier)
        return;
    mShowQualifier = show;
    RaiseQualifierNameChangedEvent();
}

// Read by the tests; the core never asks.
QString ZSnapshotMeasurement::GetQualifiedName(ZData::NamingConventionID::Enum convention,
                                               ZData::NamingQualifierMask::Enum mask) const
{
    const bool symbolForm = convention == ZData::NamingConventionID::SymbolName;
    // The channel qualifier is applied before the symbol is appended, so the symbol follows the
    // qualified name.
    QString name = GetDataSourceName(convention);
    if (mask & ZData::NamingQualifierMask::ChannelQualifier)
        name = QStringHelper::BuildDataName(name, mQualifier, symbolForm, false);
    if (mask & ZData::NamingQualifierMask::AppendSymbol)
        name = QStringHelper::BuildDataNameWithSymbol(name, GetSymbolName(), symbolForm);
    return name;
}

// Read by the tests; the core never asks.
QString ZSnapshotMeasurement::GetQualifiedLongName() const
{
    return mShowQualifier ? QStringHelper::BuildDataName(GetLongName(), mQualifier, false, false) : GetLongName();
}

QString ZSnapshotMeasurement::GetQualifiedShortName() const
{
    return mShowQualifier ? QStringHelper::BuildDataName(GetShortName(), mQualifier, false, false) : GetShortName();
}

QString ZSnapshotMeasurement::GetQualifiedSymbolName() const
{
    // Symbols obey a flag of their own and use the title form, unlike the long and short names.
    return mShowSymbolQualifier ? QStringHelper::BuildDataName(GetSymbolName(), mQualifier, true, false)
                                : GetSymbolName();
}

// ---- natural independent variable ----

void ZSnapshotMeasurement::SetNaturalIndependentDataSourceID(const ExperimentUID& id)
{
    // Type and identifier are set together, since the identifier has meaning only with this type.
    mNaturalIndependentType = IndependentType(kSourceIsNaturalIndependent);
    mNaturalIndependentSourceID = id;
}

void ZSnapshotMeasurement::SetNaturalIndependentDataType(IndependentType type)
{
    mNaturalIndependentType = type;
    // Another type drops the identifier: setting type 2 after a source was chosen resets it to the
    // null identifier. Passing the source type itself keeps the present one.
    if (type != kSourceIsNaturalIndependent)
        mNaturalIndependentSourceID = ZData::NullDataSourceID;
}

// ---- data sets ----

void ZSnapshotMeasurement::CreateDataSet(const QString& name, ExperimentUID& id, unsigned int number)
{
    // The identifier works both ways: a null one is replaced by a fresh one that the caller gets
    // back, while any other is used as given.
    if (id == ZData::NullSetID)
        id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    IDataStorage* independent = ZDataRepository::CreateIndexDataStorage();
    // Only numbers or texts: a type without a storage of its own (0 from an element without one) stores numbers.
    const ZData::BufferStorageType::Enum type = mBufferStorageType == ZData::BufferStorageType::String
        ? ZData::BufferStorageType::String
        : ZData::BufferStorageType::Numeric;
    IDataStorage* dependent =
        ZDataRepository::CreateBufferDataStorage(type, 0, ZData::MaxMeasurementResolution / 10, false, false);
    auto* set = new ZDataSet(id, number, GetDataGroup(), false, mIndependentType, independent, dependent, this);
    // Named before it joins the list, so whoever is told of the new set can already read its name.
    set->SetName(name);
    AddDataSetToList(set);
}

ZData::IDataEdit* ZSnapshotMeasurement::GetDataEdit(const ExperimentUID& id)
{
    // An unknown identifier gives a null pointer, which is passed on to the caller.
    ZDataSet* set = mDataSets.value(id);
    return set ? static_cast<ZData::IDataEdit*>(set) : nullptr;
}

// ---- base source ----

void ZSnapshotMeasurement::AddBaseSourceEventHandlers()
{
    // If the base is not in the repository at this moment, nothing is subscribed and the qualifier
    // and flags stay as they are.
    ZData::IDataSource* base = FindLiveSource(mBaseSourceID);
    if (!base)
        return;
    base->QualifierNameChangedEvent.Subscribe(
        QualifierDelegate(this, &ZSnapshotMeasurement::OnDataSourceQualifierNameChanged));
    base->NameChangedEvent.Subscribe(NameDelegate(this, &ZSnapshotMeasurement::OnDataSourceNameChanged));
    if (const ZDataSource* source = ZDataRepository::GetActualDataSource(base)) {
        // The events report only later changes, so the present state is copied here to start in
        // step with the base.
        mQualifier = source->GetDataSourceNameQualifier();
        mShowQualifier = source->GetShowDataSourceNameQualifier();
        mShowSymbolQualifier = source->GetShowSymbolQualifierName();
    }
}

void ZSnapshotMeasurement::RemoveBaseSourceEventHandlers()
{
    // Looked up afresh instead of being kept as a pointer, so a base that has left the repository
    // is not touched.
    ZData::IDataSource* base = FindLiveSource(mBaseSourceID);
    if (!base)
        return;
    // The delegates are rebuilt from the same object and methods as when subscribing, which is how
    // the subscriptions are recognized.
    base->QualifierNameChangedEvent.Unsubscribe(
        QualifierDelegate(this, &ZSnapshotMeasurement::OnDataSourceQualifierNameChanged));
    base->NameChangedEvent.Unsubscribe(NameDelegate(this, &ZSnapshotMeasurement::OnDataSourceNameChanged));
}

void ZSnapshotMeasurement::OnDataSourceQualifierNameChanged(ZData::IDataSource& source)
{
    const bool show = source.GetShowDataSourceNameQualifier();
    if (show == mShowQualifier)
        return;
    // Both fields are updated before the event, so listeners that ask for a qualified name get the
    // new one.
    mQualifier = source.GetDataSourceNameQualifier();
    mShowQualifier = show;
    RaiseQualifierNameChangedEvent();
}

void ZSnapshotMeasurement::OnDataSourceNameChanged(ZData::IDataSource& source, ZData::ZNameChangedEventArgs& args)
{
    const ZDataSource* base = ZDataRepository::GetActualDataSource(&source);
    // Only symbol changes matter here; a new long or short name of the base leaves the snapshot's
    // own names alone.
    if (args.mWhich != ZData::ZNameChangedEventArgs::Symbol || !base)
        return;
    const bool show = base->GetShowSymbolQualifierName();
    if (show == mShowSymbolQualifier)
        return;
    // Taken before the flag and the qualifier change. When the flag goes from false to true, this
    // is the plain symbol name and the event's second name is the qualified one.
    const QString oldName = GetQualifiedSymbolName();
    mShowSymbolQualifier = show;
    mQualifier = base->GetDataSourceNameQualifier();
    ZData::ZNameChangedEventArgs changed(oldName, GetQualifiedSymbolName(), ZData::ZNameChangedEventArgs::Symbol);
    RaiseNameChangedEvent(changed);
}

// ---- persistence ----

void ZSnapshotMeasurement::Save(QDomElement& element)
{
    ZDataMeasurement::Save(element);
    element.setAttribute(kBufferStorageType, QString::number(int(mBufferStorageType)));
    element.setAttribute(kIndependentType, QString::number(int(mIndependentType)));
    element.setAttribute(kNaturalType, QString::number(int(mNaturalIndependentType)));
    element.setAttribute(kNaturalSource, mNaturalIndependentSourceID.toString());
    element.setAttribute(kBaseSource, mBaseSourceID.toString());
    element.setAttribute(kSnapshotType, QString::number(int(mSnapshotType)));
}

void ZSnapshotMeasurement::Open(QDomElement& element)
{
    // The base class reads its part first; the fields below then replace what the constructor set.
    // A missing number reads as 0.
    ZDataMeasurement::Open(element);
    mBufferStorageType = ZData::BufferStorageType::Enum(element.attribute(kBufferStorageType).toInt());
    mIndependentType = IndependentType(element.attribute(kIndependentType).toInt());
    mNaturalIndependentType = IndependentType(element.attribute(kNaturalType).toInt());
    mNaturalIndependentSourceID = ExperimentUID(element.attribute(kNaturalSource));
    // Without the attribute the present base is kept. With it, the handlers are attached at once,
    // which succeeds only if the base source is already in the repository.
    if (element.hasAttribute(kBaseSource)) {
        mBaseSourceID = ExperimentUID(element.attribute(kBaseSource));
        AddBaseSourceEventHandlers();
    }
    // A missing attribute means a histogram, whereas a number that is present but unknown is kept
    // and leads to no group.
    mSnapshotType = element.hasAttribute(kSnapshotType)
        ? ZData::MeasurementSnapshotType::Enum(element.attribute(kSnapshotType).toInt())
        : ZData::MeasurementSnapshotType::Histogram;
    // The group is not saved but derived from the type, so it has to be worked out again whenever
    // mSnapshotType changes; sets created later take their group from it.
    mSnapshotDataGroup = GroupOf(mSnapshotType);
}

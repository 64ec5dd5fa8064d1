/*
 * Keeps a table of symbols in step with the data sources of the repository, reachable by bracketed
 * name and by ID. Sources arrive from a first walk through the repository or from its events, and
 * both ways meet in AddDataSource, which finds, revives or creates the symbol, links it to a local
 * symbol, maps its ID and then subscribes to the source. Lookups that have an ID try it before the
 * name, and found symbols pass through HandOut before they leave. Base units are kept apart in a
 * table shared by all managers and guarded by a mutex, because calculation threads read it during
 * conversion.
 */
#include "Symbols/ZCalcDataSourceManager.h"

#include "Adapters/ZUnitConverter.h"
#include "DataSets/IDataInfo.h"
#include "Language/ZCalcParser.h"
#include "Model/ICalculationExpressionAccess.h"
#include "Model/ICalculationManager.h"
#include "Model/ZCalcScopeContainer.h"
#include "Numerics/ZDoubleHelper.h"
#include "Repository/ICalculationMeasurement.h"
#include "Repository/IImmediateCalculation.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IModelRangeMeasurement.h"
#include "Sources/ISingleValueDataSource.h"
#include "Sources/ZDataSummary.h"
#include "Symbols/ZCalcContainerManager.h"

#include <QHash>
#include "Threads/ZMutex.h"
#include <QThread>

using namespace ZCalcParserLib;
using ZData::DataSourceType;

namespace {
using AddedDelegate = ZTwoArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::IRepository&,
                                      ZData::ZDataSourceEventArgs&>;
using RecoveredDelegate = ZTwoArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::IRepository&,
                                          ZData::ZDataSourceUndeletedEventArgs&>;
using RemovedDelegate = ZTwoArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::IRepository&,
                                        ZData::ZDataSourceDeletedEventArgs&>;
using ReplacedDelegate = ZTwoArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::IRepository&,
                                         ZData::ZDataSourceReplacedEventArgs&>;

// Folds three cases into one null result: no repository, a null ID and an ID the repository does
// not know. Callers need a single test.
ZData::IDataSource* RepositorySource(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository && !id.isNull() ? repository->GetDataSource(id) : nullptr;
}

// The base units of the sources the calculator knows. The data-engine thread
// keeps them; the calculation threads read them here, since the repository
// must not be asked from any other thread.
struct KnownBaseUnits
{
    // Guards both the table and the home pointer.
    ZMutex lock;
    QHash<ExperimentUID, ZData::UnitType::Enum> units;
    // The thread on which a manager was last constructed; only there may a missing unit be fetched
    // from the repository.
    QThread* home = nullptr;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive at once. All managers share this one table.
KnownBaseUnits& BaseUnits()
{
    static KnownBaseUnits known;
    return known;
}

void ForgetBaseUnit(const ExperimentUID& id)
{
    KnownBaseUnits& known = BaseUnits();
    ZMutexLocker locker(&known.lock);
    known.units.remove(id);
}

// Without a calculation manager the list is empty, so the loops over it simply do not run.
QList<IImportRepository*> ImportRepositories()
{
    ICalculationManager* manager = CalculationManager();
    return manager ? manager->GetImportRepositories() : QList<IImportRepository*>();
}
} // namespace

// Inserting replaces an existing entry, so calling this again for a known source refreshes its
// unit.
void ZCalcDataSourceManager::RememberBaseUnit(const ZData::IDataSource* source)
{
    if (!source)
        return;
    KnownBaseUnits& known = BaseUnits();
    ZMutexLocker locker(&known.lock);
    known.units.insert(source->GetID(), source->GetBaseUnit());
}

// Builds the key under which a source stands in the symbol table: the name Speed becomes [Speed],
// in UTF-8.
QByteArray ZCalcDataSourceManager::BracketedName(const QString& name) { return "[" + name.toUtf8() + "]"; }

ZCalcDataSourceManager::ZCalcDataSourceManager(ZCalcParser* parser) : mParser(parser)
{
    {
        // The inner block gives the lock back before AddExistingMeasurements runs, since that
        // takes the same lock again through RememberBaseUnit.
        KnownBaseUnits& known = BaseUnits();
        ZMutexLocker locker(&known.lock);
        known.home = QThread::currentThread();
    }
    // Subscribing comes before the walk through the existing sources, so one added meanwhile still
    // arrives by event. A source met twice gets its existing symbol back, because the ID matches.
    if (ZData::IRepository* repository = ZData::Repository()) {
        repository->DataSourceAdded.Subscribe(AddedDelegate(this, &ZCalcDataSourceManager::OnDataSourceAdded));
        repository->DataSourceDeleted.Subscribe(RemovedDelegate(this, &ZCalcDataSourceManager::OnDataSourceRemoved));
        repository->DataSourceUndeleted.Subscribe(
            RecoveredDelegate(this, &ZCalcDataSourceManager::OnDataSourceRecovered));
        repository->DataSourceReplaced.Subscribe(
            ReplacedDelegate(this, &ZCalcDataSourceManager::OnDataSourceReplaced));
    }
    AddExistingMeasurements();
}

ZCalcDataSourceManager::~ZCalcDataSourceManager()
{
    // The repository has to stop calling this object before its tables are taken apart below.
    if (ZData::IRepository* repository = ZData::Repository()) {
        repository->DataSourceAdded.Unsubscribe(AddedDelegate(this, &ZCalcDataSourceManager::OnDataSourceAdded));
        repository->DataSourceDeleted.Unsubscribe(
            RemovedDelegate(this, &ZCalcDataSourceManager::OnDataSourceRemoved));
        repository->DataSourceUndeleted.Unsubscribe(
            RecoveredDelegate(this, &ZCalcDataSourceManager::OnDataSourceRecovered));
        repository->DataSourceReplaced.Unsubscribe(
            ReplacedDelegate(this, &ZCalcDataSourceManager::OnDataSourceReplaced));
    }
    ClearDataSetNameChangeMonitors();
    // The sources' own subscriptions go with this host.
    for (symbol* s = mSymbolContainer.NextSymbol(nullptr); s; s = mSymbolContainer.NextSymbol(s))
        if (mMappedSymbols.value(s->dataSourceId) == s)
            mMappedSymbols.remove(s->dataSourceId);
    // The loop above took out the mapped entries whose symbol stands in the name table, so this
    // call meets only the symbols that live outside it.
    RemoveMappedSymbols();
    ClearDeletedSymbols(true);
    // Local symbols may outlive this table; none may keep pointing into it.
    for (int i = 0; i < mObsoleteSymbols.GetSymbolCount(); ++i)
        RetireSymbol(mObsoleteSymbols[i]);
    // The link back is cut only where it still points at this symbol; a local symbol that has
    // since been linked elsewhere keeps its new partner.
    for (symbol* s = mSymbolContainer.NextSymbol(nullptr); s; s = mSymbolContainer.NextSymbol(s))
        if (s->link && s->link->link == s)
            s->link->link = nullptr;
    // Comes last because the retiring loop above still reads these symbols.
    mObsoleteSymbols.DeleteAllSymbols();
}

// Exact types are settled first, as the broad IsDataMeasurement test further down can answer no
// more than SymbolMeasurement. A type that passes no test gives SymbolUndefined.
ZCalcParserLib::SymbolType ZCalcDataSourceManager::SymbolTypeOfDataSource(DataSourceType::Enum type)
{
    switch (type) {
    case DataSourceType::SensorMeasurement: return SymbolSensorMeasurement;
    case DataSourceType::UserEnteredDataMeasurement: return SymbolUserEnteredMeasurement;
    case DataSourceType::TimeMeasurement: return SymbolTimeMeasurement;
    case DataSourceType::ModelRangeMeasurement: return SymbolModelRange;
    case DataSourceType::CalculationMeasurement: return SymbolCalculatedMeasurement;
    default: break;
    }
    if (DataSourceType::IsRunParameterDataSource(type))
        return SymbolRunParameter;
    if (DataSourceType::IsTrialParameterDataSource(type))
        return SymbolTrialParameter;
    if (DataSourceType::IsDataMeasurement(type))
        return SymbolMeasurement;
    if (DataSourceType::IsConstant(type))
        return SymbolSingleValue;
    return SymbolUndefined;
}

bool ZCalcDataSourceManager::AddExistingMeasurements()
{
    ZData::IRepository* repository = ZData::Repository();
    // Having no repository counts as having nothing to add, not as a failure.
    if (!repository)
        return true;
    ZDataSummaryDefinition definition;
    definition.AddChildGroup(ZDataSummaryType::DataSource);
    ZDataSummary summary;
    repository->GetDataSummaryList(summary, definition, DataSummaryFilter::AnyVisibility,
                                   ZData::DataSetFilter::NormalSets, ZData::GenericMeasurementType::Enum(-1),
                                   ZData::UnitType::None, QList<ZData::GenericMeasurementType::Enum>());
    for (int i = 0; i < summary.GetChildCount(); ++i) {
        ZDataSummary* node = summary.GetChildAtIndex(i);
        // Other kinds of summary node are skipped. The false marks these sources as not coming
        // back from deletion, so the containers get no recovery notice.
        if (node && node->mType == ZDataSummaryType::DataSource)
            if (ZData::IDataSource* source = node->GetDataSource())
                AddDataSource(source, false);
    }
    return true;
}

// Handles data measurements and constants; a source of another type gets neither a symbol nor
// event handlers. The handlers are attached only once the symbol has been set up, so that a change
// reported by the source finds it.
void ZCalcDataSourceManager::AddDataSource(ZData::IDataSource* source, bool recovered)
{
    if (!source)
        return;
    const QByteArray name = source->GetQualifiedLongName().toUtf8();
    const ExperimentUID id = source->GetID();
    const DataSourceType::Enum type = source->GetDataSourceType();
    if (DataSourceType::IsDataMeasurement(type)) {
        if (AddDataMeasurement(name, id, source, SymbolTypeOfDataSource(type), recovered))
            AddDataSourceEventHandlers(source);
    } else if (DataSourceType::IsConstant(type)) {
        if (AddSingleValueDataSource(name, id, source, false, false))
            AddDataSourceEventHandlers(source);
    }
}

bool ZCalcDataSourceManager::AddDataMeasurement(const QByteArray& name, const ExperimentUID& id,
                                                ZData::IDataSource* source, SymbolType type, bool recovered)
{
    bool created = false;
    // The symbol may be new, revived or already in use, so all the fields below are written again
    // in each case.
    symbol* s = FindRecoverOrCreateDataSourceSymbol("[" + name + "]", id, created);
    if (!s)
        return false;
    s->type = type;
    s->scope = ScopeDataSource;
    s->value = 0.0;
    s->dataSourceId = id;
    s->isDataSource = true;
    // Must follow the type assignment, because the search for the local symbol switches on it, and
    // must precede the recovery notice, because the link decides which containers hear of it.
    LinkToLocalSymbol(s, source);
    // Calculated measurements are revived without this notice.
    if (recovered && type != SymbolCalculatedMeasurement)
        if (ZCalcContainerManager* containers = mParser ? mParser->GetContainerManager() : nullptr)
            containers->OnDataSourceRecovered(s);
    CarefullyAddMappedSymbol(id, s);
    return true;
}

bool ZCalcDataSourceManager::AddSingleValueDataSource(const QByteArray& name, const ExperimentUID& id,
                                                      ZData::IDataSource* source, bool, bool)
{
    bool created = false;
    symbol* s = FindRecoverOrCreateDataSourceSymbol("[" + name + "]", id, created);
    if (!s)
        return false;
    double value = 0.0;
    ZData::IRepository* repository = ZData::Repository();
    ZData::ISingleValueDataSource* single = repository ? repository->GetSingleValueDataSource(id) : nullptr;
    // The repository's own answer is preferred; the source passed in is the fallback when the
    // repository cannot supply a single-value source for the ID.
    if (!single)
        single = dynamic_cast<ZData::ISingleValueDataSource*>(source);
    ZDataValue stored;
    // A result of 0 means success. When the value cannot be read, or there is no single-value
    // source, the symbol holds 0.0. Reading in the base unit keeps the number independent of the
    // unit chosen for display.
    if (single && single->GetDataValueInBaseUnit(stored) == 0)
        value = stored.GetValue();
    s->value = value;
    s->type = SymbolSingleValue;
    s->scope = ScopeDataSource;
    s->dataSourceId = id;
    s->isDataSource = true;
    LinkToLocalSymbol(s, source);
    CarefullyAddMappedSymbol(id, s);
    return true;
}

// Settles which symbol stands for a source when names can clash. A free name takes back the
// deleted record of this source, or else a new table entry. If [Speed] already belongs to source
// A, a source B of the same name gets its deleted record, its mapped symbol or a fresh symbol
// outside the table. B's symbol can then be found by ID, while the name still leads to A.
symbol* ZCalcDataSourceManager::FindRecoverOrCreateDataSourceSymbol(const QByteArray& name, const ExperimentUID& id,
                                                                    bool& created)
{
    created = false;
    symbol* s = mSymbolContainer.Lookup(name.constData());
    if (!s) {
        if (symbol* deleted = RemoveDeletedSymbol(name, id)) {
            mSymbolContainer.AddSymbol(deleted);
            s = deleted;
        } else {
            s = mSymbolContainer.Lookup(name.constData(), true, created);
        }
    } else if (!(s->dataSourceId == id)) {
        // The name is another source's: a record kept for this one stands outside the table.
        if (symbol* deleted = RemoveDeletedSymbol(name, id))
            return deleted;
    }
    if (!s)
        return nullptr;
    // A symbol just created does not carry the ID yet, since the caller fills it in. Without the
    // test of created it would fail the comparison and a second symbol would be made.
    if (created || s->dataSourceId == id)
        return s;
    // Reusing the mapped symbol keeps one symbol per ID, so existing references stay valid.
    if (symbol* mapped = mMappedSymbols.value(id, nullptr))
        return mapped;
    return ZCalcSymbolContainer::CreateSymbol(name.constData());
}

void ZCalcDataSourceManager::LinkToLocalSymbol(symbol* s, ZData::IDataSource* source)
{
    // An existing link is kept, even when the source would now lead to a different local symbol.
    if (s->link)
        return;
    if (symbol* local = FindLocalSymbolOfRepositorySymbol(s, source))
        ZCalcSymbolContainer::LinkSymbols(HandOut(s), local);
}

// Follows a calculated source to the symbol its expression assigns to. Each kind of source reaches
// the expression through its own interface, so the symbol's type picks the cast. Sensor data and
// other sources without a calculation give null, as does a failed cast or a missing step in the
// chain.
symbol* ZCalcDataSourceManager::FindLocalSymbolOfRepositorySymbol(symbol* s, ZData::IDataSource* source) const
{
    if (!source || !s || s->link)
        return nullptr;
    ZData::ICommonCalculationSource* calculation = nullptr;
    switch (s->type) {
    case SymbolSingleValue:
        // Other constants are single values too, but only an immediate calculation has an
        // expression behind it.
        if (source->GetDataSourceType() == DataSourceType::ImmediateCalculation)
            calculation = dynamic_cast<ZData::IImmediateCalculation*>(source);
        break;
    case SymbolModelRange: calculation = dynamic_cast<ZData::IModelRangeMeasurement*>(source); break;
    case SymbolCalculatedMeasurement: calculation = dynamic_cast<ZData::ICalculationMeasurement*>(source); break;
    default: break;
    }
    ZCalculationSupport::ICalculationExpression* expression =
        calculation ? calculation->GetCalculationExpression() : nullptr;
    ICalculationManager* manager = CalculationManager();
    if (!expression || !manager)
        return nullptr;
    ICalculationExpressionAccess* access = manager->GetCalculationExpressionAccess(expression);
    return access ? access->GetExpressionAssignmentSymbol() : nullptr;
}

void ZCalcDataSourceManager::CarefullyAddMappedSymbol(const ExperimentUID& id, symbol* s)
{
    symbol* old = mMappedSymbols.value(id, nullptr);
    // The new symbol is entered before the old one is retired, so a lookup by this ID made
    // meanwhile already gets the new one. Mapping the same symbol again retires nothing.
    mMappedSymbols.insert(id, s);
    if (old && old != s)
        RetireSymbol(old);
}

void ZCalcDataSourceManager::AddDataSourceEventHandlers(ZData::IDataSource* source)
{
    if (!source)
        return;
    // Puts the unit in the shared table, which lets calculation threads convert values of this
    // source.
    RememberBaseUnit(source);
    // Subscribing twice keeps one subscription.
    source->NameChangedEvent.Subscribe(
        ZTwoArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::IDataSource&,
                        ZData::ZNameChangedEventArgs&>(this, &ZCalcDataSourceManager::OnDataNameChanged));
    source->BaseUnitChangedEvent.Subscribe(
        ZTwoArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::IDataSource&,
                        ZData::ZUnitChangedEventArgs&>(this, &ZCalcDataSourceManager::OnBaseUnitChanged));
    source->QualifierNameChangedEvent.Subscribe(
        ZOneArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::IDataSource&>(
            this, &ZCalcDataSourceManager::OnQualifierNameChanged));
    // Measurements are done at this point; the events below concern sources that hold one value.
    if (!DataSourceType::IsConstant(source->GetDataSourceType()))
        return;
    if (source->GetDataSourceType() == DataSourceType::ImmediateCalculation)
        source->DefaultNumberFormatterEvent.Subscribe(
            ZTwoArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::IDataSource&,
                            ZData::ZNumberFormatterChangedEventArgs&>(
                this, &ZCalcDataSourceManager::OnDefaultNumberFormatterChanged));
    if (auto* single = dynamic_cast<ZData::ISingleValueDataSource*>(source))
        single->DataValueChangedEvent.Subscribe(
            ZTwoArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::ISingleValueDataSource&,
                            ZData::ZSingleValueChangedEventArgs&>(this, &ZCalcDataSourceManager::OnDataValueChanged));
}

void ZCalcDataSourceManager::RemoveDataSourceEventHandlers(ZData::IDataSource* source)
{
    if (!source)
        return;
    // From here on a conversion for this ID fails on calculation threads, while the home thread
    // falls back to asking the repository.
    ForgetBaseUnit(source->GetID());
    source->NameChangedEvent.Unsubscribe(
        ZTwoArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::IDataSource&,
                        ZData::ZNameChangedEventArgs&>(this, &ZCalcDataSourceManager::OnDataNameChanged));
    source->BaseUnitChangedEvent.Unsubscribe(
        ZTwoArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::IDataSource&,
                        ZData::ZUnitChangedEventArgs&>(this, &ZCalcDataSourceManager::OnBaseUnitChanged));
    source->QualifierNameChangedEvent.Unsubscribe(
        ZOneArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::IDataSource&>(
            this, &ZCalcDataSourceManager::OnQualifierNameChanged));
    // No type test is made here, although only immediate calculations were subscribed to this
    // event.
    source->DefaultNumberFormatterEvent.Unsubscribe(
        ZTwoArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::IDataSource&,
                        ZData::ZNumberFormatterChangedEventArgs&>(
            this, &ZCalcDataSourceManager::OnDefaultNumberFormatterChanged));
    if (auto* single = dynamic_cast<ZData::ISingleValueDataSource*>(source))
        single->DataValueChangedEvent.Unsubscribe(
            ZTwoArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::ISingleValueDataSource&,
                            ZData::ZSingleValueChangedEventArgs&>(this, &ZCalcDataSourceManager::OnDataValueChanged));
}

// An ID that the repository does not know gives null, which the other overload accepts as nothing
// to do.
void ZCalcDataSourceManager::RemoveDataSourceEventHandlers(const ExperimentUID& id)
{
    RemoveDataSourceEventHandlers(RepositorySource(id));
}

// ---- repository events ----

void ZCalcDataSourceManager::OnDataSourceAdded(ZData::IRepository&, ZData::ZDataSourceEventArgs& args)
{
    AddDataSource(args.mSource, false);
}

void ZCalcDataSourceManager::OnDataSourceRecovered(ZData::IRepository&, ZData::ZDataSourceUndeletedEventArgs& args)
{
    // The true makes the containers hear of a revived measurement, unless it is a calculated one.
    // A constant comes back without that notice.
    AddDataSource(args.mSource, true);
}

// Works only when both IDs are mapped, so the new source must have been added before its
// replacement event arrives. Expressions in the three listed scopes then move from the old symbol
// to the new one.
void ZCalcDataSourceManager::OnDataSourceReplaced(ZData::IRepository&, ZData::ZDataSourceReplacedEventArgs& args)
{
    symbol* oldSymbol = mMappedSymbols.value(args.mOldID, nullptr);
    symbol* newSymbol = mMappedSymbols.value(args.mNewID, nullptr);
    if (!oldSymbol || !newSymbol || !mParser)
        return;
    // Done before a container gets hold of the symbol, as the lookups below do for the symbols
    // they return.
    HandOut(newSymbol);
    for (ScopeType scope : {ScopeGlobal, ScopeCalculation, ScopeSmoothing})
        if (ZCalcScopeContainer* container = mParser->GetCalculationScopeContainer(scope))
            container->SwitchDataSymbol(oldSymbol, newSymbol);
}

// ---- lookups ----

symbol* ZCalcDataSourceManager::FindMeasurement(const char* name) const
{
    // The name must carry its brackets. The type is not checked, so the symbol of a constant is
    // returned as well.
    return HandOut(mSymbolContainer.Lookup(name));
}

symbol* ZCalcDataSourceManager::FindExperimentalConstant(const char* name) const
{
    // Uses the same bracketed table as FindMeasurement, but a name that belongs to a measurement
    // gives null.
    symbol* s = mSymbolContainer.Lookup(name);
    return (s && s->type == SymbolSingleValue) ? HandOut(s) : nullptr;
}

// The map answers first because an ID stays the same when a source is renamed. Otherwise the
// source's current qualified name is put in brackets and looked up; a null ID skips the map and
// ends with null.
symbol* ZCalcDataSourceManager::FindDataSource(const ExperimentUID& id) const
{
    if (!(id == ZData::NullDataSourceID))
        if (symbol* mapped = mMappedSymbols.value(id, nullptr))
            return HandOut(mapped);
    ZData::IDataSource* source = RepositorySource(id);
    if (!source)
        return nullptr;
    return HandOut(mSymbolContainer.Lookup(BracketedName(source->GetQualifiedLongName()).constData()));
}

// Goes from a local symbol to its data source, by the stored ID if that is mapped and otherwise by
// name. Local names have no brackets, so k is looked up as [k].
symbol* ZCalcDataSourceManager::FindRepositorySymbolOfLocalSymbol(symbol* local) const
{
    if (!local)
        return nullptr;
    if (!(local->dataSourceId == ZData::NullDataSourceID))
        if (symbol* mapped = mMappedSymbols.value(local->dataSourceId, nullptr))
            return HandOut(mapped);
    if (!local->name)
        return nullptr;
    const QByteArray bracketed = "[" + QByteArray(local->name) + "]";
    return HandOut(mSymbolContainer.Lookup(bracketed.constData()));
}

bool ZCalcDataSourceManager::AssociateScopedSymbolWithDataSymbol(symbol* local)
{
    symbol* data = FindRepositorySymbolOfLocalSymbol(local);
    // A symbol must not become its own link partner, so finding the same symbol counts as no
    // association.
    if (!data || data == local)
        return false;
    ZCalcSymbolContainer::LinkSymbols(local, data);
    return true;
}

int ZCalcDataSourceManager::FindMeasurementUnitID(const symbol* s, const char* unitName) const
{
    if (!s || !unitName)
        return -1;
    // A source the repository knows is judged by its own unit list alone: a name missing there
    // gives -1 without asking the imports. They are asked only for IDs the repository does not
    // know. The comparison is exact, including upper and lower case.
    if (ZData::IDataSource* source = RepositorySource(s->dataSourceId)) {
        QList<ZData::UnitInfo> units;
        source->GetListOfValidUnits(units);
        const QString name = QString::fromUtf8(unitName);
        for (const ZData::UnitInfo& unit : units)
            if (unit.name == name)
                return int(unit.id);
        return -1;
    }
    for (IImportRepository* import : ImportRepositories()) {
        int unit = -1;
        if (import && import->FindMeasurementUnitID(s->dataSourceId, unitName, unit))
            return unit;
    }
    return -1;
}

ExperimentUID ZCalcDataSourceManager::FindMeasurementRunID(const symbol* s, const char* runName) const
{
    if (!s || !runName)
        return ZData::NullSetID;
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement =
        repository && !s->dataSourceId.isNull() ? repository->GetDataMeasurement(s->dataSourceId) : nullptr;
    QList<ExperimentUID> ids;
    if (measurement)
        measurement->GetDataSetIDList(ids, ZData::DataSetFilter::AllSets);
    // A filled list implies a measurement, so the pointer is used below without another test. It
    // also makes the answer final: with data sets present but none of that name, the imports are
    // not asked. A measurement without data sets, or none at all, does lead on to them.
    if (!ids.isEmpty()) {
        const QString name = QString::fromUtf8(runName);
        for (const ExperimentUID& id : ids) {
            ZData::IDataInfo* info = measurement->GetDataInfo(id);
            if (info && info->GetName() == name)
                return id;
        }
        return ZData::NullSetID;
    }
    for (IImportRepository* import : ImportRepositories()) {
        ExperimentUID id;
        if (import && import->FindMeasurementRunID(s->dataSourceId, runName, id))
            return id;
    }
    return ZData::NullSetID;
}

// Asks the repository only; an ID that just an import knows gives -1.
int ZCalcDataSourceManager::FindMeasurementDefaultUnitID(const symbol* s) const
{
    ZData::IDataSource* source = s ? RepositorySource(s->dataSourceId) : nullptr;
    return source ? int(source->GetDefaultUnit()) : -1;
}

// Read by the tests; the core never asks.
DataSourceType::Enum ZCalcDataSourceManager::GetDataSourceType(const symbol* s) const
{
    ZData::IDataSource* source = s ? RepositorySource(s->dataSourceId) : nullptr;
    return source ? source->GetDataSourceType() : DataSourceType::Undefined;
}

// Both output values are written only together with a true result, so the caller's numbers survive
// a failure.
bool ZCalcDataSourceManager::GetDataSetGroupNumberFromID(bool askImport, const ExperimentUID& sourceID,
                                                         const ExperimentUID& dataSetID, int& group,
                                                         unsigned& groupNumber)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement =
        repository && !sourceID.isNull() ? repository->GetDataMeasurement(sourceID) : nullptr;
    if (ZData::IDataInfo* info = measurement ? measurement->GetDataInfo(dataSetID) : nullptr) {
        group = int(info->GetDataGroup());
        groupNumber = info->GetDataGroupNumber();
        return true;
    }
    // Imports are consulted only when the caller allows it and the repository has no data sets for
    // the source. With three data sets and none matching, the answer is false even if askImport is
    // true.
    if ((measurement && measurement->GetNumberOfDataSets(ZData::DataSetFilter::AllSets) > 0) || !askImport)
        return false;
    for (IImportRepository* import : ImportRepositories()) {
        ZData::DataParameter::DataGroup::Enum found = ZData::DataParameter::DataGroup::None;
        unsigned number = 0;
        if (import && import->GetDataSetGroupNumberFromID(sourceID, dataSetID, found, number)) {
            group = int(found);
            groupNumber = number;
            return true;
        }
    }
    return false;
}

// Converts in place from the source's base unit to the requested one. Every false return leaves
// the value as it was.
bool ZCalcDataSourceManager::UnitConvertDataSourceValue(const ExperimentUID& id, ZData::UnitType::Enum unit,
                                                        ZDataValue& value)
{
    ZData::UnitType::Enum base = ZData::UnitType::None;
    {
        KnownBaseUnits& known = BaseUnits();
        ZMutexLocker locker(&known.lock);
        const auto listed = known.units.constFind(id);
        // The table comes first on all threads. A miss is resolved through the repository only on
        // the home thread; elsewhere it ends in false, since the repository must not be asked
        // there.
        if (listed != known.units.constEnd()) {
            base = listed.value();
        } else if (QThread::currentThread() == known.home) {
            // A source the calculator was not told of, asked on the data-engine thread.
            ZData::IDataSource* source = RepositorySource(id);
            if (!source)
                return false;
            base = source->GetBaseUnit();
        } else {
            return false;
        }
    }
    // The lock is released by now, and the converter is local to the call, so conversions on
    // several threads do not wait for each other. A setter result other than 0 means that the unit
    // was not accepted.
    ZUnitConverter converter;
    if (converter.SetInUnit(base) != 0 || converter.SetOutUnit(unit) != 0)
        return false;
    converter.ConvertDataValueOut(value);
    return true;
}

int ZCalcDataSourceManager::GetScopeOfSymbol(symbol* s) const
{
    if (!s)
        return -1;
    // A stored scope is taken as it stands, which includes ScopeDataSource; the search below is
    // for symbols still marked -1.
    if (s->scope != -1)
        return s->scope;
    if (!mParser)
        return -1;
    // Comparing pointers matters because one name can exist in several scopes. For a global symbol
    // called a that is also defined in the calculation scope, that container returns its own
    // symbol, the comparison fails, and the loop goes on to ScopeGlobal. A symbol found in none of
    // the three gives -1.
    for (ScopeType scope : {ScopeSmoothing, ScopeCalculation, ScopeGlobal})
        if (ZCalcScopeContainer* container = mParser->GetCalculationScopeContainer(scope))
            if (s->name && container->LookupSymbol(s->name) == s)
                return scope;
    return -1;
}

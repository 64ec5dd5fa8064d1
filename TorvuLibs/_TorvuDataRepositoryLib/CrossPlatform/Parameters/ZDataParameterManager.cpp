/*
 * Serves the run and trial parameter tables of an experiment through one shared instance, turning
 * run and trial numbers into row ids and table changes into events. Callers must go through
 * Initialize first, which builds both tables with their built-in columns; Stop takes the instance
 * down again. A call finds the table that owns the parameter, then reads or writes there, and the
 * table reports changes back through the Raise methods, at once or from a timer-driven queue.
 * Result codes are shared: 0 success, 1 no table, 4 read-only column, 5 nothing to list, 6
 * parameter not found or nothing changed.
 */
#include "Parameters/ZDataParameterManager.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Parameters/ZDataParameterRowAccessor.h"
#include "Parameters/ZParameterGroup.h"
#include "Quantities/SamplingRate.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QDebug>

#include <iterator>

using namespace ZData;
using Attribute = ZData::DataParameter::Attribute;
using DataGroup = ZData::DataParameter::DataGroup;

// Null until Initialize and again after Stop, so the two accessor functions below return null
// outside that span.
ZDataParameterManager* ZDataParameterManager::sInstance = nullptr;
// The first placeholder takes the sensor name and the second the formatted rate, in
// FormatSampleRates.
QString ZDataParameterManager::sSensorSampleRateFormat = QStringLiteral("%1: %2");
// Starts empty and is filled by SetRecordingModeName. Being static, it keeps its names through
// Reset and Stop; a mode without a name here is read back as its stored number.
QMap<int, QString> ZDataParameterManager::sRecordingModeNames;

namespace ZData {

IDataParameterControl* DataParameterControl()
{
    return ZDataParameterManager::Instance();
}

// Gives the same object as DataParameterControl, so both callers share tables, events and queued
// changes.
IDataParameterControl* RunParameterControl()
{
    return ZDataParameterManager::Instance();
}

} // namespace ZData

namespace {
using TimerDelegate = ZTwoArgDelegate<ZDataParameterManager, ZDataParameterManager, ZTimer&, ZTimerElapsedEventArgs&>;
}

// Sets up names, timer and id list but no tables; those come from Reset, which Initialize calls
// straight after construction.
ZDataParameterManager::ZDataParameterManager()
{
    mSystemParameterNames.insert(DataParameter::RunNumber, QStringLiteral("!Number!"));
    mSystemParameterNames.insert(DataParameter::RunName, QStringLiteral("!Name!"));
    mSystemParameterNames.insert(DataParameter::RecordingStartTime, QStringLiteral("!Recording Start!"));
    mSystemParameterNames.insert(DataParameter::RunStartTime, QStringLiteral("!Start Time!"));
    mSystemParameterNames.insert(DataParameter::RunStopTime, QStringLiteral("!Stop Time!"));
    mSystemParameterNames.insert(DataParameter::SampleRates, QStringLiteral("!Rates!"));
    mSystemParameterNames.insert(DataParameter::RecordingMode, QStringLiteral("!Mode!"));
    mSystemParameterNames.insert(DataParameter::TrialID, QStringLiteral("!TrialID!"));
    mSystemParameterNames.insert(DataParameter::RunComment, QStringLiteral("!RunComment!"));
    mSystemParameterNames.insert(DataParameter::TrialNumber, QStringLiteral("!Number!"));
    mSystemParameterNames.insert(DataParameter::TrialName, QStringLiteral("!Name!"));

    // Single shot, so each tick has to be asked for: the handler starts the timer again while
    // changes remain queued.
    mPendingEventTimer = new ZTimer(TimerRepeat::SingleShot);
    mPendingEventTimer->Elapsed.Subscribe(TimerDelegate(this, &ZDataParameterManager::OnPendingEventTimerElapsed));
    InitializeDataParameterIDList();
}

// Changes still queued at this point are freed without being raised.
ZDataParameterManager::~ZDataParameterManager()
{
    DeleteAllGroups();
    mSystemParameterNames.clear();
    // The delegate is built afresh from the same object and method as in the constructor, which is
    // what identifies the subscription to remove.
    mPendingEventTimer->Elapsed.Unsubscribe(TimerDelegate(this, &ZDataParameterManager::OnPendingEventTimerElapsed));
    delete mPendingEventTimer;
    qDeleteAll(mPendingValueChanges);
    mPendingValueChanges.clear();
}

// A second call leaves the existing instance and its data untouched.
void ZDataParameterManager::Initialize()
{
    if (sInstance)
        return;
    sInstance = new ZDataParameterManager;
    // Runs after sInstance is set, so code reached while the tables are built can already get the
    // instance through DataParameterControl.
    sInstance->Reset();
}

// Without an instance this does nothing, as deleting a null pointer has no effect. The pointer is
// cleared only after the destructor has finished.
void ZDataParameterManager::Stop()
{
    delete sInstance;
    sInstance = nullptr;
}

void ZDataParameterManager::Reset()
{
    // Has to come first: both Create methods return early when their table exists, so without this
    // the old rows and columns would survive the reset.
    DeleteAllGroups();
    CreateRunParameterGroup();
    CreateTrialParameterGroup();
    // Drops the ids that AddRunParameter and AddTrialParameter appended, leaving the built-in
    // order only.
    InitializeDataParameterIDList();
    // A new experiment starts without the previous one's trial membership.
    mTrialToRuns.clear();
}

void ZDataParameterManager::DeleteAllGroups()
{
    // Loops over the addresses of the members rather than their values, so that the assignment at
    // the end clears the member itself and the Create methods see an empty slot.
    for (ZParameterGroup** table : {&mRunParameters, &mTrialParameters}) {
        if (!*table)
            continue;
        (*table)->DeleteAllRows();
        (*table)->DeleteAllColumns();
        delete *table;
        *table = nullptr;
    }
}

// Builds the nine built-in run columns, unless the table already exists. Columns take their names
// from mSystemParameterNames at this moment, so names must be set before the Reset that should use
// them.
void ZDataParameterManager::CreateRunParameterGroup()
{
    if (mRunParameters)
        return;
    mRunParameters = new ZParameterGroup(DataGroup::Run, this);
    // The ids are held by reference, so each must name an object that outlives this table, as the
    // DataParameter constants do. The attributes are plain integers because an OR of flags has to
    // be cast back to the enum for AddColumn.
    const struct {
        const ExperimentUID& id;
        quint32 attributes;
    } columns[] = {
        {DataParameter::RunNumber, Attribute::ReadOnly | Attribute::Numeric},
        {DataParameter::RunName, 0},
        {DataParameter::RecordingStartTime, Attribute::ReadOnly},
        {DataParameter::RunStartTime, Attribute::ReadOnly},
        {DataParameter::RunStopTime, Attribute::ReadOnly},
        {DataParameter::SampleRates, Attribute::ReadOnly},
        {DataParameter::RecordingMode, Attribute::ReadOnly},
        {DataParameter::TrialID, Attribute::Hidden},
        {DataParameter::RunComment, 0},
    };
    for (const auto& column : columns)
        mRunParameters->AddColumn(column.id, mSystemParameterNames.value(column.id),
                                  static_cast<Attribute::Enum>(column.attributes), false, QVariant());
}

void ZDataParameterManager::CreateTrialParameterGroup()
{
    if (mTrialParameters)
        return;
    mTrialParameters = new ZParameterGroup(DataGroup::Trial, this);
    mTrialParameters->AddColumn(DataParameter::TrialNumber, mSystemParameterNames.value(DataParameter::TrialNumber),
                                Attribute::ReadOnly | Attribute::Numeric, false, QVariant());
    mTrialParameters->AddColumn(DataParameter::TrialName, mSystemParameterNames.value(DataParameter::TrialName),
                                Attribute::None, false, QVariant());
}

// Fixes the order in which GetDataParameterList reports parameters, which differs from the order
// the columns are created in. TrialID is left out, so that hidden column stays off the list
// although it exists in the run table.
void ZDataParameterManager::InitializeDataParameterIDList()
{
    mDataParameterIDs = {DataParameter::TrialNumber,   DataParameter::TrialName,
                         DataParameter::RunNumber,     DataParameter::RunName,
                         DataParameter::RunStartTime,  DataParameter::RunStopTime,
                         DataParameter::RecordingStartTime, DataParameter::SampleRates,
                         DataParameter::RecordingMode, DataParameter::RunComment};
    // Ten after this call; ids added later go behind these, so the first mSystemIDCount entries
    // are the built-in ones.
    mSystemIDCount = mDataParameterIDs.size();
}

// ---------------------------------------------------------------- names and attributes

void ZDataParameterManager::SetSystemParameterName(ExperimentUID id, const QString& name)
{
    // Ids outside the built-in set are ignored. Only the stored default changes here; a column
    // that already exists is renamed through SetDataParameterName.
    auto it = mSystemParameterNames.find(id);
    if (it != mSystemParameterNames.end())
        it.value() = name;
}

QString ZDataParameterManager::GetSystemParameterName(ExperimentUID id)
{
    return mSystemParameterNames.value(id);
}

// Renames the column in whichever table holds it, the trial table being asked first. A result of 6
// covers two cases, an unknown parameter and a name equal to the present one; neither raises an
// event.
int ZDataParameterManager::SetDataParameterName(ExperimentUID id, const QString& name)
{
    for (ZParameterGroup* table : {mTrialParameters, mRunParameters}) {
        if (!table || !table->HasColumn(id))
            continue;
        QString oldName;
        Attribute::Enum attributes = Attribute::None;
        table->GetColumnInfo(id, oldName, attributes);
        if (oldName == name)
            return 6;
        // The rename precedes the event, so a listener that asks for the parameter's name gets the
        // new one; the old one is available from the event arguments.
        table->SetColumnName(id, name);
        ZDataParameterNameChangedEventArgs args(table->GetDataGroup(), id, oldName, name);
        DataParameterNameChanged.Raise(*this, args);
        return 0;
    }
    return 6;
}

int ZDataParameterManager::GetDataParameterName(ExperimentUID id, QString& name) const
{
    DataGroup::Enum group = DataGroup::None;
    Attribute::Enum attributes = Attribute::None;
    return GetDataParameterInfo(id, group, name, attributes);
}

// Common lookup behind the name and attribute getters. On failure the group is set to None and 6
// is returned, so check the result before using the name or attributes.
int ZDataParameterManager::GetDataParameterInfo(ExperimentUID id, DataGroup::Enum& group, QString& name,
                                                Attribute::Enum& attributes) const
{
    for (ZParameterGroup* table : {mTrialParameters, mRunParameters}) {
        if (table && table->GetColumnInfo(id, name, attributes) == 0) {
            group = table->GetDataGroup();
            return 0;
        }
    }
    group = DataGroup::None;
    return 6;
}

int ZDataParameterManager::GetDataParameterAttributes(ExperimentUID id, Attribute::Enum& attributes) const
{
    QString name;
    DataGroup::Enum group = DataGroup::None;
    return GetDataParameterInfo(id, group, name, attributes);
}

// Lists the parameters of one group, or of both for None. After a fresh Reset, asking for Run
// gathers nine columns and returns eight ids, since TrialID is not in the ordering list.
int ZDataParameterManager::GetDataParameterList(DataGroup::Enum group, QList<ExperimentUID>& ids) const
{
    ids.clear();
    QList<ExperimentUID> gathered;
    if ((group == DataGroup::Run || group == DataGroup::None) && mRunParameters)
        mRunParameters->GetColumnIDs(gathered);
    if ((group == DataGroup::Trial || group == DataGroup::None) && mTrialParameters)
        mTrialParameters->GetColumnIDs(gathered);
    // Tests the gathered columns, not the final list: 5 means that the requested tables gave no
    // column at all.
    if (gathered.isEmpty())
        return 5;
    // Walks the ordering list and keeps what the tables hold, which gives the fixed order and also
    // skips ids whose column has since been deleted.
    for (const ExperimentUID& id : mDataParameterIDs) {
        if (gathered.contains(id))
            ids.append(id);
    }
    return 0;
}

int ZDataParameterManager::SetDataParameterAttribute(ExperimentUID id, Attribute::Enum bits)
{
    for (ZParameterGroup* table : {mTrialParameters, mRunParameters}) {
        QString name;
        Attribute::Enum attributes = Attribute::None;
        // The given bits are added to the present ones. With Numeric set, passing ReadOnly leaves
        // both set, and bits already there are unaffected.
        if (table && table->GetColumnInfo(id, name, attributes) == 0)
            return table->SetColumnAttributes(id, static_cast<Attribute::Enum>(attributes | bits));
    }
    return 6;
}

int ZDataParameterManager::ClearDataParameterAttribute(ExperimentUID id, Attribute::Enum bits)
{
    for (ZParameterGroup* table : {mTrialParameters, mRunParameters}) {
        QString name;
        Attribute::Enum attributes = Attribute::None;
        // Removes just the given bits: clearing ReadOnly from ReadOnly | Numeric leaves Numeric.
        // The cast makes the complement an unsigned operation on the full flag word.
        if (table && table->GetColumnInfo(id, name, attributes) == 0)
            return table->SetColumnAttributes(id, static_cast<Attribute::Enum>(attributes & ~quint32(bits)));
    }
    return 6;
}

bool ZDataParameterManager::IsDataParameterPresent(ExperimentUID id) const
{
    return (mRunParameters && mRunParameters->HasColumn(id)) || (mTrialParameters && mTrialParameters->HasColumn(id));
}

// ---------------------------------------------------------------- values

int ZDataParameterManager::GetDataParameterValue(ExperimentUID id, unsigned int groupNumber, QVariant& out) const
{
    // The number means a trial or a run depending on which table owns the parameter. An id found
    // in neither table goes on to the run path, whose result is returned.
    if (mTrialParameters && mTrialParameters->HasColumn(id))
        return GetTrialParameterValue(out, groupNumber, id);
    return GetRunParameterValue(out, groupNumber, id);
}

// Picks the table by parameter, translates the number to a row id through that table's number
// column, and writes without force, so read-only columns answer 4. Listeners are told before the
// call returns.
int ZDataParameterManager::SetDataParameterValue(unsigned int groupNumber, ExperimentUID id, QVariant& value)
{
    if (mTrialParameters && mTrialParameters->HasColumn(id))
        return _SetTrialParameterValue(mTrialParameters->PrimaryKeyFromAltKey(DataParameter::TrialNumber, groupNumber),
                                       id, value, false, false);
    if (mRunParameters && mRunParameters->HasColumn(id))
        return _SetRunParameterValue(mRunParameters->PrimaryKeyFromAltKey(DataParameter::RunNumber, groupNumber), id,
                                     value, false, false);
    return 6;
}

// Same path as SetDataParameterValue, but the change event is queued: the value is in the table on
// return, while listeners hear of it on a later timer tick.
int ZDataParameterManager::SetDataParameterValueWithDelay(unsigned int groupNumber, ExperimentUID id,
                                                          QVariant& value)
{
    if (mTrialParameters && mTrialParameters->HasColumn(id))
        return _SetTrialParameterValue(mTrialParameters->PrimaryKeyFromAltKey(DataParameter::TrialNumber, groupNumber),
                                       id, value, false, true);
    if (mRunParameters && mRunParameters->HasColumn(id))
        return _SetRunParameterValue(mRunParameters->PrimaryKeyFromAltKey(DataParameter::RunNumber, groupNumber), id,
                                     value, false, true);
    return 6;
}

// Bypasses the read-only check, which makes it the way to fill columns such as RunNumber. It takes
// a row id instead of a number because a row whose number has not been written yet cannot be found
// by number.
int ZDataParameterManager::ForceSetDataParameterValue(ExperimentUID row, ExperimentUID id, QVariant& value)
{
    if (mTrialParameters && mTrialParameters->HasColumn(id))
        return _SetTrialParameterValue(row, id, value, true, false);
    if (mRunParameters && mRunParameters->HasColumn(id))
        return _SetRunParameterValue(row, id, value, true, false);
    return 6;
}

// Hands a preset for the parameter, kept under the trial key, to the owning table. No run or trial
// row is involved, and RetrieveDataParameterValue reads it back with the same two ids.
int ZDataParameterManager::PresetDataParameterValue(ExperimentUID id, const ExperimentUID& trialKey, QVariant& value)
{
    for (ZParameterGroup* table : {mRunParameters, mTrialParameters}) {
        if (table && table->HasColumn(id))
            return table->PresetDataParameterValue(id, trialKey, value, false);
    }
    return 6;
}

int ZDataParameterManager::PresetDataParameterValueWithDelay(ExperimentUID id, const ExperimentUID& trialKey,
                                                             QVariant& value)
{
    for (ZParameterGroup* table : {mRunParameters, mTrialParameters}) {
        if (table && table->HasColumn(id))
            return table->PresetDataParameterValue(id, trialKey, value, true);
    }
    return 6;
}

int ZDataParameterManager::RetrieveDataParameterValue(ExperimentUID id, const ExperimentUID& trialKey,
                                                      QVariant& out) const
{
    // Uses the same table order as the preset setters, so a value is looked for in the table it
    // was stored in.
    for (ZParameterGroup* table : {mRunParameters, mTrialParameters}) {
        if (table && table->HasColumn(id))
            return table->RetrieveDataParameterValue(id, trialKey, out);
    }
    return 6;
}

int ZDataParameterManager::AddRunParameter(ExperimentUID id, QString name, Attribute::Enum attributes)
{
    if (!mRunParameters)
        return 1;
    // The id must be in this list or GetDataParameterList would skip the column, and it goes in
    // before AddColumn so that a listener told of the new column can already list it. The test
    // keeps the id single when a parameter is deleted and added again; it then keeps its old
    // position.
    if (!mDataParameterIDs.contains(id))
        mDataParameterIDs.append(id);
    return mRunParameters->AddColumn(id, name, attributes, false, QVariant());
}

int ZDataParameterManager::AddTrialParameter(ExperimentUID id, QString name, Attribute::Enum attributes)
{
    if (!mTrialParameters)
        return 1;
    // Run and trial parameters share this one list, so their added ids appear in the order they
    // were first registered.
    if (!mDataParameterIDs.contains(id))
        mDataParameterIDs.append(id);
    return mTrialParameters->AddColumn(id, name, attributes, false, QVariant());
}

int ZDataParameterManager::SetRunParameterValue(unsigned int runNumber, ExperimentUID id, QVariant& value)
{
    // The null id only stands in when there is no table, and then _SetRunParameterValue returns 1
    // before using it.
    const ExperimentUID row =
        mRunParameters ? mRunParameters->PrimaryKeyFromAltKey(DataParameter::RunNumber, runNumber) : ExperimentUID();
    return _SetRunParameterValue(row, id, value, false, false);
}

int ZDataParameterManager::SetTrialParameterValue(unsigned int trialNumber, ExperimentUID id, QVariant& value)
{
    const ExperimentUID row = mTrialParameters
                                  ? mTrialParameters->PrimaryKeyFromAltKey(DataParameter::TrialNumber, trialNumber)
                                  : ExperimentUID();
    return _SetTrialParameterValue(row, id, value, false, false);
}

// Reads a run cell in display form: sample rates become text and a recording mode becomes its
// name. Use _GetRunParameterValue for the stored value, which skips both conversions.
int ZDataParameterManager::GetRunParameterValue(QVariant& out, unsigned int runNumber, ExperimentUID id) const
{
    if (!mRunParameters)
        return 1;
    const ExperimentUID row = mRunParameters->PrimaryKeyFromAltKey(DataParameter::RunNumber, runNumber);
    const int result = mRunParameters->GetParameterValue(out, row, id);
    if (result != 0)
        return result;

    if (id == DataParameter::SampleRates) {
        out = FormatSampleRates(out);
    } else if (id == DataParameter::RecordingMode) {
        // A stored 2 turns into the name registered for mode 2. A value that is not a number, lies
        // outside 0 to 4 or has no registered name is passed on as stored, still with result 0.
        bool isNumber = false;
        const int mode = out.toInt(&isNumber);
        if (isNumber && mode >= 0 && mode <= 4 && sRecordingModeNames.contains(mode))
            out = sRecordingModeNames.value(mode);
    }
    return 0;
}

// Trial cells need no conversion, so the stored value is returned directly.
int ZDataParameterManager::GetTrialParameterValue(QVariant& out, unsigned int trialNumber, ExperimentUID id) const
{
    if (!mTrialParameters)
        return 1;
    const ExperimentUID row = mTrialParameters->PrimaryKeyFromAltKey(DataParameter::TrialNumber, trialNumber);
    return mTrialParameters->GetParameterValue(out, row, id);
}

// Every run cell write in this class ends here. Force skips the read-only test, and delay travels
// with the write to decide whether its event is raised at once or queued.
int ZDataParameterManager::_SetRunParameterValue(ExperimentUID row, ExperimentUID id, QVariant& value, bool force,
                                                 bool delay)
{
    if (!mRunParameters)
        return 1;
    if (!force && mRunParameters->IsColumnReadOnly(id))
        return 4;
    // Comes ahead of the write, while the table still holds the row's previous number.
    if (id == DataParameter::RunNumber)
        NoteRunNumberWrite(row, value);
    return mRunParameters->SetParameterValue(row, id, value, delay);
}

int ZDataParameterManager::_SetTrialParameterValue(ExperimentUID row, ExperimentUID id, QVariant& value, bool force,
                                                   bool delay)
{
    if (!mTrialParameters)
        return 1;
    if (!force && mTrialParameters->IsColumnReadOnly(id))
        return 4;
    const int result = mTrialParameters->SetParameterValue(row, id, value, delay);
    // A trial that has just received its number starts with an empty run list. After writing trial
    // number 3, key 3 exists with no runs; an entry already under that key is replaced. A failed
    // write leaves the map alone.
    if (result == 0 && id == DataParameter::TrialNumber)
        mTrialToRuns.insert(value.toUInt(), QVector<unsigned int>());
    return result;
}

// Addresses the row by id and returns the cell as stored, without the display conversions of
// GetRunParameterValue.
int ZDataParameterManager::_GetRunParameterValue(QVariant& out, ExperimentUID row, ExperimentUID id) const
{
    if (!mRunParameters)
        return 1;
    return mRunParameters->GetParameterValue(out, row, id);
}

int ZDataParameterManager::_GetTrialParameterValue(QVariant& out, ExperimentUID row, ExperimentUID id) const
{
    if (!mTrialParameters)
        return 1;
    return mTrialParameters->GetParameterValue(out, row, id);
}

QList<unsigned int> ZDataParameterManager::SimpleANDQuery(const QList<QueryParameter>& conditions) const
{
    if (!mRunParameters)
        return QList<unsigned int>();
    return mRunParameters->SimpleANDQuery(conditions);
}

void ZDataParameterManager::SetSensorSampleRateFormat(const QString& format)
{
    sSensorSampleRateFormat = format;
}

// Reading uses only modes 0 to 4, so a name given for another mode is stored but not shown.
void ZDataParameterManager::SetRecordingModeName(RecordingMode::Enum mode, const QString& name)
{
    sRecordingModeNames.insert(int(mode), name);
}

// ---------------------------------------------------------------- change events

void ZDataParameterManager::RaiseDataGroupParameterValueChangedEvent(ZDataParameterValueChangedEventArgs args,
                                                                      bool delay)
{
    // The arguments are copied to the heap because the event outlives this call. An interval of 0
    // lets the timer fire once control is back in the event loop, so listeners do not run inside
    // the caller's write. A later change without delay is raised ahead of those queued.
    if (delay) {
        mPendingValueChanges.append(new ZDataParameterValueChangedEventArgs(args));
        mPendingEventTimer->SetInterval(0);
        mPendingEventTimer->Start();
        return;
    }
    RaiseValueChangedNow(args);
}

// Delivers one change to the value listeners and, if the name column changed, to the name
// listeners too. Whatever is not in the Trial group is treated as a run.
void ZDataParameterManager::RaiseValueChangedNow(ZDataParameterValueChangedEventArgs& args)
{
    const bool trial = args.GetDataGroup() == DataGroup::Trial;
    ZParameterGroup* table = trial ? mTrialParameters : mRunParameters;
    auto& valueEvent = trial ? TrialParameterValueChanged : RunParameterValueChanged;
    auto& nameEvent = trial ? TrialNameChanged : RunNameChanged;
    const ExperimentUID& nameParameter = trial ? DataParameter::TrialName : DataParameter::RunName;
    const ExperimentUID& keyParameter = trial ? DataParameter::TrialNumber : DataParameter::RunNumber;

    const bool value = valueEvent.HasDelegates();
    const bool name = nameEvent.HasDelegates() && args.GetParameterID() == nameParameter;
    // A trial's number is looked up only for the value listeners; a run's for either.
    const bool wantsNumber = trial ? value : (value || name);
    // Fills in a missing run or trial number from the row's number cell. It is looked up at
    // delivery, so a queued change reports the number the row has then. Presets have no row and
    // keep 0, as does a row whose number cannot be read.
    if (args.GetGroupNumber() == 0 && args.GetRowID() != NullUniqueGroupID && wantsNumber && table) {
        QVariant number;
        if (table->GetParameterValue(number, args.GetRowID(), keyParameter) == 0)
            args.SetGroupNumber(number.toUInt());
    }
    // Value listeners come before name listeners, and both receive the same arguments object.
    if (value)
        valueEvent.Raise(*this, args);
    if (name)
        nameEvent.Raise(*this, args);
}

// Delivers the oldest queued change and, if more are waiting, starts the timer for the next one.
// Three queued changes therefore take three ticks, with the event loop free to run between them.
void ZDataParameterManager::OnPendingEventTimerElapsed(ZTimer& /*timer*/, ZTimerElapsedEventArgs& /*args*/)
{
    if (mPendingValueChanges.isEmpty())
        return;
    // Taken off the queue before it is raised, so a listener that queues another change only
    // appends behind it and this method remains the owner that frees it.
    ZDataParameterValueChangedEventArgs* args = mPendingValueChanges.takeFirst();
    RaiseValueChangedNow(*args);
    delete args;
    // Checked after the raise, so changes queued by the listeners themselves are counted as well.
    if (!mPendingValueChanges.isEmpty()) {
        mPendingEventTimer->SetInterval(0);
        mPendingEventTimer->Start();
    }
}

void ZDataParameterManager::RaiseDataGroupParameterAddedEvent(ZDataGroupParameterEventArgs args)
{
    auto& event = args.GetDataGroup() == DataGroup::Trial ? TrialParameterAdded : RunParameterAdded;
    if (event.HasDelegates())
        event.Raise(*this, args);
}

// ---------------------------------------------------------------- parameters and rows

int ZDataParameterManager::DeleteDataParameter(ExperimentUID id, bool keepForRecovery)
{
    for (ZParameterGroup* table : {mRunParameters, mTrialParameters}) {
        if (!table || !table->HasColumn(id))
            continue;
        // The column goes before the event, so listeners are told once the table has dropped it. A
        // refused delete returns 6 and raises nothing.
        if (!table->DeleteColumn(id, keepForRecovery))
            return 6;
        ZDataGroupParameterEventArgs args(table->GetDataGroup(), id);
        DataParameterDeleted.Raise(*this, args);
        DumpAllParameterSets();
        return 0;
    }
    return 6;
}

int ZDataParameterManager::RecoverDataParameter(ExperimentUID id)
{
    for (ZParameterGroup* table : {mRunParameters, mTrialParameters}) {
        // Only columns deleted with keepForRecovery can be found here; the search looks at the
        // deleted columns, not the live ones.
        if (!table || !table->HasDeletedColumn(id))
            continue;
        if (!table->RecoverDeletedColumn(id))
            return 6;
        ZDataGroupParameterEventArgs args(table->GetDataGroup(), id);
        DataParameterRecovered.Raise(*this, args);
        DumpAllParameterSets();
        return 0;
    }
    return 6;
}

// The new row has no number yet. Until RunNumber is written with ForceSetDataParameterValue, the
// methods that take a run number cannot reach it.
void ZDataParameterManager::CreateRunParameterSet(ExperimentUID row)
{
    if (mRunParameters)
        mRunParameters->AddRow(row);
}

void ZDataParameterManager::CreateTrialParameterSet(ExperimentUID row)
{
    if (mTrialParameters)
        mTrialParameters->AddRow(row);
}

// Removes a run row while still letting listeners read its cells through the accessor. The order
// matters: number and accessor are fetched first, then the row is taken out, the trial map
// rebuilt, the event raised, and the accessor deleted last.
void ZDataParameterManager::DeleteRunParameterSet(ExperimentUID row, bool keepForRecovery)
{
    if (!mRunParameters)
        return;
    const unsigned int number = GetCorrespondingRunNumber(row);
    // The accessor is over the row DeleteRow takes out: the live one if there is
    // one (a kept row may share its id), else the kept one being purged.
    const ZParameterGroup::RowState state = mRunParameters->ContainsRow(row) ? ZParameterGroup::RowState::Live
                                                                             : ZParameterGroup::RowState::Deleted;
    ZDataParameterRowAccessor* accessor = mRunParameters->GetDataParameterRowAccessor(row, state);
    // With no accessor there is no row to show, so no event is raised, but the trial map is still
    // brought up to date.
    if (!accessor) {
        mRunParameters->DeleteRow(row, keepForRecovery, true);
        ReconstructTrialNumberToRunNumberMap();
        return;
    }
    ZDataParameterRowChangedEventArgs args(DataGroup::Run, row, number, accessor);
    mRunParameters->DeleteRow(row, keepForRecovery, false);
    // A row that is not kept has to outlive DeleteRow for the listeners' sake, so its release is
    // tied to the accessor's destruction. A kept row stays with the table and must not be freed
    // here.
    if (!keepForRecovery)
        accessor->SetDeleteRowOnDestroy(true);
    // Rebuilt before the event, so listeners that ask for a trial's runs no longer find the
    // deleted one.
    ReconstructTrialNumberToRunNumberMap();
    RunParameterSetDeleted.Raise(*this, args);
    delete accessor;
}

void ZDataParameterManager::RecoverRunParameterSet(ExperimentUID row)
{
    if (!mRunParameters)
        return;
    // Fetched before the recovery because it looks among the deleted rows. Listeners should test
    // the accessor for null, since it is passed on unchecked.
    ZDataParameterRowAccessor* accessor =
            mRunParameters->GetDataParameterRowAccessor(row, ZParameterGroup::RowState::Deleted);
    ZDataParameterRowChangedEventArgs args(DataGroup::Run, row, GetCorrespondingRunNumber(row), accessor);
    mRunParameters->RecoverDeletedRow(row);
    // Read again once the row is live; this later number is the one listeners receive.
    args.SetGroupNumber(GetCorrespondingRunNumber(row));
    ReconstructTrialNumberToRunNumberMap();
    RunParameterSetRecovered.Raise(*this, args);
    delete accessor;
}

// Trial events carry number 0 and no accessor, so listeners have to identify the trial by its row
// id.
void ZDataParameterManager::DeleteTrialParameterSet(ExperimentUID row, bool keepForRecovery)
{
    if (!mTrialParameters)
        return;
    mTrialParameters->DeleteRow(row, keepForRecovery, true);
    ZDataParameterRowChangedEventArgs args(DataGroup::Trial, row, 0, nullptr);
    TrialParameterSetDeleted.Raise(*this, args);
}

void ZDataParameterManager::RecoverTrialParameterSet(ExperimentUID row)
{
    if (!mTrialParameters)
        return;
    mTrialParameters->RecoverDeletedRow(row);
    // The recovered trial must be back in the map before listeners are told, since they may ask
    // for its runs.
    ReconstructTrialNumberToRunNumberMap();
    ZDataParameterRowChangedEventArgs args(DataGroup::Trial, row, 0, nullptr);
    TrialParameterSetRecovered.Raise(*this, args);
}

// ---------------------------------------------------------------- numeric tests

bool ZDataParameterManager::DetermineIfDataParameterIsNumeric(ExperimentUID id, unsigned int& badNumber) const
{
    ExperimentUID badRow;
    ExperimentUID badPresetKey;
    if (mTrialParameters && mTrialParameters->HasColumn(id)) {
        if (mTrialParameters->DetermineIfDataParameterIsNumeric(id, badRow, badPresetKey))
            return true;
        // A null row means the offending value is a preset, reported as trial number 0; otherwise
        // the number of the trial with the bad cell is given.
        badNumber = badRow.isNull() ? 0 : GetCorrespondingTrialNumber(badRow);
        return false;
    }
    if (!mRunParameters || !mRunParameters->HasColumn(id))
        return true;
    if (mRunParameters->DetermineIfDataParameterIsNumeric(id, badRow, badPresetKey))
        return true;
    // Here a bad preset is reported as 0xFFFFFFFF, unlike the 0 used for trials, so callers must
    // know which table the parameter belongs to before reading badNumber.
    badNumber = badRow.isNull() ? 0xFFFFFFFFu : GetCorrespondingRunNumber(badRow);
    return false;
}

// Gives 0 for an unknown parameter, the same as for one whose values need no decimals.
int ZDataParameterManager::DetermineMaximumPrecisionOfDataParameter(ExperimentUID id) const
{
    if (mTrialParameters && mTrialParameters->HasColumn(id))
        return mTrialParameters->DetermineMaximumPrecisionOfDataParameter(id);
    if (mRunParameters && mRunParameters->HasColumn(id))
        return mRunParameters->DetermineMaximumPrecisionOfDataParameter(id);
    return 0;
}

// ---------------------------------------------------------------- debug dumps

void ZDataParameterManager::DumpParameterSet(unsigned int runNumber)
{
    if (mRunParameters)
        mRunParameters->DumpParameterSet(DataParameter::RunNumber, runNumber);
}

// Rows are visited through their number columns. It is called after each parameter deletion or
// recovery and only writes to the debug output.
void ZDataParameterManager::DumpAllParameterSets()
{
    qDebug().noquote() << QStringLiteral("--------- DUMPING RUN PARAMETERS --------");
    if (mRunParameters) {
        for (unsigned int run : mRunParameters->GetListOfAlternateKeyValues(DataParameter::RunNumber))
            mRunParameters->DumpParameterSet(DataParameter::RunNumber, run);
    }
    if (mTrialParameters) {
        qDebug().noquote() << QStringLiteral("--------- DUMPING TRIAL PARAMETERS --------");
        for (unsigned int trial : mTrialParameters->GetListOfAlternateKeyValues(DataParameter::TrialNumber))
            mTrialParameters->DumpParameterSet(DataParameter::TrialNumber, trial);
    }
    qDebug().noquote() << QStringLiteral("--------- DUMPING PARAMETERS COMPLETE --------");
}

// "Name: rate" per sensor the hardware still knows, separated by ";".
QString ZDataParameterManager::FormatSampleRates(const QVariant& stored) const
{
    QString text;
    // Maps a sensor id, as text, to its sampling interval in seconds. A stored value that is not a
    // map converts to an empty one, which gives an empty text.
    const QVariantMap rates = stored.toMap();
    Zelka::IZelka* hardware = Zelka::Hardware();
    for (auto it = rates.constBegin(); it != rates.constEnd(); ++it) {
        if (!hardware)
            continue;
        // Looked up on each read, so the text follows the current sensor names, and sensors no
        // longer present are left out.
        const Zelka::ISensor* sensor = hardware->GetSensor(ExperimentUID(it.key()));
        if (!sensor)
            continue;
        const SamplingRate rate(ZPhysicalQuantity(it.value().toDouble(), UnitType::Seconds));
        // Both values go in with one arg call, so a sensor name that itself contains "%2" is not
        // taken for a placeholder. The rate is shown with two fixed decimals.
        QString item = sSensorSampleRateFormat.arg(sensor->GetName(), rate.FormatSamplingRate(FixedDecimals, 2));
        if (std::next(it) != rates.constEnd())
            item += QLatin1Char(';');
        text += item;
    }
    return text;
}

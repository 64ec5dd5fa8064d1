// Run and trial numbers of ZDataParameterManager: translation between numbers
// and ids, the trial-to-runs map, moving runs between trials, and carrying the
// user's values over to new runs and trials.

#include "Parameters/ZDataParameterManager.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Parameters/ZParameterGroup.h"

using namespace ZData;
using Attribute = ZData::DataParameter::Attribute;

namespace {
// Run numbers above this are never entered in the trial-to-runs map by a rebuild.
constexpr unsigned int kLastMappedRunNumber = 0xFFFFFFFDu;
}

ExperimentUID ZDataParameterManager::GetUniqueRunGroupID(unsigned int runNumber) const
{
    if (!mRunParameters)
        return NullUniqueGroupID;
    return mRunParameters->PrimaryKeyFromAltKey(DataParameter::RunNumber, runNumber);
}

// A result of 0 stands for no number: the table is missing, the row is unknown, or its number cell
// is still empty, since an empty variant converts to 0.
unsigned int ZDataParameterManager::GetCorrespondingRunNumber(ExperimentUID run) const
{
    if (!mRunParameters)
        return 0;
    QVariant number;
    if (mRunParameters->GetParameterValue(number, run, DataParameter::RunNumber) != 0)
        return 0;
    return number.toUInt();
}

unsigned int ZDataParameterManager::GetNumberOfParameterSets() const
{
    return mRunParameters ? unsigned(mRunParameters->GetRowCount()) : 0;
}

bool ZDataParameterManager::RunParameterSetExists(unsigned int runNumber) const
{
    return mRunParameters && mRunParameters->GetRowByAltKey(DataParameter::RunNumber, runNumber);
}

bool ZDataParameterManager::RunParameterSetExists(ExperimentUID run) const
{
    return mRunParameters && mRunParameters->ContainsRow(run);
}

QVector<unsigned int> ZDataParameterManager::GetListOfRunParameterIDs() const
{
    if (!mRunParameters)
        return QVector<unsigned int>();
    return mRunParameters->GetListOfAlternateKeyValues(DataParameter::RunNumber).toVector();
}

ExperimentUID ZDataParameterManager::GetTrialID(unsigned int trialNumber) const
{
    if (!mTrialParameters)
        return NullUniqueGroupID;
    return mTrialParameters->PrimaryKeyFromAltKey(DataParameter::TrialNumber, trialNumber);
}

unsigned int ZDataParameterManager::GetCorrespondingTrialNumber(ExperimentUID trial) const
{
    if (!mTrialParameters)
        return 0;
    QVariant number;
    if (mTrialParameters->GetParameterValue(number, trial, DataParameter::TrialNumber) != 0)
        return 0;
    return number.toUInt();
}

unsigned int ZDataParameterManager::GetMaxAvailableTrialNumber() const
{
    if (!mTrialParameters)
        return 0;
    // The numbers come from the keys of a sorted map, so the last one is the highest. With trials
    // 1, 2 and 5 this gives 5 and the next available number is 6; the gap at 3 and 4 is not
    // reused. An empty table gives 0, so numbering starts at 1.
    const QList<unsigned int> numbers = mTrialParameters->GetListOfAlternateKeyValues(DataParameter::TrialNumber);
    return numbers.isEmpty() ? 0 : numbers.last();
}

unsigned int ZDataParameterManager::GetNextAvailableTrialNumber() const
{
    return GetMaxAvailableTrialNumber() + 1;
}

QVector<unsigned int> ZDataParameterManager::GetListOfTrialNumbers() const
{
    if (!mTrialParameters)
        return QVector<unsigned int>();
    return mTrialParameters->GetListOfAlternateKeyValues(DataParameter::TrialNumber).toVector();
}

unsigned int ZDataParameterManager::GetCorrespondingTrialNumberForRunNumber(unsigned int runNumber) const
{
    // Searches the lists in ascending trial order, so a run listed under two trials is reported
    // under the lower one. A run in no list gives 0.
    for (auto it = mTrialToRuns.constBegin(); it != mTrialToRuns.constEnd(); ++it) {
        if (it.value().contains(runNumber))
            return it.key();
    }
    return 0;
}

QVector<unsigned int> ZDataParameterManager::GetCorrespondingRunNumbersForTrialNumber(unsigned int trialNumber) const
{
    // value() hands back an empty list for an unknown trial without adding an entry to the map,
    // which operator[] would do.
    return mTrialToRuns.value(trialNumber);
}

unsigned int ZDataParameterManager::GetCorrespondingRunCountForTrialNumber(unsigned int trialNumber) const
{
    return unsigned(mTrialToRuns.value(trialNumber).size());
}

// Adds the run at the end of its trial's list, so the list follows the order of the writes, and
// GetPreviousRunNumber relies on the newest run being last. The run table must exist, because it
// is used here without a check.
void ZDataParameterManager::NoteRunNumberWrite(const ExperimentUID& row, const QVariant& number)
{
    // Trial 1 is the fallback when the trial ID cannot be read or belongs to no numbered trial. A
    // trial ID that parses to null keeps the run out of the map altogether.
    unsigned int trial = 1;
    QVariant trialId;
    if (mRunParameters->GetParameterValue(trialId, row, DataParameter::TrialID) == 0) {
        const ExperimentUID id(trialId.toString());
        if (id.isNull())
            return;
        const unsigned int known = GetCorrespondingTrialNumber(id);
        if (known != 0)
            trial = known;
    }
    mTrialToRuns[trial].append(number.toUInt());
}

// Rebuilds the map from the two tables. Trials without runs keep an empty list, and runs enter in
// ascending order because the run numbers come sorted. Unlike NoteRunNumberWrite there is no
// fallback to trial 1: a run whose trial has no number is left out.
void ZDataParameterManager::ReconstructTrialNumberToRunNumberMap()
{
    const QVector<unsigned int> runs = GetListOfRunParameterIDs();
    const QVector<unsigned int> trials = GetListOfTrialNumbers();
    mTrialToRuns.clear();
    for (unsigned int trial : trials)
        mTrialToRuns.insert(trial, QVector<unsigned int>());
    for (unsigned int run : runs) {
        if (run > kLastMappedRunNumber)
            continue;
        QVariant trialId;
        if (GetRunParameterValue(trialId, run, DataParameter::TrialID) != 0)
            continue;
        const unsigned int trial = GetCorrespondingTrialNumber(ExperimentUID(trialId.toString()));
        if (trial != 0)
            mTrialToRuns[trial].append(run);
    }
}

// Returns 6 for an unknown trial, 3 when the run is already in that trial, 5 for an unknown run,
// and otherwise the result of the write. previousTrialNumber stays untouched on 6 but is set in
// the other cases, to 0 if the run is in no list.
int ZDataParameterManager::ReassignRunToTrial(unsigned int runNumber, unsigned int trialNumber,
                                              unsigned int& previousTrialNumber)
{
    const ExperimentUID trial = GetTrialID(trialNumber);
    if (trial == NullUniqueGroupID)
        return 6;
    previousTrialNumber = GetCorrespondingTrialNumberForRunNumber(runNumber);
    if (previousTrialNumber == trialNumber)
        return 3;
    const ExperimentUID run = GetUniqueRunGroupID(runNumber);
    if (run == NullSetID)
        return 5;
    // The trial ID is stored as text in braces, and the map code parses it back from text. The
    // write is forced, so a read-only trial column does not stop it.
    QVariant text(trial.toString(QUuid::WithBraces));
    const int result = _SetRunParameterValue(run, DataParameter::TrialID, text, true, false);
    // The map still lists the run under its old trial at this point; the rebuild moves it.
    if (result == 0)
        ReconstructTrialNumberToRunNumberMap();
    return result;
}

// Returns true only when the number was taken from the trial's own list; otherwise
// previousRunNumber is just runNumber - 1. With runs 3, 5 and 8 in the trial, asking for 8 gives
// 5, and asking for 9, not yet entered, gives 8. With 8 as the sole run, asking for 8 gives 7 and
// false.
bool ZDataParameterManager::GetPreviousRunNumber(unsigned int runNumber, ExperimentUID trial,
                                                 unsigned int& previousRunNumber)
{
    if (runNumber == 1) {
        previousRunNumber = 0;
        return false;
    }
    const QVector<unsigned int> runs = mTrialToRuns.value(GetCorrespondingTrialNumber(trial));
    if (runs.isEmpty()) {
        previousRunNumber = runNumber - 1;
        return false;
    }
    previousRunNumber = runs.last();
    if (previousRunNumber != runNumber)
        return true;
    if (runs.size() < 2) {
        previousRunNumber = runNumber - 1;
        return false;
    }
    previousRunNumber = runs.at(runs.size() - 2);
    return true;
}

void ZDataParameterManager::AssignUserRunParameterValues(unsigned int runNumber, unsigned int /*previousRunNumber*/,
                                                         ExperimentUID trial)
{
    if (!mRunParameters)
        return;
    // Only the first run of a trial takes over the presets. The count must be exactly 1, so the
    // run has to be in the map before this call; with 0 or 2 runs nothing is assigned.
    if (GetCorrespondingRunCountForTrialNumber(GetCorrespondingTrialNumber(trial)) != 1)
        return;
    const ExperimentUID row = GetUniqueRunGroupID(runNumber);
    if (row.isNull() || !mRunParameters->ContainsRow(row))
        return;
    QList<ExperimentUID> userColumns;
    if (!mRunParameters->GetUserColumnIDs(userColumns))
        return;
    for (const ExperimentUID& column : qAsConst(userColumns)) {
        QVariant preset;
        // A column without a preset for this trial keeps the cell it has. The presets themselves
        // stay in the column definition.
        if (mRunParameters->RetrieveDataParameterValue(column, trial, preset) == 0)
            mRunParameters->SetParameterValue(row, column, preset, false);
    }
}

void ZDataParameterManager::CopyUserRunParameterValues(unsigned int toRunNumber, unsigned int fromRunNumber)
{
    if (!mRunParameters)
        return;
    _CopyUserDataParameterValues(mRunParameters, GetUniqueRunGroupID(toRunNumber), GetUniqueRunGroupID(fromRunNumber));
}

void ZDataParameterManager::CopyUserTrialParameterValues(unsigned int toTrialNumber, unsigned int fromTrialNumber)
{
    if (!mTrialParameters)
        return;
    _CopyUserDataParameterValues(mTrialParameters, GetTrialID(toTrialNumber), GetTrialID(fromTrialNumber));
}

// Copies the user columns from one row to another within the same table. Read-only columns are
// skipped here because SetParameterValue on the table does not check that bit itself.
void ZDataParameterManager::_CopyUserDataParameterValues(ZParameterGroup* table, ExperimentUID toRow,
                                                         ExperimentUID fromRow)
{
    if (toRow.isNull() || fromRow.isNull() || !table)
        return;
    QList<ExperimentUID> userColumns;
    if (!table->GetUserColumnIDs(userColumns))
        return;
    for (const ExperimentUID& column : qAsConst(userColumns)) {
        Attribute::Enum attributes = Attribute::None;
        if (GetDataParameterAttributes(column, attributes) != 0 || (attributes & Attribute::ReadOnly))
            continue;
        QVariant value;
        // An empty source cell also reads successfully, so it is copied and clears the target
        // cell.
        if (table->GetParameterValue(value, fromRow, column) != 0)
            continue;
        table->SetParameterValue(toRow, column, value, false);
    }
}

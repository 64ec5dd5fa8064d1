/*
 * Checks the parameter manager in memory: the order and attributes of its columns, the answer
 * codes of its calls, the events it raises, how stored values turn into display text, and how
 * runs, trials and parameters are deleted and recovered. A typical test adds parameters, trials
 * and runs through the fixture, subscribes a recorder, makes one change and inspects both the
 * manager and the recorded events. Tests that stop the singleton fetch its pointer again or set it
 * to null. State that outlives an instance, such as the recording mode names, is put back by the
 * test that changed it.
 */
#include "FakeHardware.h"
#include "FormatterDefaults.h"
#include "ParameterManagerFixture.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QStringList>

#include "Quantities/SamplingRate.h"

using namespace ZData;
using Attribute = ZData::DataParameter::Attribute;
using DataGroup = ZData::DataParameter::DataGroup;

namespace {

// kUser2 sorts after kUser but is added first in the order test. kUnknown is not added by any
// test, so calls with it take the path for a missing parameter.
const ExperimentUID kUser(QStringLiteral("{10000000-0000-0000-0000-000000000001}"));
const ExperimentUID kUser2(QStringLiteral("{10000000-0000-0000-0000-000000000002}"));
const ExperimentUID kTrialUser(QStringLiteral("{10000000-0000-0000-0000-000000000003}"));
const ExperimentUID kUnknown(QStringLiteral("{10000000-0000-0000-0000-000000000009}"));

// Global because a Qt message handler is a plain function without a context pointer. It must be
// cleared before each capture.
QStringList gMessages;
void CaptureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    gMessages.append(message);
}

TEST_F(ParameterManagerTest, AccessorsReachTheSingletonUntilItStops)
{
    // Both accessors lead to the one instance.
    EXPECT_EQ(DataParameterControl(), mManager);
    EXPECT_EQ(RunParameterControl(), mManager);
    ZDataParameterManager::Initialize(); // a second start keeps the instance
    EXPECT_EQ(ZDataParameterManager::Instance(), mManager);
    ZDataParameterManager::Stop();
    EXPECT_EQ(DataParameterControl(), nullptr);
    ZDataParameterManager::Start();
    // The pointer from before the stop is stale, so it must be fetched again before it is used.
    mManager = ZDataParameterManager::Instance();
    EXPECT_NE(mManager, nullptr);
}

TEST_F(ParameterManagerTest, ParameterListFollowsThePresentationOrder)
{
    QList<ExperimentUID> ids;
    ASSERT_EQ(mManager->GetDataParameterList(DataGroup::None, ids), 0);
    // The two trial parameters come first and the eight run parameters after them, which the mid
    // calls below rely on. TrialID is a run column too but is not listed.
    const QList<ExperimentUID> all{DataParameter::TrialNumber,   DataParameter::TrialName,
                                   DataParameter::RunNumber,     DataParameter::RunName,
                                   DataParameter::RunStartTime,  DataParameter::RunStopTime,
                                   DataParameter::RecordingStartTime, DataParameter::SampleRates,
                                   DataParameter::RecordingMode, DataParameter::RunComment};
    EXPECT_EQ(ids, all);
    ASSERT_EQ(mManager->GetDataParameterList(DataGroup::Trial, ids), 0);
    EXPECT_EQ(ids, all.mid(0, 2));
    ASSERT_EQ(mManager->GetDataParameterList(DataGroup::Run, ids), 0);
    EXPECT_EQ(ids, all.mid(2));
    // A group other than None, Run and Trial answers 5, and the list that still held the run ids
    // comes back empty.
    EXPECT_EQ(mManager->GetDataParameterList(DataGroup::UserEnteredData, ids), 5);
    EXPECT_TRUE(ids.isEmpty());

    // The user's parameters follow in the order they were added.
    ASSERT_EQ(mManager->AddRunParameter(kUser2, QStringLiteral("B"), Attribute::UserParameter), 0);
    ASSERT_EQ(mManager->AddTrialParameter(kTrialUser, QStringLiteral("T"), Attribute::UserParameter), 0);
    ASSERT_EQ(mManager->AddRunParameter(kUser, QStringLiteral("A"), Attribute::UserParameter), 0);
    // Adding the same id twice answers 3 and, as the list below shows, makes no second entry.
    EXPECT_EQ(mManager->AddRunParameter(kUser, QStringLiteral("A"), Attribute::UserParameter), 3);
    ASSERT_EQ(mManager->GetDataParameterList(DataGroup::None, ids), 0);
    EXPECT_EQ(ids.mid(10), (QList<ExperimentUID>{kUser2, kTrialUser, kUser}));
    ASSERT_EQ(mManager->GetDataParameterList(DataGroup::Run, ids), 0);
    // Eight run parameters belong to the system, so the user's start at index 8 here; kTrialUser
    // is filtered out without disturbing the others.
    EXPECT_EQ(ids.mid(8), (QList<ExperimentUID>{kUser2, kUser}));
}

TEST_F(ParameterManagerTest, ResetRecreatesTheSystemColumnsInOrder)
{
    ParameterEventRecorder recorder;
    recorder.ListenToParameters(*mManager);
    mManager->AddRunParameter(kUser, QStringLiteral("A"), Attribute::UserParameter);
    // Drops the event for kUser, so that just the events of the reset are left.
    recorder.mGroups.clear();
    mManager->Reset();

    QList<ExperimentUID> run, trial;
    // Splitting by event keeps the order within each table but not the order between the two
    // tables.
    for (const auto& g : recorder.mGroups)
        (g.event == QStringLiteral("RunAdded") ? run : trial).append(g.args.GetParameterID());
    // The order of creation is not the order of presentation: the recording start comes before the
    // start time here, and TrialID is included.
    EXPECT_EQ(run, (QList<ExperimentUID>{DataParameter::RunNumber, DataParameter::RunName,
                                         DataParameter::RecordingStartTime, DataParameter::RunStartTime,
                                         DataParameter::RunStopTime, DataParameter::SampleRates,
                                         DataParameter::RecordingMode, DataParameter::TrialID,
                                         DataParameter::RunComment}));
    EXPECT_EQ(trial, (QList<ExperimentUID>{DataParameter::TrialNumber, DataParameter::TrialName}));
    EXPECT_FALSE(mManager->IsDataParameterPresent(kUser));
    // Nine run and two trial columns make eleven, but TrialID is left out of the list, so it holds
    // ten.
    EXPECT_EQ(mManager->GetDataParameterIDList().size(), 10);

    // Names between exclamation marks are what a system column gets when no name has been set for
    // it.
    const struct {
        const ExperimentUID& id;
        DataGroup::Enum group;
        const char* name;
        quint32 attributes;
    } columns[] = {
        {DataParameter::RunNumber, DataGroup::Run, "!Number!", 0x500},
        {DataParameter::RunName, DataGroup::Run, "!Name!", 0},
        {DataParameter::RecordingStartTime, DataGroup::Run, "!Recording Start!", 0x100},
        {DataParameter::RunStartTime, DataGroup::Run, "!Start Time!", 0x100},
        {DataParameter::RunStopTime, DataGroup::Run, "!Stop Time!", 0x100},
        {DataParameter::SampleRates, DataGroup::Run, "!Rates!", 0x100},
        {DataParameter::RecordingMode, DataGroup::Run, "!Mode!", 0x100},
        {DataParameter::TrialID, DataGroup::Run, "!TrialID!", 0x200},
        {DataParameter::RunComment, DataGroup::Run, "!RunComment!", 0},
        {DataParameter::TrialNumber, DataGroup::Trial, "!Number!", 0x500},
        {DataParameter::TrialName, DataGroup::Trial, "!Name!", 0},
    };
    for (const auto& c : columns) {
        // These start with values that differ from most expected ones, so a call that wrote
        // nothing would show.
        DataGroup::Enum group = DataGroup::None;
        QString name;
        Attribute::Enum attributes = Attribute::None;
        ASSERT_EQ(mManager->GetDataParameterInfo(c.id, group, name, attributes), 0) << c.name;
        EXPECT_EQ(group, c.group) << c.name;
        EXPECT_EQ(name, QString::fromLatin1(c.name));
        EXPECT_EQ(quint32(attributes), c.attributes) << c.name;
    }
}

TEST_F(ParameterManagerTest, SystemNamesApplyToColumnsMadeLater)
{
    mManager->SetSystemParameterName(DataParameter::RunName, QStringLiteral("Name"));
    // An id that is not a system parameter is ignored, and asking for its name gives an empty
    // text.
    mManager->SetSystemParameterName(kUnknown, QStringLiteral("ignored"));
    EXPECT_EQ(mManager->GetSystemParameterName(DataParameter::RunName), QStringLiteral("Name"));
    EXPECT_EQ(mManager->GetSystemParameterName(kUnknown), QString());
    QString name;
    mManager->GetDataParameterName(DataParameter::RunName, name);
    // The existing column keeps the name it was made with; only the reset, which makes the columns
    // again, picks up the new one.
    EXPECT_EQ(name, QStringLiteral("!Name!"));
    mManager->Reset();
    mManager->GetDataParameterName(DataParameter::RunName, name);
    EXPECT_EQ(name, QStringLiteral("Name"));
}

TEST_F(ParameterManagerTest, UnknownParametersAnswerTheirCodes)
{
    // Starts as Run so that the check below shows it being set to None on failure.
    DataGroup::Enum group = DataGroup::Run;
    QString name;
    Attribute::Enum attributes = Attribute::None;
    EXPECT_EQ(mManager->GetDataParameterInfo(kUnknown, group, name, attributes), 6);
    EXPECT_EQ(group, DataGroup::None);
    EXPECT_EQ(mManager->GetDataParameterName(kUnknown, name), 6);
    EXPECT_EQ(mManager->GetDataParameterAttributes(kUnknown, attributes), 6);
    const ExperimentUID run = AddRun(1, ExperimentUID());
    QVariant value(1);
    // The same unknown parameter answers 4 here but 6 in SetDataParameterValue, so callers cannot
    // treat the codes of the two calls alike.
    EXPECT_EQ(mManager->_SetRunParameterValue(run, kUnknown, value, false, false), 4);
    EXPECT_EQ(mManager->SetDataParameterValue(1, kUnknown, value), 6);
    EXPECT_EQ(mManager->SetDataParameterValue(1, DataParameter::RunNumber, value), 4);
    // The start time is refused with 4 although the column exists; the persistence tests write it
    // through _SetRunParameterValue instead.
    EXPECT_EQ(mManager->SetRunParameterValue(1, DataParameter::RunStartTime, value), 4);
    // 5 means that the row is missing: there is no run 9.
    EXPECT_EQ(mManager->SetRunParameterValue(9, DataParameter::RunName, value), 5);
    EXPECT_EQ(mManager->ForceSetDataParameterValue(run, kUnknown, value), 6);
    EXPECT_EQ(mManager->PresetDataParameterValue(kUnknown, ExperimentUID(), value), 6);
    EXPECT_EQ(mManager->RetrieveDataParameterValue(kUnknown, ExperimentUID(), value), 6);
    // 10 tells a known parameter without a preset from an unknown one, which answers 6.
    EXPECT_EQ(mManager->RetrieveDataParameterValue(DataParameter::RunName, ExperimentUID(), value), 10);
    EXPECT_EQ(mManager->SetDataParameterAttribute(kUnknown, Attribute::Numeric), 6);
    EXPECT_EQ(mManager->ClearDataParameterAttribute(kUnknown, Attribute::Numeric), 6);
    EXPECT_EQ(mManager->DeleteDataParameter(kUnknown, true), 6);
    EXPECT_EQ(mManager->RecoverDataParameter(kUnknown), 6);
    EXPECT_EQ(mManager->GetRunParameterValue(value, 9, DataParameter::RunName), 5);
    EXPECT_EQ(mManager->GetRunParameterValue(value, 1, kUnknown), 6);
    EXPECT_EQ(mManager->GetTrialParameterValue(value, 9, DataParameter::TrialName), 5);
}

TEST_F(ParameterManagerTest, RenamingRaisesTheNameEventUnlessTheNameIsTheSame)
{
    ParameterEventRecorder recorder;
    recorder.ListenToNames(*mManager);
    ASSERT_EQ(mManager->AddTrialParameter(kTrialUser, QStringLiteral("Angle"), Attribute::UserParameter), 0);
    // Setting the name it already has answers 6, the same code as an unknown parameter, and raises
    // nothing. A caller cannot tell the two cases apart by the code.
    EXPECT_EQ(mManager->SetDataParameterName(kTrialUser, QStringLiteral("Angle")), 6);
    EXPECT_TRUE(recorder.mNames.empty());
    ASSERT_EQ(mManager->SetDataParameterName(kTrialUser, QStringLiteral("Tilt")), 0);
    ASSERT_EQ(recorder.mNames.size(), 1u);
    EXPECT_EQ(recorder.mNames[0].GetDataGroup(), DataGroup::Trial);
    EXPECT_EQ(recorder.mNames[0].GetOldName(), QStringLiteral("Angle"));
    EXPECT_EQ(recorder.mNames[0].GetNewName(), QStringLiteral("Tilt"));
    EXPECT_EQ(mManager->SetDataParameterName(kUnknown, QStringLiteral("x")), 6);
}

TEST_F(ParameterManagerTest, AttributeBitsAreSetAndCleared)
{
    ASSERT_EQ(mManager->AddRunParameter(kUser, QStringLiteral("A"), Attribute::UserParameter), 0);
    // The new bits are added to those already set: 0x001 from the user parameter, 0x200 and 0x400
    // together give 0x601. Clearing Hidden then takes away just 0x200.
    ASSERT_EQ(mManager->SetDataParameterAttribute(kUser, Attribute::Numeric | Attribute::Hidden), 0);
    Attribute::Enum attributes = Attribute::None;
    mManager->GetDataParameterAttributes(kUser, attributes);
    EXPECT_EQ(quint32(attributes), 0x601u);
    ASSERT_EQ(mManager->ClearDataParameterAttribute(kUser, Attribute::Hidden), 0);
    mManager->GetDataParameterAttributes(kUser, attributes);
    EXPECT_EQ(quint32(attributes), 0x401u);
}

TEST_F(ParameterManagerTest, RunNameChangeRaisesValueAndNameEventsWithTheRunNumber)
{
    // The name is left to AddRun, which makes it "Run 4", the old value expected below.
    AddRun(4, ExperimentUID());
    ParameterEventRecorder recorder;
    recorder.ListenToValues(*mManager);
    recorder.ListenToNames(*mManager);
    QVariant name(QStringLiteral("Cart"));
    ASSERT_EQ(mManager->SetRunParameterValue(4, DataParameter::RunName, name), 0);
    ASSERT_EQ(recorder.mValues.size(), 2u);
    // The value event comes before the name event for the same change, and both carry the same
    // number and values.
    EXPECT_EQ(recorder.mValues[0].event, QStringLiteral("RunValue"));
    EXPECT_EQ(recorder.mValues[1].event, QStringLiteral("RunName"));
    for (const auto& v : recorder.mValues) {
        EXPECT_EQ(v.args.GetGroupNumber(), 4u);
        EXPECT_EQ(v.args.GetOldValue(), QVariant(QStringLiteral("Run 4")));
        EXPECT_EQ(v.args.GetNewValue(), name);
    }
}

TEST_F(ParameterManagerTest, NameListenersAloneGetTheRunNumberButNotTheTrialNumber)
{
    const ExperimentUID trial = AddTrial(3);
    AddRun(4, trial);
    // Subscribed to names alone, because what the events carry depends on whether anyone listens
    // to values.
    ParameterEventRecorder recorder;
    recorder.ListenToNames(*mManager);
    QVariant runName(QStringLiteral("Cart")), trialName(QStringLiteral("Ramp"));
    ASSERT_EQ(mManager->SetRunParameterValue(4, DataParameter::RunName, runName), 0);
    ASSERT_EQ(mManager->SetTrialParameterValue(3, DataParameter::TrialName, trialName), 0);
    // A change of another parameter reaches no name listener.
    QVariant comment(QStringLiteral("windy"));
    ASSERT_EQ(mManager->SetRunParameterValue(4, DataParameter::RunComment, comment), 0);
    ASSERT_EQ(recorder.mValues.size(), 2u);
    EXPECT_EQ(recorder.mValues[0].event, QStringLiteral("RunName"));
    EXPECT_EQ(recorder.mValues[0].args.GetGroupNumber(), 4u);
    EXPECT_EQ(recorder.mValues[1].event, QStringLiteral("TrialName"));
    // With no value listener the trial number is not filled in and stays 0, while the run number
    // above is.
    EXPECT_EQ(recorder.mValues[1].args.GetGroupNumber(), 0u);

    // A second recorder that listens to values alone, so the name event of the next change does
    // not reach it and exactly one entry is expected.
    ParameterEventRecorder values;
    values.ListenToValues(*mManager);
    QVariant other(QStringLiteral("Slope"));
    ASSERT_EQ(mManager->SetDataParameterValue(3, DataParameter::TrialName, other), 0);
    ASSERT_EQ(values.mValues.size(), 1u);
    EXPECT_EQ(values.mValues[0].event, QStringLiteral("TrialValue"));
    // The same kind of change now carries the trial number 3, because a value listener is present.
    EXPECT_EQ(values.mValues[0].args.GetGroupNumber(), 3u);
    EXPECT_EQ(values.mValues[0].args.GetDataGroup(), DataGroup::Trial);
}

TEST_F(ParameterManagerTest, PresetChangesCarryNoRowAndNoNumber)
{
    ASSERT_EQ(mManager->AddRunParameter(kUser, QStringLiteral("A"), Attribute::UserParameter), 0);
    const ExperimentUID trial = AddTrial(1);
    ParameterEventRecorder recorder;
    recorder.ListenToValues(*mManager);
    QVariant preset(5);
    ASSERT_EQ(mManager->PresetDataParameterValue(kUser, trial, preset), 0);
    ASSERT_EQ(recorder.mValues.size(), 1u);
    // A preset belongs to a trial's future runs and not to a row, so listeners must be ready for
    // NullSetID together with number 0.
    EXPECT_EQ(recorder.mValues[0].args.GetRowID(), NullSetID);
    EXPECT_EQ(recorder.mValues[0].args.GetGroupNumber(), 0u);
    QVariant out;
    ASSERT_EQ(mManager->RetrieveDataParameterValue(kUser, trial, out), 0);
    EXPECT_EQ(out, preset);
}

TEST_F(ParameterManagerTest, DelayedChangesArriveOneByOneAfterTheCallerReturns)
{
    ASSERT_EQ(mManager->AddRunParameter(kUser, QStringLiteral("A"), Attribute::UserParameter), 0);
    AddRun(1, ExperimentUID());
    ParameterEventRecorder recorder;
    recorder.ListenToValues(*mManager);
    QVariant first(1), second(2), now(QStringLiteral("now"));
    // A delayed call returns its code at once, but the event waits for the event loop.
    ASSERT_EQ(mManager->SetDataParameterValueWithDelay(1, kUser, first), 0);
    ASSERT_EQ(mManager->PresetDataParameterValueWithDelay(kUser, ExperimentUID(), second), 0);
    EXPECT_TRUE(recorder.mValues.empty());
    // An immediate change made later overtakes the two waiting ones, so it is the first event to
    // arrive.
    ASSERT_EQ(mManager->SetDataParameterValue(1, DataParameter::RunName, now), 0);
    ASSERT_EQ(recorder.mValues.size(), 1u);
    EXPECT_EQ(recorder.mValues[0].args.GetNewValue(), now);

    // The waiting changes need a running event loop. They then arrive in the order in which they
    // were made.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return recorder.mValues.size() == 3; }, 2000));
    EXPECT_EQ(recorder.mValues[1].args.GetNewValue(), first);
    EXPECT_EQ(recorder.mValues[1].args.GetGroupNumber(), 1u);
    EXPECT_EQ(recorder.mValues[2].args.GetNewValue(), second);
    EXPECT_EQ(recorder.mValues[2].args.GetRowID(), NullSetID);
    // One more turn of the event loop shows that no change is delivered twice.
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.mValues.size(), 3u);
}

TEST_F(ParameterManagerTest, StoppingWithPendingChangesDropsThem)
{
    AddRun(1, ExperimentUID());
    QVariant name(QStringLiteral("late"));
    ASSERT_EQ(mManager->SetDataParameterValueWithDelay(1, DataParameter::RunName, name), 0);
    ZDataParameterManager::Stop(); // the sanitizer reports a leak of the pending record
    // Gives a delivery that was still scheduled the chance to run after the manager has gone.
    QCoreApplication::processEvents();
    // Leaves a live instance behind for TearDown.
    ZDataParameterManager::Initialize();
    mManager = ZDataParameterManager::Instance();
}

TEST_F(ParameterManagerTest, SampleRatesReadWithoutHardwareAreEmptyText)
{
    const ExperimentUID run = AddRun(1, ExperimentUID());
    QVariantMap rates;
    // The cell holds a map from the sensor's id text to its sample interval in seconds.
    rates.insert(QUuid::createUuid().toString(), 0.1);
    QVariant stored(rates);
    ASSERT_EQ(mManager->_SetRunParameterValue(run, DataParameter::SampleRates, stored, true, false), 0);
    // The result is an empty text and not an invalid value, both without hardware and with
    // hardware that lacks the sensor.
    EXPECT_EQ(RunValue(1, DataParameter::SampleRates), QVariant(QString()));
    {
        OstranaTest::FakeHardware hardware; // none of the run's sensors is connected
        EXPECT_EQ(RunValue(1, DataParameter::SampleRates), QVariant(QString()));
    }
    QVariant raw;
    // Turning the rates into text happens on reading; the stored map is unchanged.
    ASSERT_EQ(mManager->_GetRunParameterValue(raw, run, DataParameter::SampleRates), 0);
    EXPECT_EQ(raw, stored);
}

// Builds the expected text with the same formatter, so the test is about how names and rates are
// put together. One separate check pins a number: 0.05 seconds must read as 20.00.
QString RateText(double seconds)
{
    return SamplingRate(ZPhysicalQuantity(seconds, UnitType::Seconds)).FormatSamplingRate(FixedDecimals, 2);
}

TEST_F(ParameterManagerTest, SampleRatesReadAsTheNamesAndRatesOfKnownSensors)
{
    OstranaTest::InstallFormatterDefaults();
    // The map sorts by key, so the sensors come in the order first, gone, last, and the one that
    // is not connected lies in the middle.
    const ExperimentUID first(QStringLiteral("{30000000-0000-0000-0000-000000000001}"));
    const ExperimentUID gone(QStringLiteral("{30000000-0000-0000-0000-000000000002}"));
    const ExperimentUID last(QStringLiteral("{30000000-0000-0000-0000-000000000003}"));
    OstranaTest::FakeHardware hardware;
    hardware.AddSensor(first, QStringLiteral("Force"));
    hardware.AddSensor(last, QStringLiteral("Motion"));
    const ExperimentUID run = AddRun(1, ExperimentUID());
    QVariantMap rates;
    rates.insert(first.toString(), 0.05);
    rates.insert(gone.toString(), 1.0);
    rates.insert(last.toString(), 2.0);
    QVariant stored(rates);
    ASSERT_EQ(mManager->_SetRunParameterValue(run, DataParameter::SampleRates, stored, true, false), 0);

    // The missing sensor in the middle is skipped along with its separator.
    EXPECT_EQ(RunValue(1, DataParameter::SampleRates),
              QVariant(QStringLiteral("Force: %1;Motion: %2").arg(RateText(0.05), RateText(2.0))));
    EXPECT_TRUE(RateText(0.05).startsWith(QStringLiteral("20.00"))) << RateText(0.05).toStdString();

    // Without the last sensor, the item before it keeps its separator.
    hardware.RemoveSensor(last);
    // In the format %1 is the sensor's name and %2 its rate.
    mManager->SetSensorSampleRateFormat(QStringLiteral("%1 @ %2"));
    EXPECT_EQ(RunValue(1, DataParameter::SampleRates), QVariant(QStringLiteral("Force @ %1;").arg(RateText(0.05))));
    // Puts back the format that the check further up expects.
    mManager->SetSensorSampleRateFormat(QStringLiteral("%1: %2"));
}

TEST_F(ParameterManagerTest, RecordingModeReadsAsItsNameWhenOneIsSet)
{
    const ExperimentUID run = AddRun(1, ExperimentUID());
    const ExperimentUID run2 = AddRun(2, ExperimentUID());
    mManager->SetRecordingModeName(RecordingMode::Manual, QStringLiteral("Manual"));
    mManager->SetRecordingModeName(RecordingMode::CreateEmptyRun, QStringLiteral("Empty"));
    // Stored as plain numbers: 2 reads as the name set for Manual, while 5 stays a number even
    // though a name was set for CreateEmptyRun.
    QVariant manual(2), empty(5);
    mManager->_SetRunParameterValue(run, DataParameter::RecordingMode, manual, true, false);
    mManager->_SetRunParameterValue(run2, DataParameter::RecordingMode, empty, true, false);
    EXPECT_EQ(RunValue(1, DataParameter::RecordingMode), QVariant(QStringLiteral("Manual")));
    // Only modes 0 to 4 are named.
    EXPECT_EQ(RunValue(2, DataParameter::RecordingMode), QVariant(5));
    QVariant out;
    // The call that takes the parameter first gives the same display text as GetRunParameterValue.
    ASSERT_EQ(mManager->GetDataParameterValue(DataParameter::RecordingMode, 1, out), 0);
    EXPECT_EQ(out, QVariant(QStringLiteral("Manual")));
    // The names are static and would outlive this manager, so they are removed before another test
    // runs.
    ZDataParameterManager::sRecordingModeNames.clear();
}

TEST_F(ParameterManagerTest, DeletedRunIsShownToListenersThenFreed)
{
    const ExperimentUID run = AddRun(3, ExperimentUID(), QStringLiteral("Third"));
    ParameterEventRecorder recorder;
    recorder.ListenToRows(*mManager);
    // With false the row is not kept for recovery, but listeners can still read it while the event
    // is raised.
    mManager->DeleteRunParameterSet(run, false);
    ASSERT_EQ(recorder.mRows.size(), 1u);
    EXPECT_EQ(recorder.mRows[0].event, QStringLiteral("RunDeleted"));
    EXPECT_EQ(recorder.mRows[0].number, 3u);
    EXPECT_TRUE(recorder.mRows[0].hadAccessor);
    EXPECT_EQ(recorder.mRows[0].nameThroughAccessor, QVariant(QStringLiteral("Third")));
    EXPECT_FALSE(mManager->RunParameterSetExists(run));
    // Nothing is left to recover.
    mManager->RecoverRunParameterSet(run);
    EXPECT_FALSE(mManager->RunParameterSetExists(run));
    // The recovery raises its event even though there was no row to bring back; the missing
    // accessor is how a listener can tell.
    ASSERT_EQ(recorder.mRows.size(), 2u);
    EXPECT_FALSE(recorder.mRows[1].hadAccessor);
}

TEST_F(ParameterManagerTest, KeptRunCanBePurgedLaterAndListenersHearOfIt)
{
    const ExperimentUID run = AddRun(3, ExperimentUID());
    ParameterEventRecorder recorder;
    recorder.ListenToRows(*mManager);
    mManager->DeleteRunParameterSet(run, true);
    // The run is no longer live, so this second call finds the kept row and frees it.
    mManager->DeleteRunParameterSet(run, false);
    ASSERT_EQ(recorder.mRows.size(), 2u);
    // The purged row no longer has a number in the index.
    EXPECT_EQ(recorder.mRows[1].number, 0u);
    EXPECT_TRUE(recorder.mRows[1].hadAccessor);
    mManager->RecoverRunParameterSet(run);
    EXPECT_FALSE(mManager->RunParameterSetExists(run));
}

// A run deleted with recovery kept whose id was given to a new live run.
TEST_F(ParameterManagerTest, LiveRunSharingItsIdWithAKeptRunIsDeletedAlone)
{
    // What happens after the second deletion. Each way has to deal with the older kept row, and
    // with the live one if that was kept as well.
    enum class Then { Recover, Reset, Stop };
    struct Case
    {
        bool keep;
        Then then;
    };
    const Case cases[] = {{false, Then::Recover}, {false, Then::Reset}, {false, Then::Stop},
                          {true, Then::Recover},  {true, Then::Reset},  {true, Then::Stop}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keep << ", then " << int(c.then));
        // Null after a case that ended in Stop, so the next case starts a new instance. The last
        // case leaves it null, and TearDown then stops a manager that is already gone.
        if (!mManager) {
            ZDataParameterManager::Initialize();
            mManager = ZDataParameterManager::Instance();
        }
        const ExperimentUID run = AddRun(3, ExperimentUID(), QStringLiteral("Kept"));
        // From here one id stands for two rows: the kept run 3, "Kept", and the live run 4,
        // "Live", created next.
        mManager->DeleteRunParameterSet(run, true);
        mManager->CreateRunParameterSet(run);
        QVariant number(4u), name(QStringLiteral("Live"));
        ASSERT_EQ(mManager->_SetRunParameterValue(run, DataParameter::RunNumber, number, true, false), 0);
        ASSERT_EQ(mManager->_SetRunParameterValue(run, DataParameter::RunName, name, true, false), 0);

        // Made after the first deletion, so it sees only the events of the second one.
        ParameterEventRecorder recorder;
        recorder.ListenToRows(*mManager);
        mManager->DeleteRunParameterSet(run, c.keep);
        ASSERT_EQ(recorder.mRows.size(), 1u);
        EXPECT_EQ(recorder.mRows[0].number, 4u);
        EXPECT_TRUE(recorder.mRows[0].hadAccessor);
        // The listener sees the run that was deleted, not the older kept one.
        EXPECT_EQ(recorder.mRows[0].nameThroughAccessor, QVariant(QStringLiteral("Live")));
        // Neither number may be found: 4 was just deleted, and 3 left the index when the first run
        // was deleted.
        EXPECT_FALSE(mManager->RunParameterSetExists(4u));
        EXPECT_FALSE(mManager->RunParameterSetExists(3u));

        switch (c.then) {
        case Then::Recover: {
            // Without keeping, the older kept run is still there to recover; with
            // keeping, the live run took its place.
            const unsigned int expected = c.keep ? 4u : 3u;
            const QString expectedName = c.keep ? QStringLiteral("Live") : QStringLiteral("Kept");
            mManager->RecoverRunParameterSet(run);
            ASSERT_EQ(recorder.mRows.size(), 2u);
            EXPECT_EQ(recorder.mRows[1].event, QStringLiteral("RunRecovered"));
            EXPECT_EQ(recorder.mRows[1].number, expected);
            EXPECT_EQ(recorder.mRows[1].nameThroughAccessor, QVariant(expectedName));
            ASSERT_TRUE(mManager->RunParameterSetExists(expected));
            EXPECT_EQ(RunValue(expected, DataParameter::RunName), QVariant(expectedName));
            // Removes the recovered run, so that the next case can start again with run 3.
            mManager->Reset();
            break;
        }
        case Then::Reset:
            mManager->Reset();
            EXPECT_EQ(mManager->GetNumberOfParameterSets(), 0u);
            break;
        case Then::Stop:
            // Stops while a kept row still exists, so shutting down has to release it.
            ZDataParameterManager::Stop();
            mManager = nullptr;
            break;
        }
    }
}

TEST_F(ParameterManagerTest, RecoveredRunReportsItsNumber)
{
    const ExperimentUID run = AddRun(3, ExperimentUID());
    ParameterEventRecorder recorder;
    recorder.ListenToRows(*mManager);
    mManager->DeleteRunParameterSet(run, true);
    mManager->RecoverRunParameterSet(run);
    ASSERT_EQ(recorder.mRows.size(), 2u);
    EXPECT_EQ(recorder.mRows[1].event, QStringLiteral("RunRecovered"));
    // Recovering puts the number back in the index before the event goes out, so listeners see 3,
    // whereas the event for purging a kept run carries 0.
    EXPECT_EQ(recorder.mRows[1].number, 3u);
    EXPECT_TRUE(recorder.mRows[1].hadAccessor);
    EXPECT_TRUE(mManager->RunParameterSetExists(3u));
}

TEST_F(ParameterManagerTest, DeletingAnUnknownRunRaisesNothingButRebuildsTheTrialMap)
{
    // A run number written to a row that does not exist is entered under trial 1.
    QVariant number(7u);
    // The call answers 5 for the missing row, yet the number has already been entered in the trial
    // map.
    EXPECT_EQ(mManager->_SetRunParameterValue(QUuid::createUuid(), DataParameter::RunNumber, number, true, false), 5);
    EXPECT_EQ(mManager->GetCorrespondingTrialNumberForRunNumber(7), 1u);
    ParameterEventRecorder recorder;
    recorder.ListenToRows(*mManager);
    // The id is unknown, so there is no row to remove and no event. The trial map is still rebuilt
    // from the existing rows, which drops the entry for run 7.
    mManager->DeleteRunParameterSet(QUuid::createUuid(), false);
    EXPECT_TRUE(recorder.mRows.empty());
    EXPECT_EQ(mManager->GetCorrespondingTrialNumberForRunNumber(7), 0u);
}

TEST_F(ParameterManagerTest, TrialRowEventsCarryNoNumberAndNoAccessor)
{
    const ExperimentUID trial = AddTrial(2);
    ParameterEventRecorder recorder;
    recorder.ListenToRows(*mManager);
    mManager->DeleteTrialParameterSet(trial, true);
    // The trial's number is released while the trial is kept aside; asking for it gives a null id
    // until the recovery.
    EXPECT_EQ(mManager->GetTrialID(2), ExperimentUID());
    mManager->RecoverTrialParameterSet(trial);
    EXPECT_EQ(mManager->GetTrialID(2), trial);
    ASSERT_EQ(recorder.mRows.size(), 2u);
    // Deletion and recovery look alike here: the row id is the only way for a listener to tell
    // which trial is meant.
    for (const auto& r : recorder.mRows) {
        EXPECT_EQ(r.group, DataGroup::Trial);
        EXPECT_EQ(r.row, trial);
        EXPECT_EQ(r.number, 0u);
        EXPECT_FALSE(r.hadAccessor);
    }
}

TEST_F(ParameterManagerTest, DeletingAndRecoveringAParameterRaisesEventsAndDumps)
{
    ASSERT_EQ(mManager->AddTrialParameter(kTrialUser, QStringLiteral("T"), Attribute::UserParameter), 0);
    AddTrial(1);
    QVariant value(QStringLiteral("x"));
    ASSERT_EQ(mManager->SetTrialParameterValue(1, kTrialUser, value), 0);
    ParameterEventRecorder recorder;
    recorder.ListenToParameters(*mManager);

    // A system parameter cannot be deleted; the answer is the same 6 as for an unknown one.
    EXPECT_EQ(mManager->DeleteDataParameter(DataParameter::RunName, true), 6);
    gMessages.clear();
    // Installed around this one call. The result is kept in a variable and asserted after the old
    // handler is back, because a failing ASSERT would return from the test with the capture still
    // installed.
    const QtMessageHandler previous = qInstallMessageHandler(CaptureMessages);
    const int deleted = mManager->DeleteDataParameter(kTrialUser, true);
    qInstallMessageHandler(previous);
    ASSERT_EQ(deleted, 0);
    ASSERT_FALSE(gMessages.isEmpty());
    EXPECT_EQ(gMessages.first(), QStringLiteral("--------- DUMPING RUN PARAMETERS --------"));
    // Both tables are dumped, the run table first, although a trial parameter was deleted.
    EXPECT_TRUE(gMessages.contains(QStringLiteral("--------- DUMPING TRIAL PARAMETERS --------")));
    EXPECT_TRUE(gMessages.contains(QStringLiteral("DataParameters for Trial #1:")));
    EXPECT_EQ(gMessages.last(), QStringLiteral("--------- DUMPING PARAMETERS COMPLETE --------"));
    EXPECT_FALSE(mManager->IsDataParameterPresent(kTrialUser));

    ASSERT_EQ(mManager->RecoverDataParameter(kTrialUser), 0);
    QVariant out;
    ASSERT_EQ(mManager->GetTrialParameterValue(out, 1, kTrialUser), 0);
    // The trial's value comes back with the parameter, so deleting with true keeps the cells and
    // not just the definition.
    EXPECT_EQ(out, value);
    // Once recovered, nothing is kept any more, and a second recovery answers 6.
    EXPECT_EQ(mManager->RecoverDataParameter(kTrialUser), 6);
    // The refused deletion of RunName and the failed second recovery raised no event, so two are
    // left.
    ASSERT_EQ(recorder.mGroups.size(), 2u);
    EXPECT_EQ(recorder.mGroups[0].event, QStringLiteral("Deleted"));
    EXPECT_EQ(recorder.mGroups[0].args.GetDataGroup(), DataGroup::Trial);
    EXPECT_EQ(recorder.mGroups[1].event, QStringLiteral("Recovered"));
}

TEST_F(ParameterManagerTest, AndQueryGoesToTheRunTable)
{
    ASSERT_EQ(mManager->AddRunParameter(kUser, QStringLiteral("A"), Attribute::UserParameter), 0);
    AddRun(1, ExperimentUID());
    AddRun(2, ExperimentUID());
    QVariant yes(QStringLiteral("yes"));
    mManager->SetRunParameterValue(2, kUser, yes);
    // The query answers with run numbers, not row ids. Run 1 has no value for the parameter and so
    // does not match.
    EXPECT_EQ(mManager->SimpleANDQuery({QueryParameter(kUser, yes)}), QList<unsigned int>{2});
}

// For tests that read numbers out of texts, which run with the formatter defaults in place.
class ParameterNumericTest : public ParameterManagerTest
{
protected:
    void SetUp() override
    {
        ParameterManagerTest::SetUp();
        OstranaTest::InstallFormatterDefaults();
    }
};

TEST_F(ParameterNumericTest, RunValuesAndUnusedPresetsDecideWhetherAParameterIsNumeric)
{
    ASSERT_EQ(mManager->AddRunParameter(kUser, QStringLiteral("A"), Attribute::UserParameter), 0);
    const ExperimentUID usedTrial = AddTrial(1);
    // Stays without runs, so that a preset for it still counts later on.
    const ExperimentUID freeTrial = AddTrial(2);
    AddRun(1, usedTrial);
    AddRun(2, usedTrial);
    // One decimal and three decimals, so the maximum precision is 3. The minus sign does not stop
    // a text from being numeric.
    QVariant a(QStringLiteral("1.5")), b(QStringLiteral("-2.125"));
    mManager->SetRunParameterValue(1, kUser, a);
    mManager->SetRunParameterValue(2, kUser, b);
    // An arbitrary starting value, which shows that the argument is left alone when the parameter
    // is numeric.
    unsigned int bad = 77;
    EXPECT_TRUE(mManager->DetermineIfDataParameterIsNumeric(kUser, bad));
    EXPECT_EQ(bad, 77u);
    EXPECT_EQ(mManager->DetermineMaximumPrecisionOfDataParameter(kUser), 3);

    // A preset for a trial that already has runs is not looked at.
    QVariant word(QStringLiteral("heavy"));
    mManager->PresetDataParameterValue(kUser, usedTrial, word);
    EXPECT_TRUE(mManager->DetermineIfDataParameterIsNumeric(kUser, bad));
    // This trial has no runs yet, so its preset could still become a run's value and makes the
    // parameter non-numeric.
    mManager->PresetDataParameterValue(kUser, freeTrial, word);
    EXPECT_FALSE(mManager->DetermineIfDataParameterIsNumeric(kUser, bad));
    // A preset has no row number to report, so this value takes its place.
    EXPECT_EQ(bad, 0xFFFFFFFFu);

    // Now run 2 and the preset for the free trial are both words; the run is the one reported.
    mManager->SetRunParameterValue(2, kUser, word);
    EXPECT_FALSE(mManager->DetermineIfDataParameterIsNumeric(kUser, bad));
    EXPECT_EQ(bad, 2u);
    // "heavy" adds no decimals, so the 1.5 of run 1 decides and the maximum falls from 3 to 1.
    EXPECT_EQ(mManager->DetermineMaximumPrecisionOfDataParameter(kUser), 1);
}

TEST_F(ParameterNumericTest, AutoSetRowIsNotLookedAt)
{
    ASSERT_EQ(mManager->AddRunParameter(kUser, QStringLiteral("A"), Attribute::UserParameter), 0);
    // Made directly and not through AddRun, so the row has no run number and its value must be
    // written by id.
    mManager->CreateRunParameterSet(AutoSetID);
    QVariant word(QStringLiteral("heavy"));
    ASSERT_EQ(mManager->ForceSetDataParameterValue(AutoSetID, kUser, word), 0);
    unsigned int bad = 0;
    // The row holds a word, yet the parameter counts as numeric, because this row is skipped.
    EXPECT_TRUE(mManager->DetermineIfDataParameterIsNumeric(kUser, bad));
}

TEST_F(ParameterNumericTest, TrialParameterReportsTheTrialNumber)
{
    ASSERT_EQ(mManager->AddTrialParameter(kTrialUser, QStringLiteral("T"), Attribute::UserParameter), 0);
    AddTrial(4);
    QVariant word(QStringLiteral("n/a"));
    mManager->SetTrialParameterValue(4, kTrialUser, word);
    unsigned int bad = 0;
    EXPECT_FALSE(mManager->DetermineIfDataParameterIsNumeric(kTrialUser, bad));
    // For a trial parameter the number handed back is a trial number, so callers must know the
    // group to interpret it.
    EXPECT_EQ(bad, 4u);
    // A parameter without values has nothing that is not a number, so even an unknown one counts
    // as numeric, with precision 0.
    EXPECT_TRUE(mManager->DetermineIfDataParameterIsNumeric(kUnknown, bad));
    EXPECT_EQ(mManager->DetermineMaximumPrecisionOfDataParameter(kUnknown), 0);
}

} // namespace

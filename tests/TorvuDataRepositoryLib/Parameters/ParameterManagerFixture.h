/*
 * Gives the parameter manager tests their common ground: a recorder that subscribes to the
 * manager's events and keeps copies of them, and a fixture that starts the singleton before a test
 * and stops it afterwards. A test adds trials and then runs, acts on the manager and compares the
 * recorder's vectors with what it expects. Arrival order is kept within a vector but not between
 * vectors. A recorder sees nothing from before it subscribed, so tests create it after the setup
 * steps whose events they want left out.
 */
#pragma once

#include "Enumerations/ZDataFixedIDs.h"
#include "Events/ZEventHandlerHost.h"
#include "Parameters/IDataParameterRowAccessor.h"
#include "Parameters/ZDataParameterManager.h"
#include "Parameters/ZParameterGroup.h"

#include <QUuid>
#include <gtest/gtest.h>

#include <vector>

// Records the events of the parameter manager it is told to listen to.
class ParameterEventRecorder : public ZEventHandlerHost
{
public:
    using Control = ZData::IDataParameterControl;
    using ValueArgs = ZData::ZDataParameterValueChangedEventArgs;
    using RowArgs = ZData::ZDataParameterRowChangedEventArgs;
    using GroupArgs = ZData::ZDataGroupParameterEventArgs;
    using NameArgs = ZData::ZDataParameterNameChangedEventArgs;

    // Value changes and run or trial name changes carry the same argument type, so they share this
    // record and one vector; the event text tells them apart.
    struct Value
    {
        QString event;
        ValueArgs args;
    };
    // The fields are copied out while the handler runs instead of keeping the arguments, because
    // the accessor is read at that moment and a deleted row may be freed once the event has been
    // raised.
    struct Row
    {
        QString event;
        ZData::DataParameter::DataGroup::Enum group;
        ExperimentUID row;
        ZData::ZDataGroupNumber number;
        bool hadAccessor;
        // Stays an invalid QVariant when the event came without an accessor.
        QVariant nameThroughAccessor;
    };
    struct Group
    {
        QString event;
        GroupArgs args;
    };

    void ListenToValues(Control& c)
    {
        c.RunParameterValueChanged.Subscribe(
            ZTwoArgDelegate<ParameterEventRecorder, ParameterEventRecorder, Control&, ValueArgs&>(
                this, &ParameterEventRecorder::OnRunValue));
        c.TrialParameterValueChanged.Subscribe(
            ZTwoArgDelegate<ParameterEventRecorder, ParameterEventRecorder, Control&, ValueArgs&>(
                this, &ParameterEventRecorder::OnTrialValue));
    }
    // Run and trial names land in mValues, parameter renames in mNames. A recorder that listens to
    // values as well therefore gets two entries for one run rename, "RunValue" and "RunName".
    void ListenToNames(Control& c)
    {
        c.RunNameChanged.Subscribe(ZTwoArgDelegate<ParameterEventRecorder, ParameterEventRecorder, Control&, ValueArgs&>(
            this, &ParameterEventRecorder::OnRunName));
        c.TrialNameChanged.Subscribe(
            ZTwoArgDelegate<ParameterEventRecorder, ParameterEventRecorder, Control&, ValueArgs&>(
                this, &ParameterEventRecorder::OnTrialName));
        c.DataParameterNameChanged.Subscribe(
            ZTwoArgDelegate<ParameterEventRecorder, ParameterEventRecorder, Control&, NameArgs&>(
                this, &ParameterEventRecorder::OnParameterName));
    }
    void ListenToRows(Control& c)
    {
        using D = ZTwoArgDelegate<ParameterEventRecorder, ParameterEventRecorder, Control&, RowArgs&>;
        c.RunParameterSetDeleted.Subscribe(D(this, &ParameterEventRecorder::OnRunDeleted));
        c.RunParameterSetRecovered.Subscribe(D(this, &ParameterEventRecorder::OnRunRecovered));
        c.TrialParameterSetDeleted.Subscribe(D(this, &ParameterEventRecorder::OnTrialDeleted));
        c.TrialParameterSetRecovered.Subscribe(D(this, &ParameterEventRecorder::OnTrialRecovered));
    }
    // Additions have one event for each group, but deletion and recovery share theirs, so the data
    // group of those two must be read from the arguments.
    void ListenToParameters(Control& c)
    {
        using D = ZTwoArgDelegate<ParameterEventRecorder, ParameterEventRecorder, Control&, GroupArgs&>;
        c.RunParameterAdded.Subscribe(D(this, &ParameterEventRecorder::OnRunAdded));
        c.TrialParameterAdded.Subscribe(D(this, &ParameterEventRecorder::OnTrialAdded));
        c.DataParameterDeleted.Subscribe(D(this, &ParameterEventRecorder::OnDeleted));
        c.DataParameterRecovered.Subscribe(D(this, &ParameterEventRecorder::OnRecovered));
    }
    void ListenToAll(Control& c)
    {
        ListenToValues(c);
        ListenToNames(c);
        ListenToRows(c);
        ListenToParameters(c);
    }

    // Zero means that no event of the subscribed kinds is held; clearing one vector takes its
    // events out of the sum.
    int Total() const { return int(mValues.size() + mRows.size() + mGroups.size() + mNames.size()); }

    std::vector<Value> mValues;
    std::vector<Row> mRows;
    std::vector<Group> mGroups;
    std::vector<NameArgs> mNames;

private:
    void OnRunValue(Control&, ValueArgs& a) { mValues.push_back({QStringLiteral("RunValue"), a}); }
    void OnTrialValue(Control&, ValueArgs& a) { mValues.push_back({QStringLiteral("TrialValue"), a}); }
    void OnRunName(Control&, ValueArgs& a) { mValues.push_back({QStringLiteral("RunName"), a}); }
    void OnTrialName(Control&, ValueArgs& a) { mValues.push_back({QStringLiteral("TrialName"), a}); }
    void OnParameterName(Control&, NameArgs& a) { mNames.push_back(a); }
    void RecordRow(const QString& event, RowArgs& a)
    {
        QVariant name;
        // Trial row events bring no accessor, so it has to be tested before use.
        if (a.GetRowAccessor())
            a.GetRowAccessor()->GetDataParameterRowValue(ZData::DataParameter::RunName, name);
        mRows.push_back({event, a.GetDataGroup(), a.GetRowID(), a.GetGroupNumber(), a.GetRowAccessor() != nullptr,
                         name});
    }
    void OnRunDeleted(Control&, RowArgs& a) { RecordRow(QStringLiteral("RunDeleted"), a); }
    void OnRunRecovered(Control&, RowArgs& a) { RecordRow(QStringLiteral("RunRecovered"), a); }
    void OnTrialDeleted(Control&, RowArgs& a) { RecordRow(QStringLiteral("TrialDeleted"), a); }
    void OnTrialRecovered(Control&, RowArgs& a) { RecordRow(QStringLiteral("TrialRecovered"), a); }
    void OnRunAdded(Control&, GroupArgs& a) { mGroups.push_back({QStringLiteral("RunAdded"), a}); }
    void OnTrialAdded(Control&, GroupArgs& a) { mGroups.push_back({QStringLiteral("TrialAdded"), a}); }
    void OnDeleted(Control&, GroupArgs& a) { mGroups.push_back({QStringLiteral("Deleted"), a}); }
    void OnRecovered(Control&, GroupArgs& a) { mGroups.push_back({QStringLiteral("Recovered"), a}); }
};

// A started parameter manager, with the steps by which the repository adds
// trials and runs.
class ParameterManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZDataParameterManager::Initialize();
        mManager = ZDataParameterManager::Instance();
        // A fatal failure in SetUp makes the test framework skip the test body, so tests can use
        // mManager unchecked.
        ASSERT_NE(mManager, nullptr);
    }
    // Also runs after a test that has already stopped the manager itself, so Stop must stand a
    // second call.
    void TearDown() override { ZDataParameterManager::Stop(); }

    // Creates the row before writing its cells. Without a name, trial 3 is called "Trial 3". The
    // checks are EXPECTs because the fatal ASSERT forms cannot be used in a function that returns
    // a value.
    ExperimentUID AddTrial(unsigned int number, const QString& name = QString())
    {
        const ExperimentUID id(QUuid::createUuid());
        mManager->CreateTrialParameterSet(id);
        QVariant n(number), text(name.isEmpty() ? QStringLiteral("Trial %1").arg(number) : name);
        EXPECT_EQ(mManager->_SetTrialParameterValue(id, ZData::DataParameter::TrialNumber, n, true, false), 0);
        EXPECT_EQ(mManager->_SetTrialParameterValue(id, ZData::DataParameter::TrialName, text, true, false), 0);
        return id;
    }

    // Tests pass a default ExperimentUID as the trial when the run belongs to none. Without a
    // name, run 4 is called "Run 4".
    ExperimentUID AddRun(unsigned int number, const ExperimentUID& trial, const QString& name = QString())
    {
        const ExperimentUID id(QUuid::createUuid());
        // Looked up before the new row exists, so the run cannot take part in the search for its
        // own predecessor. The 0 is passed on if the lookup leaves it untouched.
        unsigned int previous = 0;
        mManager->GetPreviousRunNumber(number, trial, previous);
        mManager->CreateRunParameterSet(id);
        QVariant trialText(trial.toString()), n(number), text(name.isEmpty() ? QStringLiteral("Run %1").arg(number) : name);
        // Written before the number, because writing the number enters the run in the trial map.
        EXPECT_EQ(mManager->_SetRunParameterValue(id, ZData::DataParameter::TrialID, trialText, true, false), 0);
        EXPECT_EQ(mManager->_SetRunParameterValue(id, ZData::DataParameter::RunNumber, n, true, false), 0);
        EXPECT_EQ(mManager->_SetRunParameterValue(id, ZData::DataParameter::RunName, text, true, false), 0);
        // Comes last, when the row has its trial, number and name.
        mManager->AssignUserRunParameterValues(number, previous, trial);
        return id;
    }

    // Reads by run number, which returns some columns as display text, such as sample rates;
    // _GetRunParameterValue returns what is stored. A failed read fails the test but still
    // returns.
    QVariant RunValue(unsigned int run, const ExperimentUID& parameter)
    {
        QVariant out;
        EXPECT_EQ(mManager->GetRunParameterValue(out, run, parameter), 0);
        return out;
    }

    // Not owned. The instance dies with Stop, so a test that restarts the manager must fetch this
    // pointer again.
    ZDataParameterManager* mManager = nullptr;
};

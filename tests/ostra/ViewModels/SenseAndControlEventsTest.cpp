// The "Blockly..." page events: what the block-coding page hears as devices,
// sensors, outputs, measurements and data sets come, go and change.
#include "SenseAndControlFixture.h"

#include "Resources/ZHWResourceInfo.h"
#include "Zelka/HardwareEventArgs.h"
#include "Zelka/InterfaceEventArgs.h"

using SenseTest::Braced;

namespace {

// Each test builds fake devices, sensors, outputs or data columns inside RunOnEngine, raises a
// hardware event or changes the repository there, and then compares the page events logged since
// the last Mark. The fake hardware, the repository and the model come from the fixture, and the
// raw pointers filled in by the engine lambdas are reused later to build the expected ids. Mark
// has to come before the step under test, or events from the setup would count too. Where whole
// lists are compared, order and number of events matter as much as their text, so an extra event
// fails the test. Much of the checking concerns names: plain while an item is alone, qualified
// once a second one of its kind appears.
class SenseAndControlEventsTest : public SenseAndControlFixture
{
protected:
    // Expected names are looked up in the resources instead of being written out, so the
    // comparisons hold in whatever language the resources are loaded.
    static QString Name(int interfaceType)
    {
        return ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(ZData::InterfaceType::Enum(interfaceType));
    }
    // "name args" of each event since the mark.
    QStringList Texts()
    {
        // The order of the log is kept. Comparing the result with a full list therefore also
        // proves that nothing else was sent in between.
        QStringList texts;
        for (const SenseTest::PageEvent& event : Events())
            texts << event.name + QLatin1Char(' ') + event.args;
        return texts;
    }
    // Raises the event only; the device stays in the hardware unless the caller has taken it out
    // first. Callers use TakeInterface before this, so that the handlers find just the remaining
    // devices.
    void RaiseRemoved(FakeInterface* device)
    {
        Zelka::InterfaceRemovedEventArgs args(device, true);
        mHardware->InterfaceRemoved.Raise(*mHardware, args);
    }
    // Holds the devices returned by TakeInterface until the test ends. Their raw pointers are
    // still used for the removal event and for the ids in the expected texts, so dropping the
    // result would leave those pointers dangling.
    std::vector<std::unique_ptr<FakeInterface>> mTaken;
};

// Follows one Actuna alone, then a second beside it. The newcomer is announced with its qualifier,
// then the first is renamed to match, and after that come the newcomer's accessory flags and
// script status.
TEST_F(SenseAndControlEventsTest, ASecondActunaIsAddedQualifiedAndTheFirstRenamedThenItsAccessoriesAndScript)
{
    FakeInterface* first = nullptr;
    FakeInterface* second = nullptr;
    ASSERT_TRUE(RunOnEngine([&] {
        first = AddDevice(1057, QStringLiteral("A-1"));
        Announce(first);
    }));
    const QString firstID = Braced(first->GetInterfaceEUID());
    // A single device keeps the plain name without ", A-1". The Changed event is sent even with no
    // accessory plugged in, with configFlags:0.
    EXPECT_EQ(Texts(), QStringList({QStringLiteral("BlocklyActunaAdded interfaceName:\"%1\",interfaceUUID:\"%2\", "
                                                   "connected:1, codeUploaded:0, codeExecuting:0,configFlags:0")
                                            .arg(Name(1057), firstID),
                                    QStringLiteral("BlocklyActunaChanged interfaceUUID:\"%1\",configFlags:0").arg(firstID)}))
            << "without an answer to the status query no status event";
    Mark();
    ASSERT_TRUE(RunOnEngine([&] {
        second = AddDevice(1057, QStringLiteral("A-2"));
        // The accessory has to be plugged in before Announce, because the Added event already
        // carries the flags: sensor 2501 gives configFlags:1.
        Plug(second, 2501);
        // This makes the fake answer the status query, which the first device left unanswered. The
        // answer is what brings the fourth event below, with codeUploaded:1 from mCodeUploaded; a
        // code position of 4 still reads as codeExecuting:0.
        second->mDeviceResults.insert(QStringLiteral("GetActunaCodeStatus"), true);
        second->mCodeUploaded = true;
        second->mCodePosition = 4;
        Announce(second);
    }));
    const QString secondID = Braced(second->GetInterfaceEUID());
    // The rename of A-1 repeats that device's own state, codeUploaded:0 and configFlags:0, and not
    // the state of the newcomer that caused it.
    EXPECT_EQ(Texts(),
              QStringList({QStringLiteral("BlocklyActunaAdded interfaceName:\"%1, A-2\",interfaceUUID:\"%2\", connected:1, "
                                          "codeUploaded:1, codeExecuting:0,configFlags:1")
                                   .arg(Name(1057), secondID),
                           QStringLiteral("BlocklyActunaRenamed interfaceName:\"%1, A-1\",interfaceUUID:\"%2\", connected:1, "
                                          "codeUploaded:0, codeExecuting:0,configFlags:0")
                                   .arg(Name(1057), firstID),
                           QStringLiteral("BlocklyActunaChanged interfaceUUID:\"%1\",configFlags:1").arg(secondID),
                           QStringLiteral("BlocklyActunaStatusChanged interfaceUUID:\"%1\", codeUploaded:1, "
                                          "codeExecuting:0")
                                   .arg(secondID)}));

    // Connection and naming of Actuna devices only; another interface type is ignored.
    Mark();
    ASSERT_TRUE(RunOnEngine([&] {
        Zelka::InterfaceEventArgs args(second);
        mHardware->InterfaceConnected.Raise(*mHardware, args);
        mHardware->InterfaceDisconnected.Raise(*mHardware, args);
        mHardware->InterfaceIDNameChanged.Raise(*mHardware, args);
        // AddDevice puts the device into the hardware without raising an event; that is left to
        // Announce. So this line adds nothing to the expected names.
        FakeInterface* progna = AddDevice(1056, QStringLiteral("P"));
        Zelka::InterfaceEventArgs prognaArgs(progna);
        mHardware->InterfaceConnected.Raise(*mHardware, prognaArgs);
        mHardware->InterfaceDisconnected.Raise(*mHardware, prognaArgs);
        // Event arguments may carry no interface. The handlers for adding and renaming must get
        // past the null pointer and send nothing.
        Zelka::InterfaceEventArgs none(nullptr);
        mHardware->InterfaceAdded.Raise(*mHardware, none);
        mHardware->InterfaceIDNameChanged.Raise(*mHardware, none);
    }));
    // Three raises for the Actuna give four events, because connecting also asks for the script
    // status and this device answers. The Progna and the null interface add none.
    EXPECT_EQ(EventNames(), QStringList({"BlocklyActunaConnected", "BlocklyActunaStatusChanged",
                                         "BlocklyActunaDisconnected", "BlocklyActunaRenamed"}));
    // Both Actunas are still in the hardware, so the Connected event uses the qualified name.
    EXPECT_TRUE(Events()[0].args.startsWith(QStringLiteral("interfaceName:\"%1, A-2\"").arg(Name(1057))));
}

// The qualifier is needed while at least two devices of a type remain. Going from three to two
// changes no name, going from two to one takes the qualifier off the last device, and adding
// another puts it back.
TEST_F(SenseAndControlEventsTest, RemovingOneOfTwoPrognasRenamesTheOtherAndOneOfThreeOnlyRemoves)
{
    FakeInterface* devices[3] = {};
    ASSERT_TRUE(RunOnEngine([&] {
        // The ids run from P-1 to P-3, so devices[0] is P-1, the one that stays to the end.
        for (int i = 0; i < 3; ++i)
            devices[i] = AddDevice(1056, QStringLiteral("P-%1").arg(i + 1));
    }));
    Mark();
    ASSERT_TRUE(RunOnEngine([&] {
        // Taking the device out before raising the event leaves two in the hardware when the
        // handlers run. Both still need their qualifiers, so no rename is expected.
        mTaken.push_back(mHardware->TakeInterface(devices[2]));
        RaiseRemoved(devices[2]);
    }));
    // The removed device is named without its qualifier although two others of its type remain.
    EXPECT_EQ(Texts(), QStringList({QStringLiteral("BlocklyPrognaRemoved interfaceName:\"%1\",interfaceUUID:\"%2\"")
                                            .arg(Name(1056), Braced(devices[2]->GetInterfaceEUID()))}));
    Mark();
    ASSERT_TRUE(RunOnEngine([&] {
        mTaken.push_back(mHardware->TakeInterface(devices[1]));
        RaiseRemoved(devices[1]);
    }));
    // Now one device is left. After the removal it is renamed to the plain name, the same text
    // that the removed device is announced with.
    EXPECT_EQ(Texts(), QStringList({QStringLiteral("BlocklyPrognaRemoved interfaceName:\"%1\",interfaceUUID:\"%2\"")
                                            .arg(Name(1056), Braced(devices[1]->GetInterfaceEUID())),
                                    QStringLiteral("BlocklyPrognaRenamed interfaceName:\"%1\",interfaceUUID:\"%2\"")
                                            .arg(Name(1056), Braced(devices[0]->GetInterfaceEUID()))}));
    Mark();
    ASSERT_TRUE(RunOnEngine([&] {
        FakeInterface* added = AddDevice(1056, QStringLiteral("P-4"));
        Announce(added);
    }));
    // A Progna gets neither a Changed nor a status event, unlike an Actuna, so adding one beside
    // another gives exactly these two.
    EXPECT_EQ(EventNames(), QStringList({"BlocklyPrognaAdded", "BlocklyPrognaRenamed"}));
    // The second event belongs to the device that was there before: P-1 had become plain and is
    // qualified again.
    EXPECT_TRUE(Events()[1].args.startsWith(QStringLiteral("interfaceName:\"%1, P-1\"").arg(Name(1056))));
}

// Sensors follow the naming rule of the devices when they are added, but not when they are
// removed. The last part covers two different sensor ids that are treated as the same kind.
TEST_F(SenseAndControlEventsTest, ASensorConnectedTwiceIsAddedQualifiedAndTheOtherCopyRenamed)
{
    FakeSensor* first = nullptr;
    FakeSensor* second = nullptr;
    ASSERT_TRUE(RunOnEngine([&] {
        FakeInterface* wired = AddDevice(6, QStringLiteral("W"));
        first = Plug(wired, 700, QStringLiteral("Light \"A\"\\"));
        first->mQualifiedName = QStringLiteral("Light, 1");
        Zelka::SensorEventArgs args(first);
        mHardware->SensorAdded.Raise(*mHardware, args);
    }));
    // The qualified name is already set on the fake, yet the plain one is sent, because no second
    // copy exists so far.
    EXPECT_EQ(Texts(), QStringList({QStringLiteral("BlocklySensorAdded SensorName:\"Light \\\"A\\\"\\\\\",SensorUUID:\"%1\", "
                                                   "SensorID:700, CanZero:0")
                                            .arg(Braced(first->GetUniqueID()))}));
    Mark();
    ASSERT_TRUE(RunOnEngine([&] {
        // Same id 700 but a different plain name, so the pair cannot have been matched by name.
        second = Plug(first->mInterface, 700, QStringLiteral("Light"));
        second->mQualifiedName = QStringLiteral("Light, 2");
        Zelka::SensorEventArgs args(second);
        mHardware->SensorAdded.Raise(*mHardware, args);
    }));
    EXPECT_EQ(Texts(),
              QStringList({QStringLiteral("BlocklySensorAdded SensorName:\"Light, 2\",SensorUUID:\"%1\", SensorID:700, "
                                          "CanZero:0")
                                   .arg(Braced(second->GetUniqueID())),
                           QStringLiteral("BlocklySensorRenamed SensorName:\"Light, 1\",SensorUUID:\"%1\", SensorID:700, "
                                          "CanZero:0")
                                   .arg(Braced(first->GetUniqueID()))}));
    // Removal announces the plain name and nothing for the remaining copy.
    Mark();
    // The sensor stays plugged into the fake while its removal is raised, unlike the device tests,
    // which take the device out first.
    ASSERT_TRUE(RunOnEngine([&] {
        Zelka::SensorEventArgs args(second);
        mHardware->SensorRemoved.Raise(*mHardware, args);
    }));
    EXPECT_EQ(Texts(), QStringList({QStringLiteral("BlocklySensorRemoved SensorName:\"Light\",SensorUUID:\"%1\", "
                                                   "SensorID:700, CanZero:0")
                                            .arg(Braced(second->GetUniqueID()))}));

    // The Actuna's two stepper ids count as one for the renames.
    Mark();
    ASSERT_TRUE(RunOnEngine([&] {
        FakeInterface* actuna = AddDevice(1057, QStringLiteral("A"));
        FakeSensor* stepper = Plug(actuna, 2501);
        FakeSensor* geared = Plug(actuna, 2502);
        // Calling the model directly leaves out the Added event, so just the renames show. The
        // sensor passed in is the newcomer and is not renamed itself; the other one, 2501, is.
        mModel->QualifyDuplicateSensors(mHardware.get(), geared);
        (void)stepper;
    }));
    EXPECT_EQ(EventNames(), QStringList({"BlocklySensorRenamed"}));
    EXPECT_NE(Events()[0].args.indexOf(QStringLiteral("SensorID:2501")), -1);
}

// Sensor 2502 on an Actuna gives configFlags:2, where 2501 gives 1 in the first test. Two raises
// lead to three events: the sensor is announced once and the flags are reported twice, although
// they are the same both times.
TEST_F(SenseAndControlEventsTest, ASensorOnAnActunaReportsTheNewAccessoryFlags)
{
    FakeInterface* actuna = nullptr;
    ASSERT_TRUE(RunOnEngine([&] { actuna = AddDevice(1057, QStringLiteral("A")); }));
    Mark();
    ASSERT_TRUE(RunOnEngine([&] {
        FakeSensor* stepper = Plug(actuna, 2502);
        Zelka::SensorEventArgs args(stepper);
        mHardware->SensorAdded.Raise(*mHardware, args);
        mHardware->SensorConnected.Raise(*mHardware, args);
    }));
    const QString changed = QStringLiteral("BlocklyActunaChanged interfaceUUID:\"%1\",configFlags:2")
                                    .arg(Braced(actuna->GetInterfaceEUID()));
    const QStringList texts = Texts();
    // Stops the test here on a wrong count, since the lines below index the list.
    ASSERT_EQ(texts.size(), 3);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("BlocklySensorAdded ")));
    EXPECT_EQ(texts[1], changed);
    EXPECT_EQ(texts[2], changed);
}

// Turning the sensor off announces the removal of a measurement unless something else still
// references it. Turning it on announces both again, including the held one, which was never
// reported as removed.
TEST_F(SenseAndControlEventsTest, TurningASensorOffRemovesOnlyTheMeasurementsNoOneElseHolds)
{
    FakeSensor* sensor = nullptr;
    ExperimentUID held;
    ExperimentUID free;
    ASSERT_TRUE(RunOnEngine([&] {
        sensor = Plug(AddDevice(6, QStringLiteral("W")), 2018, QStringLiteral("Force"));
        // Gives CanZero:1 in the sensor text and brings the BlocklyZeroedSensor events when the
        // sensor is switched.
        sensor->mSupportsZeroOnStart = true;
        FakeMeasurement* second = sensor->AddMeasurement(ExperimentUID(QUuid::createUuid()), QStringLiteral("Second"));
        second->mUnit = second->mDefaultUnit = ZData::UnitType::Enum(256);
        held = sensor->mMeasurements.front()->mExperimentUID;
        free = second->mExperimentUID;
        // The measurements must be in the repository before the next lines, which look up their
        // data source by id.
        AddToRepository(sensor);
        // The two references make this measurement count as held when the sensor goes off. The
        // second measurement gets none here, so it is the one to be removed. They are not released
        // in this test.
        mRepository->GetDataSource(held)->AddMeasurementReference();
        mRepository->GetDataSource(held)->AddMeasurementReference();
    }));
    Mark();
    ASSERT_TRUE(RunOnEngine([&] { sensor->SetSensorTurnedOn(false); }));
    const QString heldText = QStringLiteral("MeasurementEUID:\"%1\"").arg(Braced(held));
    const QString freeText = QStringLiteral("MeasurementEUID:\"%1\"").arg(Braced(free));
    std::vector<SenseTest::PageEvent> events = Events();
    // One event for the sensor and one for the free measurement; an event for the held one would
    // make it three.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, QStringLiteral("BlocklyZeroedSensorRemoved"));
    EXPECT_EQ(events[0].args, QStringLiteral("SensorName:\"Force\",SensorUUID:\"%1\", SensorID:2018, CanZero:1")
                                      .arg(Braced(sensor->GetUniqueID())));
    EXPECT_EQ(events[1].name, QStringLiteral("BlocklyMeasurementRemoved"));
    EXPECT_NE(events[1].args.indexOf(freeText), -1) << events[1].args.toStdString();

    Mark();
    ASSERT_TRUE(RunOnEngine([&] { sensor->SetSensorTurnedOn(true); }));
    events = Events();
    // The sensor comes first, then its measurements in the order in which they were added to it,
    // the held one before the free one.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, QStringLiteral("BlocklyZeroedSensorAdded"));
    EXPECT_EQ(events[1].name, QStringLiteral("BlocklyMeasurementAdded"));
    EXPECT_NE(events[1].args.indexOf(heldText), -1);
    EXPECT_NE(events[1].args.indexOf(QStringLiteral(", MeasurementID:1, SensorID:2018, ChannelID:0")), -1)
            << events[1].args.toStdString();
    EXPECT_NE(events[2].args.indexOf(freeText), -1);

    // A measurement that arrives while its sensor is off is not announced and not followed.
    Mark();
    ExperimentUID late;
    ASSERT_TRUE(RunOnEngine([&] {
        // The field is set directly, so the sensor reads as off without going through
        // SetSensorTurnedOn.
        sensor->mEnabledAndOn = false;
        FakeMeasurement* third = sensor->AddMeasurement(ExperimentUID(QUuid::createUuid()), QStringLiteral("Third"));
        late = third->mExperimentUID;
        Zelka::MeasurementAddedEventArgs args(third, false);
        mRepository->OnMeasurementAdded(*mHardware, args);
        // The rename is a probe: a measurement that the model follows answers SetLongName with a
        // Renamed event, so silence shows that no handler was attached to this one.
        mRepository->GetDataSource(late)->SetLongName(QStringLiteral("Renamed"));
    }));
    // Its sensor's other measurements may be renamed by its arrival; it is named in no event.
    for (const SenseTest::PageEvent& event : Events()) {
        EXPECT_NE(event.name, QStringLiteral("BlocklyMeasurementAdded"));
        EXPECT_EQ(event.args.indexOf(Braced(late)), -1) << event.name.toStdString() << " " << event.args.toStdString();
    }
}

// Takes a user-entered column through adding, renaming, a change of unit, removal and recovery,
// then adds a code output. Neither belongs to a sensor.
TEST_F(SenseAndControlEventsTest, MeasurementsOfTheReadWriteKindsAreAnnouncedRenamedAndRemoved)
{
    ExperimentUID column;
    ASSERT_TRUE(RunOnEngine([&] {
        column = mRepository->AddUserEnteredData(QStringLiteral("Mass"), ZData::DataType::Numeric, false)
                         .GetDataSourceID();
    }));
    std::vector<SenseTest::PageEvent> events = Events();
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0].name, QStringLiteral("BlocklyMeasurementAdded"));
    QString added;
    // The expected text comes from the model itself, so this checks that the event carries the
    // model's description of the column, not how that description is formatted.
    ASSERT_TRUE(RunOnEngine([&] { added = mModel->BuildMeasurementInfo(mRepository->GetDataSource(column)); }));
    EXPECT_EQ(events[0].args, added);

    Mark();
    // Three changes are made in one go, and the checks below look at the first name, the last name
    // and the unit event in between. Other events may come between them without failing the test.
    ASSERT_TRUE(RunOnEngine([&] {
        ZData::IDataSource* source = mRepository->GetDataSource(column);
        source->SetLongName(QStringLiteral("Weight"));
        source->SetCustomUnit(QStringLiteral("stones"), false);
        EXPECT_TRUE(mRepository->RemoveDataSource(column, true));
    }));
    QStringList names = EventNames();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.first(), QStringLiteral("BlocklyMeasurementRenamed"));
    EXPECT_TRUE(names.contains(QStringLiteral("BlocklyDefaultUnitChanged")));
    EXPECT_EQ(names.last(), QStringLiteral("BlocklyMeasurementRemoved"));
    EXPECT_NE(Events().front().args.indexOf(QStringLiteral("MeasurementName:\"Weight\"")), -1);

    // Undeleted: no event, and its handlers are not attached again.
    Mark();
    ASSERT_TRUE(RunOnEngine([&] {
        EXPECT_TRUE(mRepository->RecoverDataSource(column));
        // Before the removal this call produced a Renamed event. Its silence now shows that the
        // recovered column is no longer followed.
        mRepository->GetDataSource(column)->SetLongName(QStringLiteral("Again"));
    }));
    EXPECT_TRUE(EventNames().isEmpty()) << EventNames().join(QLatin1Char(' ')).toStdString();

    // A code output is followed too; its base unit change is not announced.
    Mark();
    EXPECT_EQ(Function(3, "\"name\":\"Counter\""), "{\"result\":true}");
    names = EventNames();
    EXPECT_EQ(names, QStringList({"BlocklyMeasurementAdded"}));
}

// Follows the list of data sets of one column from its first run to the deletion of that run. The
// empty list must be sent too, or the page would keep offering the deleted run.
TEST_F(SenseAndControlEventsTest, TheDataSetListIsSentForTheFirstRunAndAfterEveryDeletionDownToEmpty)
{
    ExperimentUID column;
    ASSERT_TRUE(RunOnEngine([&] {
        column = mRepository->AddUserEnteredData(QStringLiteral("Height"), ZData::DataType::Numeric, true)
                         .GetDataSourceID();
    }));
    Mark();
    ASSERT_TRUE(RunOnEngine([&] {
        mRepository->StartCollectingRunData(ZData::DataParameter::DataGroup::Run, 1, QStringLiteral("Run 1"),
                                            ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue);
        mRepository->StopCollectingRunData();
    }));
    std::vector<SenseTest::PageEvent> events = Events();
    ASSERT_FALSE(events.empty());
    QString list;
    // The list is built by the same function of the model, on the engine, and must hold exactly
    // one data set after one run.
    ASSERT_TRUE(RunOnEngine([&] {
        int count = 0;
        list = SenseAndControlViewModel::BuildDataSetListInfo(mRepository->GetDataMeasurement(column), count);
        EXPECT_EQ(count, 1);
    }));
    const QString updated = QStringLiteral("MeasurementEUID:\"%1\", DataSetList:%2").arg(Braced(column), list);
    bool found = false;
    // Recording a run can raise other events as well, so one exact match anywhere in the log is
    // enough.
    for (const SenseTest::PageEvent& event : events)
        found = found || (event.name == QStringLiteral("BlocklyDataSetListUpdated") && event.args == updated);
    EXPECT_TRUE(found) << updated.toStdString();
    // The run was started as "Run 1" with an ordinary space, but the list shows a no-break space
    // (0x00A0) between the word and the number. A search with a plain space would not find it.
    EXPECT_NE(list.indexOf(QStringLiteral("Run") + QChar(0x00A0) + QStringLiteral("1")), -1);

    Mark();
    ASSERT_TRUE(RunOnEngine([&] {
        mRepository->DeleteDataRun(ZData::DataParameter::DataGroup::Run, 1, false,
                                   ZData::DeleteRunReason::UserDeletedRun);
    }));
    events = Events();
    ASSERT_FALSE(events.empty());
    // The list update must be the last event of the deletion, and having no runs is written as []
    // rather than left out.
    EXPECT_EQ(events.back().name, QStringLiteral("BlocklyDataSetListUpdated"));
    EXPECT_EQ(events.back().args, QStringLiteral("MeasurementEUID:\"%1\", DataSetList:[]").arg(Braced(column)));
}

// Raises each status from 0 to 7 for an Actuna and for a Progna. Statuses 1, 6 and 7 give no
// event, and the Progna gives none for any status.
TEST_F(SenseAndControlEventsTest, ScriptStatusCodesBecomeWordsAndUploadFailuresAndEventFourStaySilent)
{
    // A null flags pointer means that no event is expected. The flags are the words true and false
    // here, while the status sent after a query uses 1 and 0. Status 3 is the only one with
    // codeExecuting:true; 0, 4 and 5 share one text.
    const struct
    {
        int status;
        const char* flags;
    } cases[] = {{0, "codeUploaded:true, codeExecuting:false"},  {1, nullptr},
                 {2, "codeUploaded:false, codeExecuting:false"}, {3, "codeUploaded:true, codeExecuting:true"},
                 {4, "codeUploaded:true, codeExecuting:false"},  {5, "codeUploaded:true, codeExecuting:false"},
                 {6, nullptr},                                    {7, nullptr}};
    FakeInterface* actuna = nullptr;
    FakeInterface* progna = nullptr;
    ASSERT_TRUE(RunOnEngine([&] {
        actuna = AddDevice(1057, QStringLiteral("A"));
        progna = AddDevice(1056, QStringLiteral("P"));
    }));
    for (const auto& c : cases) {
        Mark();
        ASSERT_TRUE(RunOnEngine([&] {
            Zelka::TorvucodeStatusChangedEventArgs args(actuna, Zelka::TorvucodeStatus::Enum(c.status));
            mHardware->TorvucodeStatusChanged.Raise(*mHardware, args);
            // The same status from a Progna goes into the same marked stretch, so an event for it
            // would show up as an extra entry in the list below.
            Zelka::TorvucodeStatusChangedEventArgs other(progna, Zelka::TorvucodeStatus::Enum(c.status));
            mHardware->TorvucodeStatusChanged.Raise(*mHardware, other);
        }));
        const QStringList texts = Texts();
        if (!c.flags) {
            EXPECT_TRUE(texts.isEmpty()) << c.status;
            continue;
        }
        EXPECT_EQ(texts, QStringList({QStringLiteral("BlocklyActunaStatusChanged interfaceUUID:\"%1\", %2")
                                              .arg(Braced(actuna->GetInterfaceEUID()), QLatin1String(c.flags))}))
                << c.status;
    }
}

// Outputs are compared across interfaces: two carts with an output named Fan make both names
// qualified, and removing one makes the other plain again.
TEST_F(SenseAndControlEventsTest, OutputsOfTheDrivenGroupsAreAnnouncedAndQualifiedAcrossInterfaces)
{
    FakeInterface* first = nullptr;
    FakeInterface* second = nullptr;
    FakeOutput* fan = nullptr;
    FakeOutput* other = nullptr;
    // The output travels as the sender and the arguments name just its interface, so a handler has
    // to take the output from the sender. The decltype lets one lambda serve the four output
    // events used here.
    const auto raise = [](decltype(mHardware->OutputAdded)& event, FakeOutput* output) {
        Zelka::OutputChangedEventArgs args(output->mInterface, false);
        event.Raise(*output, args);
    };
    ASSERT_TRUE(RunOnEngine([&] {
        first = AddDevice(1029, QStringLiteral("R-1"));
        second = AddDevice(1029, QStringLiteral("R-2"));
        fan = AddOutput(first, 7, QStringLiteral("Fan"));
        fan->mQualifiedName = QStringLiteral("Fan, R-1");
        raise(mHardware->OutputAdded, fan);
        // Made with 9 where the fan has 7, this output is not announced.
        FakeOutput* hidden = AddOutput(first, 9, QStringLiteral("Hidden"));
        raise(mHardware->OutputAdded, hidden);
        // A plain change of an output sends nothing; just its adding, renaming and removal reach
        // the page.
        raise(mHardware->OutputChanged, fan);
    }));
    // Kept as a constant because it is expected twice: when the fan is first added and when it is
    // alone again at the end.
    const QString fanPlain = QStringLiteral("interfaceUUID:\"%1\", outputUUID:\"%2\", outputName:\"Fan\", supportsOutput:1, "
                                            "supportsFrequency:0, freqRange:\"\", supportsWaveform:0")
                                     .arg(Braced(first->GetInterfaceEUID()), Braced(fan->GetExperimentUID()));
    EXPECT_EQ(Texts(), QStringList({QStringLiteral("BlocklyOutputAdded ") + fanPlain}));

    Mark();
    ASSERT_TRUE(RunOnEngine([&] {
        other = AddOutput(second, 7, QStringLiteral("Fan"));
        other->mQualifiedName = QStringLiteral("Fan, R-2");
        raise(mHardware->OutputAdded, other);
    }));
    // The second text is the plain one with the name swapped. The quotes in the pattern limit the
    // replacement to the name value, and replace works on a copy, so fanPlain stays unchanged for
    // the last check.
    EXPECT_EQ(Texts(),
              QStringList({QStringLiteral("BlocklyOutputAdded interfaceUUID:\"%1\", outputUUID:\"%2\", outputName:\"Fan, R-2\", "
                                          "supportsOutput:1, supportsFrequency:0, freqRange:\"\", supportsWaveform:0")
                                   .arg(Braced(second->GetInterfaceEUID()), Braced(other->GetExperimentUID())),
                           QStringLiteral("BlocklyOutputRenamed ") + QString(fanPlain).replace(
                                   QStringLiteral("\"Fan\""), QStringLiteral("\"Fan, R-1\""))}));

    Mark();
    ASSERT_TRUE(RunOnEngine([&] {
        // Raised while both fans are present, so the renamed output is reported with its
        // qualifier.
        raise(mHardware->OutputIDNameChanged, other);
        // Gone from the second cart: the fan that is left needs no qualifier any more.
        second->mOutputs.removeAll(other);
        raise(mHardware->OutputRemoved, other);
    }));
    // The removal carries the ids and the plain name but none of the supports fields. The rename
    // of the remaining fan follows it.
    EXPECT_EQ(Texts(),
              QStringList({QStringLiteral("BlocklyOutputRenamed interfaceUUID:\"%1\", outputUUID:\"%2\", "
                                          "outputName:\"Fan, R-2\", supportsOutput:1, supportsFrequency:0, "
                                          "freqRange:\"\", supportsWaveform:0")
                                   .arg(Braced(second->GetInterfaceEUID()), Braced(other->GetExperimentUID())),
                           QStringLiteral("BlocklyOutputRemoved interfaceUUID:\"%1\", outputUUID:\"%2\", outputName:\"Fan\"")
                                   .arg(Braced(second->GetInterfaceEUID()), Braced(other->GetExperimentUID())),
                           QStringLiteral("BlocklyOutputRenamed ") + fanPlain}));
}

// An accessory is identified to the page by the interface id of its cart, and its name ends with
// the id of the cart, R-3, even though there is just one cart.
TEST_F(SenseAndControlEventsTest, LauncherAccessoriesAreAnnouncedByTheirCart)
{
    FakeInterface* cart = nullptr;
    ASSERT_TRUE(RunOnEngine([&] {
        cart = AddDevice(1029, QStringLiteral("R-3"));
        // Type 2 is announced for all three events and type 1 for none, so six raises lead to
        // three events.
        for (int type : {2, 1}) {
            Zelka::AccessoryChangedEventArgs args(cart, Zelka::AccessoryDeviceType::Enum(type));
            mHardware->AccessoryAdded.Raise(*mHardware, args);
            mHardware->AccessoryIDNameChanged.Raise(*mHardware, args);
            mHardware->AccessoryRemoved.Raise(*mHardware, args);
        }
        // Without a cart there is neither an id nor a name to send, so this raise must stay
        // silent.
        Zelka::AccessoryChangedEventArgs none(nullptr, Zelka::AccessoryDeviceType::Enum(2));
        mHardware->AccessoryAdded.Raise(*mHardware, none);
    }));
    const QString id = Braced(cart->GetInterfaceEUID());
    EXPECT_EQ(Texts(),
              QStringList({QStringLiteral("BlocklyAccessoryAdded accessoryUUID:\"%1\", accessoryName:\"Launcher \\\"L\\\", R-3\"")
                                   .arg(id),
                           QStringLiteral("BlocklyAccessoryRenamed accessoryUUID:\"%1\", accessoryName:\"Launcher \\\"L\\\", "
                                          "R-3\"")
                                   .arg(id),
                           QStringLiteral("BlocklyAccessoryRemoved accessoryUUID:\"%1\"").arg(id)}));
}

// Raises the events of the import helper directly, without importing anything. Errors are passed
// on at once, while renames are gathered and sent together on request.
TEST_F(SenseAndControlEventsTest, TheImportReportsUnsupportedInterfacesAndCollectsRenames)
{
    ASSERT_TRUE(RunOnEngine([&] {
        BlocklyXMLExportImportHelper& helper = mModel->GetImportHelper();
        EXPECT_EQ(helper.mHardwareConstructor != nullptr, true);
        // The vectors are compared element by element, so the order of the types counts too: 13
        // stands before 11 and 12.
        EXPECT_EQ(helper.mUnsupportedInterfaceTypes,
                  std::vector<ZData::InterfaceType::Enum>({ZData::InterfaceType::Enum(9), ZData::InterfaceType::Enum(10),
                                                           ZData::InterfaceType::Enum(13), ZData::InterfaceType::Enum(11),
                                                           ZData::InterfaceType::Enum(12), ZData::InterfaceType::Enum(20)}));
        helper.MatchError.Raise(helper, ZHardwareMatcherErrorEventArgs(0, ZData::InterfaceType::Enum(13)));
        // Error code 1 is raised for the same type as code 0 but leads to no event; the expected
        // list below has code 0 alone.
        helper.MatchError.Raise(helper, ZHardwareMatcherErrorEventArgs(1, ZData::InterfaceType::Enum(13)));
        helper.MatchRename.Raise(helper, ZHardwareMatcherRenameEventArgs(QStringLiteral("Old \"1\""), QStringLiteral("New 1")));
        helper.MatchRename.Raise(helper, ZHardwareMatcherRenameEventArgs(QStringLiteral("Old 2"), QStringLiteral("New 2")));
        // The names are stored as they came, with bare quotes; escaping happens when the event is
        // built. Old and new names sit at the same index, so entry 0 pairs Old "1" with New 1.
        EXPECT_EQ(mModel->GetImportOldNames(), QStringList({"Old \"1\"", "Old 2"}));
        EXPECT_EQ(mModel->GetImportNewNames(), QStringList({"New 1", "New 2"}));
        // Both renames go out in one event, and nothing is sent for them before this call.
        mModel->SendImportRenameEvent();
    }));
    EXPECT_EQ(Texts(),
              QStringList({QStringLiteral("BlocklyImportError ErrorCode:0, Name:\"%1\"").arg(Name(13)),
                           QStringLiteral("BlocklyImportRename OldNames:[\"Old \\\"1\\\"\",\"Old 2\"], NewNames:[\"New 1\",\"New 2\"]")}));
}

} // namespace

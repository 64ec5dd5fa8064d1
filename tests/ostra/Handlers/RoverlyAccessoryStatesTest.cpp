// The cart's fan and motor outputs and the accessory states of the
// experiment XML, on carts that record what reaches them.
#include "Handlers/CartAccessoryFixture.h"
#include "hardware/RoverlyAccessories.h"


#include <QDomDocument>

#include <algorithm>
#include <iterator>

using CartTest::Text;

namespace {

using Calls = QList<QPair<int, double>>;

// The tests read and set the handler's maps and fields directly, so each use of this reference
// sits inside a RunOnEngine lambda. Keep it that way when adding a check, so that the state is
// touched where the handler itself works.
RoverlyAccessories& Handler()
{
    return RoverlyAccessories::sInstance;
}

// Turns the plain numbers of the tests into output kinds: 7 is filed in mFanOutputs and 12 in
// mMotorOutputs, while 6 stands for a kind the handler keeps no records of.
Zelka::OutputDeviceType::Enum Kind(int kind)
{
    return Zelka::OutputDeviceType::Enum(kind);
}

// In these tests 0 is off, 1 is on at once and 2 is on while recording.
Zelka::OutputEnabledType::Enum Enabled(int type)
{
    return Zelka::OutputEnabledType::Enum(type);
}

// An element "RoverlyAccessoryState" holding the children's text.
QDomElement State(QDomDocument& document, const QString& children)
{
    return CartTest::Element(document, QStringLiteral("<RoverlyAccessoryState>%1</RoverlyAccessoryState>").arg(children));
}

} // namespace

// The helpers carry XML in and out of the handler on the engine side, and turn elements into
// string lists so that a failing comparison prints the whole difference.
class RoverlyAccessoryStatesTest : public CartAccessoryFixture
{
protected:
    // The root element is made in the caller's document. QDomElement is a handle to a shared node,
    // so the children that Save appends through its own handle are visible in the element returned
    // here.
    QDomElement Saved(QDomDocument& document)
    {
        QDomElement element = document.createElement(QStringLiteral("RoverlyAccessoryState"));
        document.appendChild(element);
        EXPECT_TRUE(RunOnEngine([&] { Handler().Save(element); }));
        return element;
    }
    // Expects the root element that State or Saved returns, not the document. Calling it again
    // with the same element is a second, full open, which some tests use to count sends and
    // references.
    void Open(QDomElement element)
    {
        EXPECT_TRUE(RunOnEngine([&] { Handler().Open(element); }));
    }
    // Every child as its name and its attributes in name order.
    static QStringList Described(const QDomElement& parent)
    {
        QStringList lines;
        for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            QStringList attributes;
            const QDomNamedNodeMap map = child.attributes();
            for (int i = 0; i < map.count(); ++i)
                attributes << map.item(i).nodeName() + QLatin1Char('=') + map.item(i).nodeValue();
            // QDomNamedNodeMap keeps no particular order, so without sorting two equal elements
            // could give different lines. The order of the children is left as it is, and a
            // comparison therefore also checks the order in which states are written.
            attributes.sort();
            lines << child.tagName() + QLatin1Char(' ') + attributes.join(QLatin1Char(' '));
        }
        return lines;
    }
    static QStringList ChildNames(const QDomElement& parent)
    {
        QStringList names;
        for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
            names << child.tagName();
        return names;
    }
    // Fetches the recorded calls on the engine and hands back the list, for checks made outside a
    // RunOnEngine lambda.
    QStringList OutputCalls(FakeWiredInterface* cart)
    {
        return OnEngine<QStringList>([cart] { return cart->mOutputCalls; });
    }
};

// ---- outputs ----

TEST_F(RoverlyAccessoryStatesTest, ANewOutputGetsTheInitialSettingsAndIsNotTheUsers)
{
    FakeWiredInterface* cart = nullptr;
    TorvuOutput* fan = AddOutputCart(7, &cart);
    ASSERT_NE(fan, nullptr);
    EXPECT_TRUE(RunOnEngine([&] {
        const ExperimentUID id = fan->GetExperimentUID();
        // Guards the at() calls below, which throw when the id is missing. Inside a lambda a
        // failed ASSERT leaves just the lambda, so the check after RunOnEngine still runs.
        ASSERT_EQ(Handler().mFanOutputs.count(id), 1u);
        EXPECT_TRUE(Handler().mFanOutputs.at(id).mConnected);
        EXPECT_FALSE(Handler().mFanOutputs.at(id).mChangedByUser);
        // The initial settings are a voltage of 100 with the output off. The other tests rely on
        // this 100 to tell an untouched output from one that was set.
        EXPECT_EQ(fan->GetOutputVoltage(), 100.0);
        EXPECT_EQ(int(fan->GetOutputEnabledType()), 0);
        EXPECT_FALSE(fan->IsOutputEnabled());
        EXPECT_TRUE(Handler().HasConnectedRoverlyFan());
        EXPECT_FALSE(Handler().HasConnectedRoverlyMotor());
        EXPECT_FALSE(Handler().HasRoverlyFanChanges());
        // Making the record on connection takes no reference. The first one comes with a change by
        // the user, as the next test shows.
        EXPECT_EQ(fan->GetReferenceCount(), 0);

        // A disconnection of an output never seen makes no record; other kinds are no cart outputs.
        const ExperimentUID unseen = ExperimentUID::createUuid();
        // The answer says whether the kind is a cart output, not whether a record was made: 12
        // gives true although the count below stays 0, and 6 gives false.
        EXPECT_TRUE(Handler().SetRoverlyOutputConnected(unseen, Kind(12), false));
        EXPECT_EQ(Handler().mMotorOutputs.count(unseen), 0u);
        EXPECT_FALSE(Handler().SetRoverlyOutputConnected(unseen, Kind(6), true));

        // The removal arrives through the hardware event rather than a direct call, which also
        // shows that the handler listens to it. The record stays in the map and just loses
        // mConnected, so at(id) still finds it.
        Zelka::OutputChangedEventArgs gone(cart, false);
        Zelka::Hardware()->OutputRemoved.Raise(*fan, gone);
        EXPECT_FALSE(Handler().mFanOutputs.at(id).mConnected);
        EXPECT_FALSE(Handler().HasConnectedRoverlyFan());
    }));
    // One entry for the whole scenario: the initial settings switch the output off once, and
    // neither the unseen id nor the removal sends anything more.
    EXPECT_EQ(OutputCalls(cart), QStringList{QStringLiteral("enabled:0")});
}

TEST_F(RoverlyAccessoryStatesTest, AnOutputFoundByKindIsCachedUnderItsOwnIdWithOneReference)
{
    TorvuOutput* fan = AddOutputCart(7);
    EXPECT_TRUE(RunOnEngine([&] {
        // A null id makes the lookup fall back to the kind. With just a fan cart plugged in, 7
        // finds the fan and 12 finds nothing.
        EXPECT_EQ(Handler().GetInterfaceAccessoryOutput(ExperimentUID(), Kind(7)), fan);
        EXPECT_EQ(Handler().GetInterfaceAccessoryOutput(ExperimentUID(), Kind(12)), nullptr);
        EXPECT_TRUE(Handler().SetOutputValue(ExperimentUID(), Kind(7), 55.0));
        // The change was made with a null id but must be filed under the fan's own id, or later
        // calls that name the fan would miss it. The count for the null id below confirms that no
        // second record appears.
        const RoverlyOutputInfo& info = Handler().mFanOutputs.at(fan->GetExperimentUID());
        EXPECT_EQ(info.mThrust, 55.0);
        // Setting the value alone leaves the enabled type as it was, here the initial 0.
        EXPECT_EQ(int(info.mEnabledType), 0);
        EXPECT_TRUE(info.mChangedByUser);
        EXPECT_EQ(Handler().mFanOutputs.count(ExperimentUID()), 0u);
        // The fan already had a record from its connection, so the reference belongs to the first
        // caching of a user's change and not to the creation of the record.
        EXPECT_EQ(fan->GetReferenceCount(), 1);
        EXPECT_TRUE(Handler().SetOutputSettings(fan->GetExperimentUID(), Kind(7), 20.0, Enabled(1), true));
        EXPECT_EQ(fan->GetReferenceCount(), 1) << "only the first caching adds one";
        EXPECT_TRUE(Handler().HasRoverlyFanChanges());
        EXPECT_EQ(Handler().GetChangedOutputKeys(Handler().mFanOutputs),
                  QList<ExperimentUID>{fan->GetExperimentUID()});

        // Caching needs an id and a cart kind; the lookup still drives an output of another kind.
        EXPECT_FALSE(Handler().CacheOutputSettings(ExperimentUID(), Kind(7), 1.0, Enabled(0)));
        EXPECT_FALSE(Handler().CacheOutputSettings(fan->GetExperimentUID(), Kind(6), 1.0, Enabled(0)));
        // False here does not mean that nothing happened. The output is found by its id and driven
        // to 30, then caching refuses kind 6, so the fan's record keeps the 20 from the call
        // before.
        EXPECT_FALSE(Handler().SetOutputSettings(fan->GetExperimentUID(), Kind(6), 30.0, Enabled(0), false));
        EXPECT_EQ(fan->GetOutputVoltage(), 30.0);
        EXPECT_EQ(Handler().mFanOutputs.at(fan->GetExperimentUID()).mThrust, 20.0);

        // The output keeps the user's reference after the accessory goes.
        fan->SetAccessoryConnected(false);
        EXPECT_TRUE(Handler().IsOutputAvailable(fan));
        EXPECT_FALSE(Handler().IsOutputAvailable(nullptr));
    }));
}

TEST_F(RoverlyAccessoryStatesTest, OnWhileRecordingWithEnabledSwitchesOffThenOnAgain)
{
    FakeWiredInterface* cart = nullptr;
    TorvuOutput* fan = AddOutputCart(7, &cart);
    EXPECT_TRUE(RunOnEngine([&] {
        // Starts with the output already on. Otherwise the switch off, which is the point of this
        // test, could not be told from the initial state.
        fan->SetOutputEnabledType(Enabled(1));
        ASSERT_TRUE(fan->IsOutputEnabled());
        // Drops the calls made by the connection and by the line above, so that the list compared
        // below holds what SetOutputState sends and nothing else.
        cart->mOutputCalls.clear();
        EXPECT_TRUE(Handler().SetOutputState(fan->GetExperimentUID(), Kind(7), Enabled(2), true));
        // The order matters: the output is first switched off, then on again under type 2. A
        // handler that skipped the switch because the output is already on would leave this list
        // short.
        EXPECT_EQ(cart->mOutputCalls, (QStringList{"enabled:0", "enabled:1"}));
        EXPECT_TRUE(fan->IsOutputEnabled());
        EXPECT_EQ(int(fan->GetOutputEnabledType()), 2);
        EXPECT_EQ(int(Handler().mFanOutputs.at(fan->GetExperimentUID()).mEnabledType), 2);
        // SetOutputState is given no thrust, so the record must still hold the initial 100.
        EXPECT_EQ(Handler().mFanOutputs.at(fan->GetExperimentUID()).mThrust, 100.0);

        // The device refusing the switch is the answer.
        cart->mOutputsAnswer = false;
        EXPECT_FALSE(Handler().SetOutputState(fan->GetExperimentUID(), Kind(7), Enabled(0), false));
    }));
}

TEST_F(RoverlyAccessoryStatesTest, OutputsAreListedPerCartAndKind)
{
    FakeWiredInterface* fanCart = nullptr;
    FakeWiredInterface* motorCart = nullptr;
    EXPECT_TRUE(RunOnEngine([] {
        JSONDocument reply("1");
        // With no cart the answer is false, yet both lists are present and empty, so a reader of
        // the reply can take their sizes without checking the answer first.
        EXPECT_FALSE(Handler().EnumerateRoverlyOutputDeviceNamesAndIDs(Kind(12), reply));
        EXPECT_EQ(reply["DeviceNames"].Size(), 0u);
        EXPECT_EQ(reply["DeviceIDs"].Size(), 0u);
    }));
    TorvuOutput* fan = AddOutputCart(7, &fanCart, QStringLiteral("Cart A"));
    TorvuOutput* motor = AddOutputCart(12, &motorCart, QStringLiteral("Cart B"));
    EXPECT_TRUE(RunOnEngine([&] {
        JSONDocument reply("1");
        EXPECT_TRUE(Handler().EnumerateRoverlyOutputDeviceNamesAndIDs(Kind(12), reply));
        // Two output carts are connected, but kind 12 lists the motor alone. Names and ids are
        // parallel lists, with index 0 of both describing the same output.
        ASSERT_EQ(reply["DeviceNames"].Size(), 1u);
        EXPECT_EQ(Text(reply["DeviceNames"][0]), QStringLiteral("Motor"));
        EXPECT_EQ(Text(reply["DeviceIDs"][0]), motor->GetExperimentUID().toString());
        // Two carts are not enough to qualify a name, as neither carries a motion sensor yet. The
        // same call gives "Fan, Cart A" once both have one.
        EXPECT_EQ(Handler().GetQualifiedOutputName(fan), QStringLiteral("Fan"));
        EXPECT_EQ(Handler().GetQualifiedOutputName(motor), QStringLiteral("Motor"));
        EXPECT_EQ(Handler().GetQualifiedOutputName(nullptr), QString());
    }));
    // Two motion sensors qualify the names with the interfaces'.
    Plug(fanCart, 2027);
    Plug(motorCart, 2027);
    EXPECT_TRUE(RunOnEngine([&] {
        EXPECT_EQ(Handler().GetQualifiedOutputName(fan), QStringLiteral("Fan, Cart A"));
        JSONDocument reply("1");
        // Here the caller's base name is used in place of the output's own, so "M" on Cart B
        // becomes "M, Cart B". Accessory kind 4 matches the motor cart and not the fan cart.
        Handler().EnumerateDeviceNamesAndIDs(Zelka::AccessoryDeviceType::Enum(4), QStringLiteral("M"), reply);
        ASSERT_EQ(reply["DeviceIDs"].Size(), 1u);
        EXPECT_EQ(Text(reply["DeviceIDs"][0]), motor->GetExperimentUID().toString()) << "its output's id";
        EXPECT_EQ(Text(reply["DeviceNames"][0]), QStringLiteral("M, Cart B"));
    }));
}

// ---- experiment XML ----

TEST_F(RoverlyAccessoryStatesTest, NothingChangedWritesNothing)
{
    FakeWiredInterface* cart = AddCart(3);
    AddOutputCart(7);
    // The query and the connected fan put the handler to use without any change by the user. A
    // record such as the fan's exists at this point, so Save has to go by the changed flags and
    // not by whether the maps are empty.
    Cart("getVectorDisplayStrings");
    QDomDocument document;
    EXPECT_FALSE(Saved(document).hasChildNodes());
    EXPECT_TRUE(RunOnEngine([] {
        EXPECT_FALSE(Handler().HasVectorDisplayChanges());
        EXPECT_FALSE(Handler().mHasLobrexSettings);
        EXPECT_FALSE(Handler().HasRoverlyFanChanges());
        EXPECT_FALSE(Handler().HasRoverlyMotorChanges());
    }));
    (void)cart;
}

TEST_F(RoverlyAccessoryStatesTest, TwoSavedDisplaysAreRestoredAndTheFirstBecomesCurrent)
{
    FakeWiredInterface* first = AddCart(3);
    FakeWiredInterface* second = AddCart(3);
    // In id order, as the handler writes them.
    const QString low = first->GetInterfaceEUID() < second->GetInterfaceEUID() ? first->GetInterfaceEUID().toString()
                                                                                : second->GetInterfaceEUID().toString();
    // Ids need not follow the order in which the carts were added, so the cart of the lower id is
    // looked up again here. The expectations about the first state hold for this cart alone.
    FakeWiredInterface* lowCart = low == first->GetInterfaceEUID().toString() ? first : second;
    FakeWiredInterface* highCart = lowCart == first ? second : first;
    QDomDocument document;
    const QDomElement element = State(
            document,
            QStringLiteral(R"(<RoverlyVectorDisplayState EUID="%1" VectorDisplayMeasType="3" VectorDisplayRangeA="2"/>)"
                           R"(<RoverlyVectorDisplayState EUID="%2" VectorDisplayMeasType="7" VectorDisplayRangeAx="x"
                               VectorDisplayChangeSign="1"/>)")
                    .arg(low, highCart->GetInterfaceEUID().toString()));
    Open(element);
    // Opened twice on purpose: the sends and the references below must both come out as two, which
    // shows that an open repeats its work even when the values are the same.
    Open(element);
    EXPECT_TRUE(RunOnEngine([&] {
        EXPECT_EQ(Handler().mCurrentVectorDisplay, lowCart->GetInterfaceEUID());
        const VectorDislayInfo& a = Handler().mVectorDisplays.at(lowCart->GetInterfaceEUID());
        EXPECT_EQ(int(a.mMode), 3);
        // The range is stored at the index of its mode: VectorDisplayRangeA goes with mode 3, so
        // "2" lands in mRanges[3] and is what gets sent along with mode 3.
        EXPECT_EQ(a.mRanges[3], 2.0);
        // An opened state counts as a change by the user, which is why the next save writes it
        // again.
        EXPECT_TRUE(a.mChangedByUser);
        const VectorDislayInfo& b = Handler().mVectorDisplays.at(highCart->GetInterfaceEUID());
        EXPECT_EQ(int(b.mMode), 2) << "7 is no mode";
        EXPECT_EQ(b.mRanges[2], 0.0) << "a range that is no number";
        EXPECT_EQ(b.mRanges[1], 5.0) << "a missing range stays";
        EXPECT_TRUE(b.mChangeSign);
        EXPECT_EQ(lowCart->mVectrolModes, (Calls{qMakePair(3, 2.0), qMakePair(3, 2.0)}));
        // Mode 7 falls back to 2, whose range "x" was read as 0, and the changed sign makes that
        // -0.0. Since -0.0 == 0.0, this compares mode and size but cannot detect a lost sign; the
        // test of the saved and reopened records does that with -0.3.
        EXPECT_EQ(highCart->mVectrolModes, (Calls{qMakePair(2, -0.0), qMakePair(2, -0.0)}));
        for (FakeWiredInterface* cart : {lowCart, highCart}) {
            EXPECT_EQ(cart->GetAccessories(Zelka::AccessoryDeviceType::Enum(3))
                              .first()
                              ->GetHardwareAssetInterface()
                              ->GetReferenceCount(),
                      2)
                    << "each open adds one";
        }
    }));
    QDomDocument again;
    const QDomElement saved = Saved(again);
    EXPECT_EQ(ChildNames(saved), (QStringList{"RoverlyVectorDisplayState", "RoverlyVectorDisplayState"}));
    EXPECT_EQ(saved.firstChildElement().attribute(QStringLiteral("EUID")), low);
    EXPECT_EQ(saved.firstChildElement().attribute(QStringLiteral("VectorDisplayRangeA")), QStringLiteral("2"));
    // The opened state had no such attribute. A missing sign reads as false, and the save writes
    // it out in full.
    EXPECT_EQ(saved.firstChildElement().attribute(QStringLiteral("VectorDisplayChangeSign")), QStringLiteral("FALSE"));
}

TEST_F(RoverlyAccessoryStatesTest, ADisplayStateOfNoKnownCartGoesToTheDisplayFoundByKind)
{
    FakeWiredInterface* cart = AddCart(3);
    QDomDocument document;
    Open(State(document, QStringLiteral(R"(<RoverlyVectorDisplayState EUID="nothing" VectorDisplayMeasType="1"/>)")));
    EXPECT_TRUE(RunOnEngine([&] {
        // "nothing" does not parse as an id, so the state is filed under the null id with its mode
        // 1. The display found by kind is a separate record, which is why the cart receives mode 2
        // with range 5 and not mode 1.
        EXPECT_EQ(Handler().mVectorDisplays.at(ExperimentUID()).mMode, Zelka::VectrolMode::Enum(1));
        // The display found by kind is sent its own record, made with the initial values.
        EXPECT_EQ(cart->mVectrolModes, (Calls{qMakePair(2, 5.0)}));
        EXPECT_EQ(Handler().mVectorDisplays.count(cart->GetInterfaceEUID()), 1u);
        // A state without a usable id must not become the current display.
        EXPECT_TRUE(Handler().mCurrentVectorDisplay.isNull());
    }));
}

TEST_F(RoverlyAccessoryStatesTest, TheLauncherStateKeepsItsTypeUnlessDistanceOrTime)
{
    FakeWiredInterface* launcher = AddCart(2);
    struct Case
    {
        const char* type;
        int expectedType;
        QPair<int, double> sent;
    };
    // Type 1 sends the distance and type 2 the time, so each row sends either 7 or 0.5. "3" and
    // "0" are neither, and leave the type at 1; "2" replaces it. The empty string stands for a
    // missing attribute.
    const Case cases[] = {{"3", 1, qMakePair(1, 7.0)}, {"0", 1, qMakePair(1, 7.0)}, {"2", 2, qMakePair(2, 0.5)},
                          {"", 2, qMakePair(2, 0.5)}};
    for (const Case& c : cases) {
        EXPECT_TRUE(RunOnEngine([launcher] {
            // Each round starts from type 1 with an empty list, as the handler and the cart both
            // outlive the loop body. Without this, the 2 set by the third row would carry on.
            Handler().mLobrexTriggerType = Zelka::BallisticLauncherTriggerType::Enum(1);
            launcher->mLobrexModes.clear();
        }));
        QDomDocument document;
        // For the row without the attribute the type is preset to 2, so that the expected 2 can
        // only be the kept value and not a default of 1.
        const QString type = *c.type ? QStringLiteral(" LobrexTriggerType=\"%1\"").arg(QLatin1String(c.type)) : QString();
        if (!*c.type)
            EXPECT_TRUE(RunOnEngine([] { Handler().mLobrexTriggerType = Zelka::BallisticLauncherTriggerType::Enum(2); }));
        Open(State(document,
                   QStringLiteral(R"(<LobrexState%1 LobrexTriggerDistance="7" LobrexTriggerTIme="0.5"/>)").arg(type)));
        EXPECT_TRUE(RunOnEngine([&] {
            EXPECT_TRUE(Handler().mHasLobrexSettings);
            EXPECT_EQ(int(Handler().mLobrexTriggerType), c.expectedType) << c.type;
            EXPECT_EQ(Handler().mLobrexTriggerDistance, 7.0);
            EXPECT_EQ(Handler().mLobrexTriggerTime, 0.5);
            // Comparing with a list of one also checks that an open sends a single mode, not one
            // for the distance and one for the time.
            EXPECT_EQ(launcher->mLobrexModes, Calls{c.sent}) << c.type;
        }));
    }
    // Four rows were opened and each open added one reference, whether or not its type was
    // accepted.
    EXPECT_EQ(OnEngine<int>([launcher] {
                  return launcher->GetAccessories(Zelka::AccessoryDeviceType::Enum(2))
                          .first()
                          ->GetHardwareAssetInterface()
                          ->GetReferenceCount();
              }),
              4);
    QDomDocument document;
    const QDomElement lobrex = Saved(document).firstChildElement(QStringLiteral("LobrexState"));
    EXPECT_EQ(lobrex.attribute(QStringLiteral("LobrexTriggerType")), QStringLiteral("2"));
    EXPECT_EQ(lobrex.attribute(QStringLiteral("LobrexTriggerDistance")), QStringLiteral("7"));
    // XML attribute names are case-sensitive, and this spelling is the one both Open and Save use.
    // Correcting it on one side would lose the time of saved experiments.
    EXPECT_EQ(lobrex.attribute(QStringLiteral("LobrexTriggerTIme")), QStringLiteral("0.5"));
}

TEST_F(RoverlyAccessoryStatesTest, OnIsSavedAsOffAndOutputStatesAreSentAgain)
{
    FakeWiredInterface* cart = nullptr;
    TorvuOutput* fan = AddOutputCart(7, &cart);
    TorvuOutput* motor = AddOutputCart(12);
    EXPECT_TRUE(RunOnEngine([&] {
        // The fan is on at once and the motor on while recording. The saved attribute tells just
        // the latter apart, so the fan's 1 is written as FALSE and comes back as 0.
        EXPECT_TRUE(Handler().SetOutputSettings(fan->GetExperimentUID(), Kind(7), 40.0, Enabled(1), true));
        EXPECT_TRUE(Handler().SetOutputSettings(motor->GetExperimentUID(), Kind(12), -25.0, Enabled(2), false));
    }));
    QDomDocument document;
    QDomElement saved = Saved(document);
    EXPECT_EQ(ChildNames(saved), (QStringList{"RoverlyFanState", "RoverlyMotorState"}));
    const QDomElement fanState = saved.firstChildElement(QStringLiteral("RoverlyFanState"));
    EXPECT_EQ(fanState.attribute(QStringLiteral("EUID")), fan->GetExperimentUID().toString());
    EXPECT_EQ(fanState.attribute(QStringLiteral("Thrust")), QStringLiteral("40"));
    EXPECT_EQ(fanState.attribute(QStringLiteral("EnableOnRecord")), QStringLiteral("FALSE"));
    const QDomElement motorState = saved.firstChildElement(QStringLiteral("RoverlyMotorState"));
    EXPECT_EQ(motorState.attribute(QStringLiteral("Thrust")), QStringLiteral("-25"));
    EXPECT_EQ(motorState.attribute(QStringLiteral("EnableOnRecord")), QStringLiteral("TRUE"));

    EXPECT_TRUE(RunOnEngine([&] {
        // Empties the records but gives back no references: the one the fan took with its settings
        // above is still counted at the end.
        Handler().Reset();
        // Back as a connected output, as the shim reports it.
        Handler().SetRoverlyOutputConnected(fan->GetExperimentUID(), Kind(7), true);
        // Switched on by hand so that the check for a disabled fan proves that the open switched
        // it off.
        fan->SetOutputEnabled(true);
        Handler().Open(saved);
        const RoverlyOutputInfo& info = Handler().mFanOutputs.at(fan->GetExperimentUID());
        EXPECT_EQ(int(info.mEnabledType), 0) << "on opens as off";
        EXPECT_EQ(info.mThrust, 40.0);
        EXPECT_TRUE(info.mChangedByUser);
        // Open replaces the settings of an existing record without clearing its connected flag.
        EXPECT_TRUE(info.mConnected) << "the output is still there";
        EXPECT_FALSE(fan->IsOutputEnabled());
        EXPECT_EQ(fan->GetOutputVoltage(), 40.0);
        EXPECT_EQ(fan->GetReferenceCount(), 2) << "the first caching and the open";
        EXPECT_EQ(int(motor->GetOutputEnabledType()), 2);
        EXPECT_EQ(motor->GetOutputVoltage(), -25.0);
        // After the reset the motor was not reported as connected again, so its record comes from
        // the XML alone. Its output is still found by id and receives the saved -25 and type 2.
        EXPECT_FALSE(Handler().mMotorOutputs.at(motor->GetExperimentUID()).mConnected);
    }));
}

TEST_F(RoverlyAccessoryStatesTest, AnOutputStateWithoutAnIdIsKeptButReachesNothing)
{
    TorvuOutput* fan = AddOutputCart(7);
    QDomDocument document;
    Open(State(document, QStringLiteral(R"(<RoverlyFanState Thrust="12" EnableOnRecord="TRUE"/>)")));
    EXPECT_TRUE(RunOnEngine([&] {
        // The state is kept under the null id. Unlike a display state, it is not passed on to an
        // output found by kind, so the fan stays at its initial 100 and gains no reference.
        ASSERT_EQ(Handler().mFanOutputs.count(ExperimentUID()), 1u);
        EXPECT_EQ(int(Handler().mFanOutputs.at(ExperimentUID()).mEnabledType), 2);
        EXPECT_EQ(fan->GetOutputVoltage(), 100.0);
        EXPECT_EQ(fan->GetReferenceCount(), 0);
    }));
}

TEST_F(RoverlyAccessoryStatesTest, ASaveOpensIntoAResetHandlerAsTheSameRecordsAndIsSentAgain)
{
    FakeWiredInterface* display = AddCart(3);
    Plug(display, 2027);
    FakeWiredInterface* launcher = AddCart(2);
    FakeWiredInterface* fanCart = nullptr;
    TorvuOutput* fan = AddOutputCart(7, &fanCart);
    Cart("getVectorDisplayStrings");
    // The empty deviceID names no cart; the change reaches the one display that is plugged in. The
    // changed sign turns the range 3 into the -0.3 expected after the open.
    Cart("setVectorDisplayInfo", R"({"deviceID":"","vectrolMode":4,"rangeValue":3,"changeSign":true})");
    Cart("setLobrexInfo", R"({"triggerType":2,"triggerDistanceValue":10,"triggerTimeValue":3})");
    // autoEnabled gives type 2 although fanEnabled is false, and the amplitude becomes the thrust
    // of 35.
    Fan("setBZSettings", R"({"amplitude":35,"fanEnabled":false,"autoEnabled":true})");

    std::map<ExperimentUID, VectorDislayInfo> displays;
    RoverlyAccessories::OutputMap fans;
    EXPECT_TRUE(RunOnEngine([&] {
        // Copied before the reset, since afterwards the handler's maps no longer hold the records
        // to compare with.
        displays = Handler().mVectorDisplays;
        fans = Handler().mFanOutputs;
    }));
    QDomDocument document;
    QDomElement saved = Saved(document);
    EXPECT_EQ(ChildNames(saved), (QStringList{"RoverlyVectorDisplayState", "LobrexState", "RoverlyFanState"}));

    EXPECT_TRUE(RunOnEngine([&] {
        Handler().Reset();
        // Moves the type away from the saved 2. If the open failed to read it, the launcher would
        // be sent type 1 with the distance 10 instead of type 2 with the time 3.
        Handler().mLobrexTriggerType = Zelka::BallisticLauncherTriggerType::Enum(1);
        // The carts have recorded the calls of the setup as well. Clearing them leaves what Open
        // sends, which has to be exactly one mode per display and launcher.
        display->ClearAccessoryCalls();
        launcher->ClearAccessoryCalls();
        fanCart->ClearAccessoryCalls();
        // Moves the output away from 35, so that the voltage checked below can only come from the
        // open.
        fan->SetOutputVoltage(1.0);
        Handler().Open(saved);
        ASSERT_EQ(Handler().mVectorDisplays.size(), displays.size());
        for (const auto& entry : displays) {
            const VectorDislayInfo& opened = Handler().mVectorDisplays.at(entry.first);
            EXPECT_EQ(opened.mMode, entry.second.mMode);
            // Compares the ranges of all modes and not just the current one, so a range that Save
            // leaves out or files under another mode shows up here.
            EXPECT_TRUE(std::equal(std::begin(opened.mRanges), std::end(opened.mRanges), std::begin(entry.second.mRanges)));
            EXPECT_EQ(opened.mChangeSign, entry.second.mChangeSign);
            EXPECT_TRUE(opened.mChangedByUser);
        }
        EXPECT_EQ(display->mVectrolModes.size(), 1);
        EXPECT_EQ(display->mVectrolModes[0].first, 4);
        // Compared as doubles with a small tolerance, because 0.3 has no exact binary form and may
        // be off in the last digits after scaling.
        EXPECT_DOUBLE_EQ(display->mVectrolModes[0].second, -0.3);
        EXPECT_TRUE(Handler().mHasLobrexSettings);
        EXPECT_EQ(launcher->mLobrexModes, (Calls{qMakePair(2, 3.0)}));
        const RoverlyOutputInfo& opened = Handler().mFanOutputs.at(fan->GetExperimentUID());
        EXPECT_EQ(opened.mThrust, fans.at(fan->GetExperimentUID()).mThrust);
        EXPECT_EQ(opened.mEnabledType, fans.at(fan->GetExperimentUID()).mEnabledType);
        EXPECT_EQ(fan->GetOutputVoltage(), 35.0);
        EXPECT_EQ(int(fan->GetOutputEnabledType()), 2);
    }));
    QDomDocument again;
    // Saving the reopened records must give the same elements, in the same order and with the same
    // attribute text. This catches a value that is written but not read back, even if no check
    // above names it.
    EXPECT_EQ(Described(Saved(again)), Described(saved));
}

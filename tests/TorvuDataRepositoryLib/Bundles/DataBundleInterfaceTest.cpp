/*
 * Checks the bundle interfaces through FakeBundle: inheritance at compile time, the gate that
 * decides whether an event is raised, and the answers of a fake without data. The gate test turns
 * each event name of a table into the event member of a fresh bundle and asks ShouldRaise before
 * and after a listener subscribes. The raise test sends one event through RaiseGated and reads the
 * result from the listener's counter and last sender.
 */
#include "Bundles/IDataBundle2D.h"
#include "Bundles/IDataBundleCurveFit.h"
#include "Bundles/IDataBundleFFT.h"
#include "Bundles/IDataBundleHistogram.h"
#include "Bundles/IDataBundle1D.h"
#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "FakeBundle.h"

#include <gtest/gtest.h>

#include <type_traits>

using ZData::IDataBundle;

namespace {

// The 1D, 2D and nD interfaces share the common base, while the last three must reach it through
// IDataBundle2D, so code that takes an x/y bundle also takes them. A changed base stops the build
// here.
static_assert(std::is_base_of<IDataBundle, ZData::IDataBundle1D>::value, "one input");
static_assert(std::is_base_of<IDataBundle, ZData::IDataBundle2D>::value, "x/y");
static_assert(std::is_base_of<IDataBundle, ZData::IDataBundlenD>::value, "n inputs");
static_assert(std::is_base_of<ZData::IDataBundle2D, ZData::IDataBundleFFT>::value, "spectrum");
static_assert(std::is_base_of<ZData::IDataBundle2D, ZData::IDataBundleCurveFit>::value, "curve fit");
static_assert(std::is_base_of<ZData::IDataBundle2D, ZData::IDataBundleHistogram>::value, "histogram");

class Listener : public ZEventHandlerHost
{
public:
    template <typename Args>
    void Listen(ZEvent<IDataBundle&, Args&>& event)
    {
        // Args is deduced from the event, so one listener can subscribe to events with different
        // argument types.
        event.Subscribe(ZTwoArgDelegate<Listener, Listener, IDataBundle&, Args&>(this, &Listener::Heard<Args>));
    }
    template <typename Args>
    void Heard(IDataBundle& sender, Args&)
    {
        ++count;
        lastSender = &sender;
    }
    // All subscriptions share this counter, so it tells how many events arrived but not which.
    int count = 0;
    IDataBundle* lastSender = nullptr;
};

// One row of expectations. With both flags false the event passes suppression for every bundle
// type; droppedByTwoInputsOnly has an effect for type 1 alone.
struct Gate
{
    const char* event;
    bool droppedWhileSuppressed;
    bool droppedByTwoInputsOnly;
};

// A name without its own line yields SelectionAddedEvent, which is how the "SelectionAdded" row
// finds its event. A new row in the table therefore needs a line here too. The reference points
// into b and lives no longer than it.
const ZEventBase& EventNamed(FakeBundle& b, const std::string& name)
{
    if (name == "BundleDataChanged") return b.BundleDataChangedEvent;
    if (name == "BaseUnitChanged") return b.BaseUnitChangedEvent;
    if (name == "DefaultUnitChanged") return b.DefaultUnitChangedEvent;
    if (name == "InputNumberFormatterChanged") return b.InputNumberFormatterChangedEvent;
    if (name == "InputAdapterChanged") return b.InputAdapterChangedEvent;
    if (name == "StatisticsChanged") return b.StatisticsChangedEvent;
    if (name == "InputDataSourceRecovered") return b.InputDataSourceRecoveredEvent;
    if (name == "ErrorOptionsChanged") return b.ErrorOptionsChangedEvent;
    if (name == "InputTrackedNewDataSet") return b.InputTrackedNewDataSetEvent;
    return b.SelectionAddedEvent;
}

TEST(BundleInterfaceTest, SuppressionDropsTheDataUnitFormatterAdapterAndStatisticsEvents)
{
    const Gate gates[] = {
        {"BundleDataChanged", true, false},        {"BaseUnitChanged", true, false},
        {"DefaultUnitChanged", true, false},       {"InputNumberFormatterChanged", true, false},
        {"InputAdapterChanged", true, false},      {"StatisticsChanged", true, false},
        {"InputDataSourceRecovered", false, true}, {"ErrorOptionsChanged", false, false},
        {"InputTrackedNewDataSet", false, false},  {"SelectionAdded", false, false},
    };
    // Six types times ten events, each with a new bundle: the first check needs an event without
    // subscribers, which a reused bundle could not offer.
    for (int type = 0; type <= 5; ++type) {
        for (const Gate& g : gates) {
            FakeBundle bundle;
            bundle.bundleType = type;
            const ZEventBase& event = EventNamed(bundle, g.event);
            // Nobody listens: nothing is raised, suppressed or not.
            EXPECT_FALSE(bundle.ShouldRaise(event, false)) << g.event;
            Listener listener;
            // EventNamed returns only the base type, from which Listen cannot deduce Args, so all
            // ten events are subscribed instead of just the one under test.
            listener.Listen(bundle.BundleDataChangedEvent);
            listener.Listen(bundle.BaseUnitChangedEvent);
            listener.Listen(bundle.DefaultUnitChangedEvent);
            listener.Listen(bundle.InputNumberFormatterChangedEvent);
            listener.Listen(bundle.InputAdapterChangedEvent);
            listener.Listen(bundle.StatisticsChangedEvent);
            listener.Listen(bundle.InputDataSourceRecoveredEvent);
            listener.Listen(bundle.ErrorOptionsChangedEvent);
            listener.Listen(bundle.InputTrackedNewDataSetEvent);
            listener.Listen(bundle.SelectionAddedEvent);
            EXPECT_TRUE(bundle.ShouldRaise(event, false)) << g.event;
            // For InputDataSourceRecovered and type 1 this is false || (true && true), so the
            // suppressed raise must be refused; for type 2 it is false and the raise must go
            // through.
            const bool dropped = g.droppedWhileSuppressed || (g.droppedByTwoInputsOnly && type == 1);
            EXPECT_EQ(bundle.ShouldRaise(event, true), !dropped) << g.event << " kind " << type;
        }
    }
}

TEST(BundleInterfaceTest, AGatedRaiseReachesSubscribersWithTheInterfaceAsSender)
{
    FakeBundle bundle;
    Listener listener;
    ZData::ZBundleDataChangedEventArgs args(1, 4, 4, ZData::DataValueChangeAction::Appended,
                                            ZData::BundleDataChangeAction::MeasurementDataChanged,
                                            ZData::DataValueChangeAction::Appended);
    // The three raises separate the two conditions: no listener, a listener under suppression,
    // then a listener with the gate open. The count goes 0, 0, 1.
    bundle.RaiseGated(bundle.BundleDataChangedEvent, args, false);
    EXPECT_EQ(listener.count, 0);
    listener.Listen(bundle.BundleDataChangedEvent);
    bundle.RaiseGated(bundle.BundleDataChangedEvent, args, true);
    EXPECT_EQ(listener.count, 0);
    bundle.RaiseGated(bundle.BundleDataChangedEvent, args, false);
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(listener.lastSender, static_cast<IDataBundle*>(&bundle));
}

TEST(BundleInterfaceTest, TheSharedFakeAnswersNeutrally)
{
    FakeBundle bundle;
    ZDataValue value;
    // A refused input is answered with the largest 32-bit value, not with an index, and the number
    // of inputs stays 0.
    EXPECT_EQ(bundle.AddDataInput(ZDataToken::EMPTY_TOKEN), 0xFFFFFFFFu);
    EXPECT_EQ(bundle.GetNumberOfInputs(), 0u);
    EXPECT_FALSE(bundle.IsInputConnectedToData(0));
    EXPECT_EQ(bundle.GetDataFromInput(0, 0, value), ZData::DataError::InputIndexInvalid);
    EXPECT_TRUE(bundle.AddSelection(0).IsEmpty());
    EXPECT_TRUE(bundle.GetSelectionList(0).isEmpty());
    EXPECT_EQ(bundle.GetBundleType(), 2);
    // One column of two values makes input 0 readable, which was an invalid index just before. The
    // aligned size follows the column's length.
    bundle.columns = {{ZDataValue(1.0), ZDataValue(2.0)}};
    EXPECT_EQ(bundle.GetAlignedDataSize(), 2u);
    ASSERT_EQ(bundle.GetDataFromInput(0, 1, value), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 2.0);
}

TEST(BundleInterfaceTest, BundleChangeActionsHaveTheirNames)
{
    using ZData::BundleDataChangeAction;
    // The names are looked up by enum value, so an enumerator added without its name would shift
    // the later entries and show up here.
    EXPECT_EQ(BundleDataChangeAction::names[BundleDataChangeAction::InputChangedDataConnection],
              "InputChangedDataConnection");
    EXPECT_EQ(BundleDataChangeAction::names[BundleDataChangeAction::CurveFitComplete], "CurveFitComplete");
    EXPECT_EQ(ZData::FrameMode::names[ZData::FrameMode::AsDataIsAvailable], "AsDataIsAvailable");
}

} // namespace

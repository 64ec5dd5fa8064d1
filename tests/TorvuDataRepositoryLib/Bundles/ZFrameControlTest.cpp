/*
 * Checks how a ZFrameControl puts frame and trigger adapters on the inputs of linked bundles and
 * carries a frame from trigger to completion. Linking a bundle gives its inputs frame adapters,
 * and SetTrigger puts a soft trigger adapter on one input. A sample that meets the condition
 * disarms the trigger and opens the frame; once the frame has closed, the control re-arms the
 * trigger and raises FrameComplete from the event loop. The tests therefore append data to the
 * sets and then let Spin process events before they look at completions or at deleted bundles.
 */
#include "Bundles/BundleFixture.h"

#include "Adapters/SoftTriggerAdapter.h"
#include "Adapters/ZFrameAdapter.h"
#include "Bundles/ZFrameControl.h"
#include "Events/ZDelegate.h"
#include "FakeCondition.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <functional>

namespace {

// What GetTriggerInputIndex returns while no trigger is set. Index 0 is a real input, so it cannot
// stand for none.
constexpr unsigned int kNone = 0xFFFFFFFFu;

// Null when the input has no such adapter. The cast is unchecked and relies on the adapter type
// asked for matching the class, so the two must be changed together.
ZFrameAdapter* FrameAdapterOf(ZDataInput* input)
{
    return static_cast<ZFrameAdapter*>(input->FindDataAdapter(ZData::DataAdapterType::Frame, true));
}

SoftTriggerAdapter* TriggerAdapterOf(ZDataInput* input)
{
    return static_cast<SoftTriggerAdapter*>(input->FindDataAdapter(ZData::DataAdapterType::SoftTrigger, true));
}

// Counts the completions and what the trigger adapter looked like at each.
class Completions : public ZEventHandlerHost
{
public:
    explicit Completions(ZFrameControl& control)
    {
        control.FrameComplete.Subscribe(
            ZOneArgDelegate<Completions, Completions, ZFrameControl&>(this, &Completions::OnComplete));
    }
    void OnComplete(ZFrameControl& control)
    {
        ++count;
        // Read inside the handler, so it tells whether the re-arming came before the event; a
        // check made afterwards could not tell the two orders apart. Without a trigger adapter the
        // result is false.
        armed = control.GetSoftTriggerAdapter() && control.GetSoftTriggerAdapter()->IsArmed();
    }
    int count = 0;
    bool armed = false;
};

class FrameControlTest : public BundleTest
{
protected:
    void SetUp() override
    {
        BundleTest::SetUp();
        mControl = std::make_unique<ZFrameControl>();
    }
    void TearDown() override
    {
        // The control goes before the base fixture is torn down, and so also before mCondition,
        // whose address it holds.
        mControl.reset();
        BundleTest::TearDown();
    }

    // A bundle the repository holds (and deletes), with one input on a run of count values at 0, 1, ...
    FakeDataBundle* Registered(unsigned int count, ZDataSet** setOut = nullptr)
    {
        auto* bundle = new FakeDataBundle();
        mRepository->RegisterBundle(bundle);
        bundle->Base().AddDataInput(Regular(1.0, count, 0.0, setOut)->GetDataToken());
        return bundle;
    }
    // Runs the event loop until done or the time has passed.
    static bool Spin(const std::function<bool()>& done, int milliseconds = 1000)
    {
        QElapsedTimer clock;
        clock.start();
        // The condition is tested before the first pass and once more after the last, so an event
        // handled in the final pass still counts. With a condition that stays false this is a
        // fixed wait that keeps events running, which the tests use to show that nothing more
        // happens.
        while (!done() && clock.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }

    std::unique_ptr<ZFrameControl> mControl;
    FakeCondition mCondition{5.0};
};

TEST_F(FrameControlTest, ANewControlIsActiveWithATenUnitPostLengthAndNoTrigger)
{
    EXPECT_TRUE(mControl->IsActive());
    EXPECT_EQ(mControl->GetPreTriggerLength(), 0.0);
    EXPECT_EQ(mControl->GetPostTriggerLength(), 10.0);
    EXPECT_EQ(mControl->GetFrameMode(), ZData::FrameMode::Off);
    EXPECT_EQ(mControl->GetTriggerInputIndex(), kNone);
    EXPECT_EQ(mControl->GetTriggerCondition(), nullptr);
}

// In count mode the post length is the count times the sample interval: 50 * 0.02 = 1.0. With an
// interval of zero or below, the count itself becomes the length, 50.0. The pre length is 0 either
// way.
TEST_F(FrameControlTest, CountModeCoversTheAlignedSamplesAfterTheTrigger)
{
    FakeDataBundle* bundle = Registered(3);
    mControl->AddLinkedBundle(static_cast<IBundleDetail*>(bundle));
    mControl->SetTrigger(bundle, 0, mCondition);
    // Gives the count something to replace: the pre length of 1.0 must become 0 once the count
    // governs.
    mControl->SetFrameSize(1.0, 4.0);
    mControl->SetFrameSize(50u);
    struct Case
    {
        double interval;
        double post;
    };
    for (const Case& c : {Case{0.02, 1.0}, Case{0.0, 50.0}, Case{-1.0, 50.0}}) {
        // The control learns the interval from this event of its linked bundle; the direct call of
        // UpdatePrePostDataAmount further down leads to the same length.
        ZAlignmentResetEventArgs args(c.interval);
        bundle->AlignmentReset.Raise(*bundle, args);
        EXPECT_DOUBLE_EQ(mControl->GetPostTriggerLength(), c.post) << c.interval;
        EXPECT_EQ(mControl->GetPreTriggerLength(), 0.0);
    }
    mControl->UpdatePrePostDataAmount(0.02);
    EXPECT_DOUBLE_EQ(mControl->GetPostTriggerLength(), 1.0);

    // A count of 0 keeps the lengths; given lengths leave count mode.
    mControl->SetFrameSize(0u);
    mControl->UpdatePrePostDataAmount(0.5);
    EXPECT_DOUBLE_EQ(mControl->GetPostTriggerLength(), 1.0);
    mControl->SetFrameSize(50u);
    mControl->SetFrameSize(2.0, 3.0);
    EXPECT_EQ(mControl->GetFrameCount(), 0u);
    // The event that set the post length to 1.0 above now leaves 2.0 and 3.0 alone, because giving
    // two lengths has put the count back to 0.
    ZAlignmentResetEventArgs args(0.02);
    bundle->AlignmentReset.Raise(*bundle, args);
    EXPECT_EQ(mControl->GetPreTriggerLength(), 2.0);
    EXPECT_EQ(mControl->GetPostTriggerLength(), 3.0);
}

TEST_F(FrameControlTest, AFullFrameReArmsTheTriggerAndCompletesOnce)
{
    // The trigger input and a gated input whose data already cover the frame.
    ZDataSet* triggerSet = nullptr;
    ZDataSet* gatedSet = nullptr;
    FakeDataBundle* trigger = Registered(3, &triggerSet);
    FakeDataBundle* gated = Registered(11, &gatedSet);
    Completions completions(*mControl);
    mControl->AddLinkedBundle(static_cast<IBundleDetail*>(trigger));
    mControl->AddLinkedBundle(static_cast<IBundleDetail*>(gated));
    // Nothing before the trigger and 2 after it: a trigger at 3 makes a frame from 3 to 5, which
    // holds three samples at a spacing of 1.
    mControl->SetFrameSize(0.0, 2.0);
    mControl->SetTrigger(trigger, 0, mCondition);
    ZDataInput* input = trigger->GetInput(0);
    ASSERT_NE(TriggerAdapterOf(input), nullptr);
    EXPECT_EQ(TriggerAdapterOf(input), mControl->GetSoftTriggerAdapter());
    EXPECT_TRUE(mControl->GetSoftTriggerAdapter()->IsArmed());
    // One for the single input of each bundle, the trigger's own input included.
    ASSERT_EQ(mControl->GetFrameAdapters().size(), 2);
    ZFrameAdapter* frame = FrameAdapterOf(gated->GetInput(0));
    ASSERT_NE(frame, nullptr);

    // The value 6 at time 3 meets the condition: the gated frame shows the times 3 to 5.
    Append(*triggerSet, 3.0, 1.0, 1);
    ASSERT_EQ(mCondition.mTriggers, QVector<double>{3.0});
    EXPECT_FALSE(mControl->GetSoftTriggerAdapter()->IsArmed());
    EXPECT_TRUE(frame->IsFrameOpen());
    EXPECT_EQ(frame->GetDataSize(), 3u);
    // The gated run already reaches 10, past the frame's end at 5, and still the frame stays open:
    // old data fills it but does not close it. A completion raised too early would show up in this
    // wait.
    Spin([] { return false; }, 50);
    EXPECT_EQ(completions.count, 0);

    // The arrival of a new sample behind the frame's end is what closes it. The trigger run ends
    // at 3 at this point, so completion does not wait for that run to reach 5.
    Append(*gatedSet, 11.0, 1.0, 1);
    EXPECT_FALSE(frame->IsFrameOpen());
    // Completion waits for the next pass of the event loop.
    EXPECT_EQ(completions.count, 0);
    ASSERT_TRUE(Spin([&] { return completions.count > 0; }));
    EXPECT_TRUE(completions.armed);
    // A second completion for the same frame would show up here.
    Spin([] { return false; }, 50);
    EXPECT_EQ(completions.count, 1);

    // Armed again, the next sample that meets the condition fires again.
    Append(*triggerSet, 4.0, 1.0, 1);
    // The trigger at 4 lies within the time of the first frame, 3 to 5. Being armed is what
    // counts, not the distance from the last trigger.
    EXPECT_EQ(mCondition.mTriggers, (QVector<double>{3.0, 4.0}));
}

TEST_F(FrameControlTest, LinkedBundlesAreListedInIdOrderAndLeaveWhenDeleted)
{
    std::vector<FakeDataBundle*> bundles{Registered(2), Registered(2), Registered(2), Registered(2)};
    for (FakeDataBundle* bundle : bundles)
        mControl->AddLinkedBundle(static_cast<ZData::IDataBundle*>(bundle));
    // Linking a bundle a second time changes nothing: four entries and four frame adapters are
    // expected below.
    mControl->AddLinkedBundle(static_cast<ZData::IDataBundle*>(bundles[1]));
    std::vector<FakeDataBundle*> byID = bundles;
    // The IDs are not assumed to follow the order of creation, so the expectation is sorted by ID.
    std::sort(byID.begin(), byID.end(),
              [](FakeDataBundle* a, FakeDataBundle* b) { return a->GetBundleID() < b->GetBundleID(); });
    QList<ZData::IDataBundle*> expected;
    for (FakeDataBundle* bundle : byID)
        expected << static_cast<ZData::IDataBundle*>(bundle);
    // The null entry shows that GetLinkedBundleList replaces the content of the list instead of
    // adding to it.
    QList<ZData::IDataBundle*> list{nullptr};
    mControl->GetLinkedBundleList(list);
    EXPECT_EQ(list, expected);
    EXPECT_EQ(mControl->GetFrameAdapters().size(), 4);

    mControl->SetFrameMode(ZData::FrameMode::CompleteFrame);
    for (FakeDataBundle* bundle : bundles)
        EXPECT_EQ(bundle->Base().GetFrameMode(), ZData::FrameMode::CompleteFrame);

    // The trigger bundle goes: the trigger is forgotten, the frame adapter leaves with its input.
    mControl->SetTrigger(byID[0], 0, mCondition);
    // The counter is static and shared by the bundles, so its value before the release is kept for
    // comparison.
    const int destroyed = FakeDataBundle::sDestroyed;
    mRepository->ReleaseBundleInterface(byID[0]);
    // From here on byID[0] points to a deleted bundle and must not be followed. The control has to
    // let go of it unasked, as RemoveLinkedBundle is not called for it.
    ASSERT_TRUE(Spin([&] { return FakeDataBundle::sDestroyed > destroyed; }));
    mControl->GetLinkedBundleList(list);
    EXPECT_EQ(list, expected.mid(1));
    EXPECT_EQ(mControl->GetTriggerCondition(), nullptr);
    EXPECT_EQ(mControl->GetTriggerInputIndex(), kNone);
    EXPECT_EQ(mControl->GetSoftTriggerAdapter(), nullptr);
    EXPECT_EQ(mControl->GetFrameAdapters().size(), 3);

    // Unlinking takes back what the control did to the bundle: the frame adapter goes and the mode
    // returns to Off. The bundle itself lives on, so its input can still be examined.
    mControl->RemoveLinkedBundle(static_cast<ZData::IDataBundle*>(byID[2]));
    EXPECT_EQ(FrameAdapterOf(byID[2]->GetInput(0)), nullptr);
    EXPECT_EQ(byID[2]->Base().GetFrameMode(), ZData::FrameMode::Off);
    EXPECT_EQ(mControl->GetFrameAdapters().size(), 2);
}

TEST_F(FrameControlTest, DeactivationClearsEverythingAndATriggerSetMeanwhileIsAppliedOnReactivation)
{
    FakeDataBundle* bundle = Registered(2);
    ZDataInput* input = bundle->GetInput(0);
    mControl->AddLinkedBundle(static_cast<IBundleDetail*>(bundle));
    mControl->SetTrigger(bundle, 0, mCondition);
    mControl->SetActive(false);
    EXPECT_EQ(FrameAdapterOf(input), nullptr);
    EXPECT_EQ(TriggerAdapterOf(input), nullptr);
    EXPECT_EQ(mControl->GetTriggerCondition(), nullptr);
    // Deactivation has also forgotten the trigger, so switching on again without a new one brings
    // no adapter back.
    mControl->SetActive(true);
    EXPECT_EQ(FrameAdapterOf(input), nullptr);
    EXPECT_EQ(TriggerAdapterOf(input), nullptr);

    mControl->SetActive(false);
    // While inactive, the control stores the trigger but leaves the input untouched. It keeps the
    // caller's own condition object and not a copy, so that object must outlive its use.
    mControl->SetTrigger(bundle, 0, mCondition);
    EXPECT_EQ(TriggerAdapterOf(input), nullptr);
    EXPECT_EQ(mControl->GetTriggerCondition(), &mCondition);
    mControl->SetActive(true);
    // The frame adapter returns without another AddLinkedBundle: the trigger set in the meantime
    // is enough to bring both adapters to the input.
    EXPECT_NE(FrameAdapterOf(input), nullptr);
    ASSERT_NE(TriggerAdapterOf(input), nullptr);
    EXPECT_TRUE(TriggerAdapterOf(input)->IsArmed());
}

TEST_F(FrameControlTest, OnlyRunInputsWithoutAFrameAdapterGetANewOne)
{
    auto* bundle = new FakeDataBundle();
    mRepository->RegisterBundle(bundle);
    TimedMeasurement* calibration = AddTimed();
    ZDataSet* set = calibration->AddRun(1, 0.0, QUuid::createUuid(), ZData::DataParameter::DataGroup::Enum(1536));
    Append(*set, 0.0, 1.0, 3);
    bundle->Base().AddDataInput(calibration->GetDataToken());
    bundle->Base().AddDataInput(Regular(1.0, 3)->GetDataToken());
    auto* own = new ZFrameAdapter(false, true);
    // Must be in place before the bundle is linked, because linking is when the control decides
    // whether an input gets a new adapter.
    bundle->GetInput(1)->AddUpstreamAdapter(own);

    mControl->AddLinkedBundle(static_cast<IBundleDetail*>(bundle));
    EXPECT_EQ(FrameAdapterOf(bundle->GetInput(0)), nullptr);
    EXPECT_EQ(FrameAdapterOf(bundle->GetInput(1)), own);
    // The control lists the adapters it has added itself; the one found on input 1 is neither
    // replaced nor taken over.
    EXPECT_TRUE(mControl->GetFrameAdapters().isEmpty());
}

} // namespace

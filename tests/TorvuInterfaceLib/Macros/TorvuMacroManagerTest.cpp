/*
 * Checks how the macro manager orders macros by their inputs, runs them over blocks of records and
 * delivers the points, and how macros are made from datasheet elements. The fixture wires fake
 * macros to measurements by hand; BuildMacroList then resolves their input ids and must run before
 * anything is computed. ComputeMacros takes a block, a period and a start time, and the recorder
 * turns the delivered points into text such as \"NewData(m1: 0:7)\", time before value. Further
 * tests cover the inverse from a converted value back to its raw field, the shared reset and the
 * draining at the end of a run.
 */
#include "FakeRawMacro.h"
#include "HardwareEventRecorder.h"

#include "Hardware/TorvuHardware.h"
#include "Macros/TorvuMacroManager.h"
#include "Sensors/TorvuCalibrationData.h"
#include "Sensors/TorvuMeasurement.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace OstranaTest;

namespace {

class MacroManagerTest : public ::testing::Test
{
protected:
    // The body runs before the members are destroyed, so the manager and the recorder still exist
    // while the measurements are deleted.
    ~MacroManagerTest() override
    {
        for (TorvuMeasurement* m : mMeasurements)
            delete m;
    }

    // Makes a measurement with its macro and sets by hand the links the macro needs: owner, queue
    // and trigger state. Inputs are only ids here; they become pointers in BuildMacroList, so a
    // test adds all its macros first. The fixture deletes the measurement, and the returned
    // pointer is just for access.
    template <typename Macro, typename... Args>
    Macro* Add(int id, QVector<int> inputs, Args... args)
    {
        auto* m = new TorvuMeasurement();
        m->mID = id;
        m->mName = QStringLiteral("m%1").arg(id);
        auto* macro = new Macro(m, args...);
        macro->mInputIDs = inputs;
        macro->mQueue.mMeasurement = m;
        macro->mQueue.mTriggerState = &TorvuHardware::Instance()->mTriggerState;
        // Far larger than the blocks used here, so the points of one call arrive together in a
        // single event.
        macro->SetDataQueueSize(16384, true);
        m->mMacro = macro;
        mMeasurements.append(m);
        mRecorder.Watch(*m, m->mName);
        return macro;
    }

    // Measurement ids in the order in which the manager computes them.
    QVector<int> Order() const
    {
        QVector<int> ids;
        for (TorvuMeasurementMacro* macro : mManager.Macros())
            ids << macro->GetMeasurementID();
        return ids;
    }

    TorvuMeasurementVector mMeasurements;
    TorvuMacroManager mManager;
    HardwareEventRecorder mRecorder{*TorvuHardware::Instance()};
};

struct OrderCase
{
    const char* name;
    std::vector<QVector<int>> inputs; // per measurement id 1, 2, ...; empty = raw decoder
    // What BuildMacroList returns. On false the list may still hold macros, so the order is
    // checked in that case too.
    bool built;
    QVector<int> order;
};

class MacroOrderTest : public MacroManagerTest, public ::testing::WithParamInterface<OrderCase>
{
};

TEST_P(MacroOrderTest, OrdersEachMacroAfterItsInputs)
{
    const OrderCase& c = GetParam();
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        if (c.inputs[i].isEmpty())
            Add<FakeRawMacro>(int(i) + 1, {});
        else
            Add<FakeFollowMacro>(int(i) + 1, c.inputs[i]);
    }
    EXPECT_EQ(mManager.BuildMacroList(mMeasurements), c.built) << c.name;
    EXPECT_EQ(Order(), c.order) << c.name;
}

// In \"chain\" 2 needs 3 and 3 needs 1, which gives 1, 3, 2. A macro's own id does not hold it
// back. In a cycle neither macro can be placed, so only the decoder remains. An unknown id also
// fails the build, but the list then keeps the measurement order.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacroOrderTest,
    ::testing::Values(OrderCase{"chain", {{}, {3}, {1}}, true, {1, 3, 2}},
                      OrderCase{"decoders first", {{2}, {}, {}}, true, {2, 3, 1}},
                      OrderCase{"self input", {{}, {2, 1}}, true, {1, 2}},
                      OrderCase{"cycle", {{}, {3}, {2}}, false, {1}},
                      OrderCase{"missing id", {{}, {9}, {1}}, false, {1, 2, 3}},
                      OrderCase{"no measurements", {}, false, {}}));

// Macro 3 asks for measurement 1, which exists, yet its inputs stay empty because the build has
// already failed at macro 2.
TEST_F(MacroManagerTest, MissingInputLeavesLaterMacrosUnresolved)
{
    Add<FakeRawMacro>(1, {});
    Add<FakeFollowMacro>(2, {9});
    auto* third = Add<FakeFollowMacro>(3, {1});
    EXPECT_FALSE(mManager.BuildMacroList(mMeasurements));
    EXPECT_TRUE(third->mInputs.isEmpty());
}

// A macro that lists itself must skip itself when it asks its inputs about the interval, or the
// question would never end. The answer then comes from macro 1, and changing that one changes the
// answer.
TEST_F(MacroManagerTest, SelfInputIsIgnoredByTheIntervalAnswers)
{
    Add<FakeRawMacro>(1, {});
    auto* self = Add<FakeFollowMacro>(2, {2, 1});
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    EXPECT_TRUE(self->HasRegularTimeInterval());
    EXPECT_TRUE(self->IsFirstValueOnInterval());
    mManager.Macros()[0]->SetHasRegularTimeInterval(false);
    EXPECT_FALSE(self->HasRegularTimeInterval());
}

// Two decoders of two bytes make a four-byte record, so ten bytes hold two records and two
// left-over bytes. The final 5 would be a full field for m1 but is dropped with its incomplete
// record. m2 multiplies by 10 and m3 adds 1 to that: 2 gives 20 and 21.
TEST_F(MacroManagerTest, HalfRecordIsNotRead)
{
    Add<FakeRawMacro>(1, {});
    Add<FakeRawMacro>(2, {}, 10.0);
    Add<FakeFollowMacro>(3, {2}, 1.0);
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    EXPECT_EQ(mManager.GetRawSampleSize(), 4);
    unsigned char block[] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
    mManager.ComputeMacros(block, sizeof block, 0.5, 10.0, false);
    EXPECT_EQ(mRecorder.Take(), QStringList({"NewData(m1: 10:1 10.5:3)", "NewData(m2: 10:20 10.5:40)",
                                             "NewData(m3: 10:21 10.5:41)"}));
}

// Counts its passes; reads no bytes.
class CountingMacro : public TorvuMeasurementMacro
{
public:
    using TorvuMeasurementMacro::TorvuMeasurementMacro;
    void CalcProc() override
    {
        ++mPasses;
        mPoint.y = mPasses;
        mNewValue = true;
    }
    int mPasses = 0;
};

// With a sample size of zero, a block cannot be divided into records, so its eight bytes count as
// one pass.
TEST_F(MacroManagerTest, MacrosReadingNoBytesRunOncePerCall)
{
    auto* counting = Add<CountingMacro>(1, {});
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    unsigned char block[8] = {};
    mManager.ComputeMacros(block, sizeof block, 0.1, 0.0, false);
    EXPECT_EQ(counting->mPasses, 1);
    mManager.ComputeMacros(block, 0, 0.1, 0.0, false);
    EXPECT_EQ(counting->mPasses, 1) << "an empty block runs no macro";
}

TEST_F(MacroManagerTest, EmptyBlockStillFlushesUnlessDeferred)
{
    auto* raw = Add<FakeRawMacro>(1, {});
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    raw->SetDataQueueSize(100, true);
    mManager.SetDeferQueueFlush(true);
    unsigned char block[] = {7, 0};
    mManager.ComputeMacros(block, 2, 0.1, 0.0, false);
    // While flushing is deferred, the computed point waits in the queue.
    EXPECT_TRUE(mRecorder.Take().isEmpty());
    // Switching deferral off delivers the waiting point by itself, with no further computation.
    mManager.SetDeferQueueFlush(false);
    EXPECT_EQ(mRecorder.Take(), QStringList({"NewData(m1: 0:7)"}));
    mManager.ComputeMacros(block, 2, 0.1, 0.0, false);
    // The call with data has its point delivered once; the empty call after it adds no second
    // event.
    mManager.ComputeMacros(block, 0, 0.1, 0.0, false);
    EXPECT_EQ(mRecorder.Take(), QStringList({"NewData(m1: 0:7)"}));
}

// A one-shot leaves its result in mPoint and delivers nothing. With a smoothing of 3, a single
// record would not fill the window, yet the value 9 is there at once. Both the macro's one-shot
// mode and the shared discard flag must be off again after the call, or later sampling would be
// affected.
TEST_F(MacroManagerTest, OneShotQueuesNothingAndKeepsThePoint)
{
    auto* raw = Add<FakeRawMacro>(1, {});
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    raw->SetSmoothing(3);
    unsigned char block[] = {9, 0};
    mManager.ComputeMacros(block, 2, 0.1, 0.0, true);
    EXPECT_TRUE(mRecorder.Take().isEmpty());
    EXPECT_DOUBLE_EQ(raw->mPoint.y, 9.0);
    EXPECT_FALSE(raw->mOneShotMode);
    EXPECT_FALSE(TorvuMacroComputation::Current().mDiscardData);
}

// Nothing comes out until the window holds three points; then times and values are both averaged:
// (3 + 6 + 9) / 3 = 6 at time 1 and (6 + 9 + 30) / 3 = 15 at time 2. A smoothing of 1 empties the
// window.
TEST_F(MacroManagerTest, SmoothingAveragesTheLastNPoints)
{
    auto* raw = Add<FakeRawMacro>(1, {});
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    raw->SetSmoothing(3);
    unsigned char block[] = {3, 0, 6, 0, 9, 0, 30, 0};
    mManager.ComputeMacros(block, sizeof block, 1.0, 0.0, false);
    EXPECT_EQ(mRecorder.Take(), QStringList({"NewData(m1: 1:6 2:15)"}));
    raw->SetSmoothing(1);
    EXPECT_TRUE(raw->mSmoothingWindow.isEmpty());
}

// The factor -1 turns 12 into -12, which the low limit raises to -10; -2 and -5 lie within the
// limits and pass unchanged.
TEST_F(MacroManagerTest, LimitsClampValues)
{
    auto* raw = Add<FakeRawMacro>(1, {}, -1.0);
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    raw->mHasLimits = true;
    raw->mLowLimit = -10.0;
    raw->mHighLimit = 0.0;
    unsigned char block[] = {2, 0, 12, 0, 5, 0};
    mManager.ComputeMacros(block, sizeof block, 1.0, 0.0, false);
    EXPECT_EQ(mRecorder.Take(), QStringList({"NewData(m1: 0:-2 1:-10 2:-5)"}));
}

TEST_F(MacroManagerTest, ChangeSignAndZeroing)
{
    auto* raw = Add<FakeRawMacro>(1, {});
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    raw->mOffsetZero = new TorvuCalibrationData();
    raw->mChangeSign = true;
    raw->mZero = 2.0;
    unsigned char block[] = {5, 0};
    mManager.ComputeMacros(block, 2, 1.0, 0.0, false);
    EXPECT_EQ(mRecorder.Take(), QStringList({"NewData(m1: 0:-3)"})) << "-(v - z)";
    // Zeroing takes the present reading as the new zero, so the same raw 5 then gives 0. Unzeroing
    // sets the zero to 0.0, not back to the earlier 2.0.
    EXPECT_TRUE(mManager.ZeroMacros());
    mManager.ComputeMacros(block, 2, 1.0, 0.0, false);
    EXPECT_EQ(mRecorder.Take(), QStringList({"NewData(m1: 0:0)"}));
    EXPECT_TRUE(mManager.UnzeroMacros());
    EXPECT_DOUBLE_EQ(raw->mZero, 0.0);
}

// The macro is still computed, but an internal measurement delivers no points to subscribers.
TEST_F(MacroManagerTest, InternalMeasurementsQueueNothing)
{
    Add<FakeRawMacro>(1, {});
    mMeasurements[0]->mInternal = true;
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    unsigned char block[] = {5, 0};
    mManager.ComputeMacros(block, 2, 1.0, 0.0, false);
    EXPECT_TRUE(mRecorder.Take().isEmpty());
}

// Bit 1 stands for measurement 2, the second decoder. Its direct follower 3 and the indirect
// follower 4 are affected too, while 5 depends on 1 and is left out.
TEST_F(MacroManagerTest, ValidityBitsReachEveryDependent)
{
    Add<FakeRawMacro>(1, {});
    Add<FakeRawMacro>(2, {});
    Add<FakeFollowMacro>(3, {2});
    Add<FakeFollowMacro>(4, {3});
    Add<FakeFollowMacro>(5, {1});
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    TorvuMeasurementVector affected;
    EXPECT_TRUE(mManager.GetAffectedMacrosFromValidityBits(0b10, affected));
    QVector<int> ids;
    for (TorvuMeasurement* m : affected)
        ids << m->mID;
    EXPECT_EQ(ids, QVector<int>({2, 3, 4}));
    // The vector is replaced rather than extended: with no bits set, the earlier three entries are
    // gone.
    mManager.GetAffectedMacrosFromValidityBits(0, affected);
    EXPECT_TRUE(affected.isEmpty());
}

// Walks from a converted value back to the raw field and returns the scale and offset that undo
// all steps together. Here z = 3(2x + 1) - 4 = 6x - 1, so both scale and offset are 1/6, and z =
// 41 leads back to raw 7.
TEST_F(MacroManagerTest, RootMeasurementInvertsTheChain)
{
    Add<FakeRawMacro>(1, {});
    auto* cal = Add<FakeKindMacro>(2, {1}, TorvuMeasurementMacro::Kind::SimpleCal);
    auto* conv = Add<FakeKindMacro>(3, {2}, TorvuMeasurementMacro::Kind::LinearConv);
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    // raw 0 -> 1, raw 10 -> 21: y = 2x + 1; then z = 3y - 4.
    const double points[] = {0, 1, 10, 21};
    std::copy(points, points + 4, cal->mParams);
    conv->mParams[0] = 3.0;
    conv->mParams[1] = -4.0;
    double scale = 0;
    double offset = 0;
    EXPECT_EQ(conv->GetRootMeasurement(&scale, &offset), mMeasurements[0]);
    const double raw = 7.0;
    const double z = 3.0 * (2.0 * raw + 1.0) - 4.0;
    EXPECT_NEAR(scale * z + offset, raw, 1e-12);
    // A decoder is its own root, and both output pointers may be null.
    EXPECT_EQ(mManager.Macros()[0]->GetRootMeasurement(nullptr, nullptr), mMeasurements[0]);
}

struct FlatCase
{
    // Two calibration points as x1, y1, x2, y2.
    double params[4];
};

class RootFlatTest : public MacroManagerTest, public ::testing::WithParamInterface<FlatCase>
{
};

TEST_P(RootFlatTest, StepWithoutInverseGivesNoRoot)
{
    Add<FakeRawMacro>(1, {});
    auto* cal = Add<FakeKindMacro>(2, {1}, TorvuMeasurementMacro::Kind::SimpleCal);
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    std::copy(GetParam().params, GetParam().params + 4, cal->mParams);
    // A marker value: when no root is found, the caller's scale must be left untouched.
    double scale = 5;
    EXPECT_EQ(cal->GetRootMeasurement(&scale, nullptr), nullptr);
    EXPECT_DOUBLE_EQ(scale, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Steps, RootFlatTest,
                         ::testing::Values(FlatCase{{0, 3, 10, 3}},   // slope 0
                                           FlatCase{{2, 0, 2, 5}},    // vertical: infinite slope
                                           FlatCase{{0, 0, 0, 0}}));  // undefined

// The walk passes through a selector only once an input is selected. A macro of kind Other has no
// known inverse and ends the walk with null, although its input is a decoder.
TEST_F(MacroManagerTest, RootThroughSelectorNeedsASelection)
{
    Add<FakeRawMacro>(1, {});
    auto* select = Add<FakeKindMacro>(2, {1}, TorvuMeasurementMacro::Kind::Select);
    auto* other = Add<FakeKindMacro>(3, {1}, TorvuMeasurementMacro::Kind::Other);
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    EXPECT_EQ(select->GetRootMeasurement(nullptr, nullptr), nullptr);
    select->mSelected = mManager.Macros()[0];
    EXPECT_EQ(select->GetRootMeasurement(nullptr, nullptr), mMeasurements[0]);
    EXPECT_EQ(other->GetRootMeasurement(nullptr, nullptr), nullptr);
}

TEST_F(MacroManagerTest, RootOfASelfReferencingChainIsNull)
{
    auto* cal = Add<FakeKindMacro>(1, {1}, TorvuMeasurementMacro::Kind::LinearConv);
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    // A slope of 1 can be inverted, so the null result comes from the self-reference and not from
    // a flat step.
    cal->mParams[0] = 1.0;
    EXPECT_EQ(cal->GetRootMeasurement(nullptr, nullptr), nullptr);
}

// Reset takes the latest value of measurement 100 as the speed of sound and writes it into the
// first parameter of the ultrasonic position. It also restarts smoothing by setting the count to
// 0.
TEST_F(MacroManagerTest, ResetCopiesTheSpeedOfSound)
{
    auto* position = Add<FakeKindMacro>(1, {}, TorvuMeasurementMacro::Kind::USoundPos);
    auto* speed = Add<FakeRawMacro>(100, {});
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    speed->mPoint.y = 343.0;
    position->mSmoothingCount = 4;
    mManager.Reset();
    EXPECT_DOUBLE_EQ(position->mParams[0], 343.0);
    EXPECT_EQ(position->mSmoothingCount, 0);
}

// Emits its buffered values one per finalizing pass.
class DrainingMacro : public TorvuMeasurementMacro
{
public:
    using TorvuMeasurementMacro::TorvuMeasurementMacro;
    // Finalize works on macros of this kind, so the fake has to report itself as a derivative.
    Kind GetKind() const override { return Kind::Derivative; }
    void SetFinalizing(bool on) override { mFinalizing = on; }
    void CalcProc() override
    {
        // Gives a value only while finalizing and while something is buffered. The false after the
        // last value tells the manager to stop.
        mNewValue = mFinalizing && mBuffered > 0;
        if (mNewValue) {
            mPoint = ZPointEx<double>(mBuffered, mBuffered);
            --mBuffered;
        }
    }
    bool mFinalizing = false;
    int mBuffered = 3;
};

TEST_F(MacroManagerTest, FinalizeDrainsDerivatives)
{
    Add<DrainingMacro>(1, {});
    ASSERT_TRUE(mManager.BuildMacroList(mMeasurements));
    mMeasurements[0]->mMacro->SetDataQueueSize(100, true);
    mManager.Finalize();
    EXPECT_EQ(mRecorder.Take(), QStringList({"NewData(m1: 3:3 2:2 1:1)"}));
}

QDomElement Element(QDomDocument& doc, const QString& xml)
{
    doc.setContent(xml);
    return doc.documentElement();
}

// An empty entry in the input list is skipped, but a text that is no number becomes 0, so
// \"3,,x,5\" gives 3, 0, 5. Parameters fill the slots in order, up to kMaxParams. Limits need both
// a low and a high value: \"2\" alone sets none.
TEST(MacroFactoryTest, ReadsInputsParamsAndLimits)
{
    QDomDocument doc;
    QDomElement e = Element(doc, R"(<Measurement Type="LinearConv" Inputs="3,,x,5" )"
                                 R"(Params="1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20" Limits="-1,4"/>)");
    std::unique_ptr<TorvuMeasurementMacro> macro(TorvuMeasurementMacro::BuildMacroFromDatasheet(e, nullptr));
    EXPECT_EQ(macro->mInputIDs, QVector<int>({3, 0, 5}));
    for (int i = 0; i < TorvuMeasurementMacro::kMaxParams; ++i)
        EXPECT_DOUBLE_EQ(macro->mParams[i], i + 1.0);
    EXPECT_TRUE(macro->mHasLimits);
    EXPECT_DOUBLE_EQ(macro->mLowLimit, -1.0);
    EXPECT_DOUBLE_EQ(macro->mHighLimit, 4.0);
    EXPECT_EQ(macro->mTrelisMeasType, 4);

    QDomElement one = Element(doc, R"(<Measurement Type="Rate" Limits="2"/>)");
    macro.reset(TorvuMeasurementMacro::BuildMacroFromDatasheet(one, nullptr));
    EXPECT_FALSE(macro->mHasLimits);
}

struct ShapeCase
{
    const char* xml;
    int trelisType;
    int rawSize;
};

class MacroShapeTest : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P(MacroShapeTest, TypeGivesMeasurementTypeAndRawSize)
{
    QDomDocument doc;
    QDomElement e = Element(doc, QString::fromLatin1(GetParam().xml));
    std::unique_ptr<TorvuMeasurementMacro> macro(TorvuMeasurementMacro::BuildMacroFromDatasheet(e, nullptr));
    EXPECT_EQ(macro->mTrelisMeasType, GetParam().trelisType) << GetParam().xml;
    EXPECT_EQ(macro->mRawSize, GetParam().rawSize) << GetParam().xml;
}

// The raw size is what a decoder takes from each record, so computed types have 0. An analog width
// of 3 still counts three bytes although no decoder reads it, which keeps later fields in place.
// Digital size 5 is a four-byte float. An unknown type gets measurement type 4, and an Equation
// attribute overrides Type, so even Direct then reads no bytes.
INSTANTIATE_TEST_SUITE_P(
    Types, MacroShapeTest,
    ::testing::Values(ShapeCase{R"(<M Type="Direct"/>)", 0, 4}, ShapeCase{R"(<M Type="RawAnalog" DataSize="2"/>)", 1, 2},
                      ShapeCase{R"(<M Type="RawAnalog" DataSize="3"/>)", 1, 3},
                      ShapeCase{R"(<M Type="RawDigital" DataSize="5"/>)", 2, 4},
                      ShapeCase{R"(<M Type="RawDigital" DataSize="8"/>)", 2, 8},
                      ShapeCase{R"(<M Type="UserCal"/>)", 7, 0}, ShapeCase{R"(<M Type="FactoryCal"/>)", 3, 0},
                      ShapeCase{R"(<M Type="TwoInputVector"/>)", 8, 0}, ShapeCase{R"(<M Type="Bogus"/>)", 4, 0},
                      ShapeCase{R"(<M Type="Direct" Equation="[1]*2"/>)", -1, 0}));

} // namespace

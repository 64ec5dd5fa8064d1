/*
 * Tests what a bundle does with the inputs it holds: the adapters laid over their data, the units
 * shown, source replacement and the notifications that come from sources and repository.
 * FakeDataBundle logs each notification as a line of text, and many tests compare that log, so
 * both the order and the arguments of the notifications are fixed here. Connecting an input and
 * aligning it also write to the log, which is why tests clear it just before the step they
 * examine. In an aligned bundle a change queues aligning tasks, and the rows are up to date only
 * after those have run; an unaligned bundle passes changes on directly.
 */
#include "Bundles/BundleFixture.h"

#include "Adapters/ZPreviewAdapters.h"
#include "Adapters/ZQuickCalcAdapter.h"
#include "Adapters/ZUnitConverterAdapter.h"
#include "Bundles/IDataBundleOwner.h"
#include "Repository/ZRepositoryEventArgs.h"

using Action = ZData::BundleDataChangeAction;
using Change = ZData::DataValueChangeAction;
using ZData::DataAdapterType;

namespace {

// Stands for no index or no limit, both in calls to CompleteAlignment and as the end of an empty
// change.
constexpr unsigned int kNone = 0xFFFFFFFFu;
// The tests treat these three units as one group and kSeconds as belonging to another. Whether a
// shown unit survives a change of base unit depends on that.
constexpr auto kMetres = ZData::UnitType::Enum(0x0500);
constexpr auto kCentimetres = ZData::UnitType::Enum(0x0501);
constexpr auto kMillimetres = ZData::UnitType::Enum(0x0502);
constexpr auto kSeconds = ZData::UnitType::Seconds;

// A measurement whose units and generic type a test sets.
class UnitMeasurement : public TimedMeasurement
{
public:
    // Writes the fields directly and notifies nobody, so it has to run before an input connects to
    // the source.
    void SetUnits(ZData::UnitType::Enum base, ZData::UnitType::Enum shown)
    {
        mBaseUnit = base;
        mDefaultUnit = shown;
    }
    void SetGeneric(int type) { mGenericMeasurementType = type; }
};

// An owner that accepts or declines source replacements.
class Owner : public ZData::IDataBundleOwner
{
public:
    // The answer to every replacement request is the accept flag, whichever sources are named, so
    // a test can change the owner's mind between two calls.
    QString GetBundleOwnerDescription() const override { return "owner"; }
    void* GetBundleOwnerContext() const override { return nullptr; }
    bool AcceptDataSourceReplacement(const ExperimentUID&, const ExperimentUID&, bool) override { return accept; }
    bool accept = true;
};

} // namespace

class InputsTest : public BundleTest
{
protected:
    // Builds a measurement with units and one run of count values at the times 0, 1, 2 and so on.
    // The units are set before the source is registered, because an input takes its converter from
    // them when it connects.
    UnitMeasurement* Units(ZData::UnitType::Enum base, ZData::UnitType::Enum shown, unsigned int count = 5)
    {
        auto* source = new UnitMeasurement();
        source->SetUnits(base, shown);
        mRepository->AddDataSource(source);
        ZDataSet* set = source->AddRun(1);
        Append(*set, 0.0, 1.0, count);
        return source;
    }
    // The input must have a source: without one there is no converter adapter to return.
    ZUnitConverter& Converter(unsigned int input)
    {
        auto* adapter = dynamic_cast<ZUnitConverterAdapter*>(
            B().GetInput(input)->FindDataAdapter(DataAdapterType::UnitConverter, true));
        EXPECT_NE(adapter, nullptr);
        return adapter->GetConverter();
    }
};

// ---- adapter tokens ----

TEST_F(InputsTest, AQuickCalcTokenAddsTheAdapterOnceAndThenChangesIt)
{
    Add(Regular(1.0, 4));
    // Finishes the first alignment so that the log below holds only what the adapter token causes.
    B().CompleteAlignment(kNone, false);
    mBundle->events.clear();
    const ZAdapterToken squared = ZAdapterToken::CreateQuickCalcAdapterToken(ZData::QuickCalcType::Squared);
    ASSERT_TRUE(B().ProcessAdapterToken(0, squared));
    ZDataAdapter* adapter = B().GetInput(0)->FindDataAdapter(DataAdapterType::QuickCalc, true);
    ASSERT_NE(adapter, nullptr);
    ZDataValue v;
    ASSERT_EQ(B().GetInput(0)->GetDataAtIndex(3, v), ZData::DataError::NoError);
    // Regular() gives each value as twice its time, so index 3 holds 6, and its square is 36.
    EXPECT_DOUBLE_EQ(v.GetValue(), 36.0);
    // Index alignment: the whole input changed in place.
    EXPECT_EQ(mBundle->events, QStringList({"InputAdapterChanged 0 1006 0 1", "BundleDataChanged 0 3 3 3 6 3 0"}));

    mBundle->events.clear();
    ASSERT_TRUE(B().ProcessAdapterToken(0, ZAdapterToken::CreateQuickCalcAdapterToken(ZData::QuickCalcType::Negate)));
    // The same object comes back: the second token changed the adapter in place and did not put a
    // new one in its stead.
    EXPECT_EQ(B().GetInput(0)->FindDataAdapter(DataAdapterType::QuickCalc, true), adapter);
    EXPECT_EQ(mBundle->Events("InputAdapterChanged"), QStringList({"InputAdapterChanged 0 1006 1 6"}));
    ZAdapterToken queried;
    ASSERT_TRUE(B().QueryAdapterToken(0, DataAdapterType::QuickCalc, queried));
    EXPECT_EQ(queried.mParameter1.toInt(), 6);

    // An add of a type the input has changes nothing.
    ZAdapterToken add = squared;
    // Only the action differs from the token that was accepted above. Add insists on a new
    // adapter, so it is refused while one of this type is present.
    add.mAction = ZAdapterToken::Add;
    mBundle->events.clear();
    EXPECT_FALSE(B().ProcessAdapterToken(0, add));
    EXPECT_TRUE(mBundle->events.isEmpty());

    // A removal takes it out and reports the removed adapter's token.
    EXPECT_TRUE(B().ProcessAdapterToken(0, ZAdapterToken::CreateAdapterRemovalToken(DataAdapterType::QuickCalc)));
    EXPECT_EQ(B().GetInput(0)->FindDataAdapter(DataAdapterType::QuickCalc, true), nullptr);
    EXPECT_EQ(mBundle->Events("InputAdapterChanged"), QStringList({"InputAdapterChanged 0 1006 6 0"}));
    // The earlier query left a filled token in this variable; a failed query must overwrite it
    // with the empty one.
    EXPECT_FALSE(B().QueryAdapterToken(0, DataAdapterType::QuickCalc, queried));
    EXPECT_EQ(queried, ZAdapterToken::EMPTY_TOKEN);
}

TEST_F(InputsTest, TokensOfUnknownKindsOrTypesChangeNothing)
{
    Add(Regular(1.0, 4));
    mBundle->events.clear();
    // Three reasons for refusal follow: an adapter type the bundle does not handle through tokens,
    // an action number it does not know, and the removal of an adapter the input does not have.
    ZAdapterToken frame(ZAdapterToken::AddOrModify, DataAdapterType::Frame, 5);
    EXPECT_FALSE(B().ProcessAdapterToken(0, frame));
    ZAdapterToken odd = ZAdapterToken::CreateEditOffsetAdapterToken(2.0);
    odd.mAction = 9;
    EXPECT_FALSE(B().ProcessAdapterToken(0, odd));
    EXPECT_FALSE(B().ProcessAdapterToken(0, ZAdapterToken::CreateAdapterRemovalToken(DataAdapterType::Offset)));
    EXPECT_TRUE(mBundle->events.isEmpty());
}

TEST_F(InputsTest, InATimeAlignedBundleAnOffsetResetsTheAlignment)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    Add(Regular(0.1, 10));
    Add(Regular(0.1, 10));
    // Empties the task list first, so the single task found below must stem from the offset.
    B().CompleteAlignment(kNone, false);
    ASSERT_TRUE(B().RequiresRealignment());
    ASSERT_TRUE(B().GetAligningTasks().isEmpty());
    ASSERT_TRUE(B().ProcessAdapterToken(1, ZAdapterToken::CreateEditOffsetAdapterToken(5.0)));
    ASSERT_EQ(B().GetAligningTasks().size(), 1);
    EXPECT_EQ(B().GetAligningTasks().first()->mAction, Action::AdapterChanged);
    // The aligned rows are dropped as soon as the adapter changes, so until the scheduled
    // alignment has run the bundle reports no rows at all.
    EXPECT_EQ(B().GetAlignedDataSize(), 0u);
    B().CompleteScheduledAlignement();
    // Row 2 is the time 0.2 with the value 0.4, twice the time; the offset raises it to 5.4.
    EXPECT_NEAR(Column(1)[2], 0.4 + 5.0, 1e-9);
}

// ---- units ----

TEST_F(InputsTest, ANewConnectionGetsAConverterFromTheBaseToTheShownUnit)
{
    Add(Units(kMetres, kCentimetres));
    EXPECT_EQ(Converter(0).mInUnit, kMetres);
    EXPECT_EQ(Converter(0).mOutUnit, kCentimetres);
    EXPECT_EQ(B().GetCurrentUnitForInput(0u), kCentimetres);
    // The -1 in the old unit's place shows that no unit was in effect before the connection.
    EXPECT_EQ(mBundle->Events("DefaultUnitChanged"),
              QStringList({QString("DefaultUnitChanged 0 -1 %1").arg(int(kCentimetres))}));
}

TEST_F(InputsTest, ABaseUnitChangeMovesTheShownUnitWhenItWasTheBaseUnit)
{
    UnitMeasurement* source = Units(kMetres, kMetres);
    Add(source);
    mBundle->events.clear();
    // The arguments are the old unit, the new unit and whether this is a reversal. The input is
    // notified by hand; the source itself keeps its units.
    ZData::ZUnitChangedEventArgs args(kMetres, kCentimetres, false);
    B().NotifyBaseUnitChanged(*B().GetInput(0), args);
    EXPECT_EQ(Converter(0).mInUnit, kCentimetres);
    EXPECT_EQ(Converter(0).mOutUnit, kCentimetres);
    // The change of the shown unit is reported before that of the base unit, and listeners see
    // them in this order.
    EXPECT_EQ(mBundle->events,
              QStringList({QString("DefaultUnitChanged 0 %1 %2").arg(int(kMetres)).arg(int(kCentimetres)),
                           QString("BaseUnitChanged 0 %1 %2").arg(int(kMetres)).arg(int(kCentimetres))}));
    // The change can be undone: a listener waits for its reversal.
    EXPECT_EQ(B().GetCurrentListenerIndex(4, 0), 0);
}

TEST_F(InputsTest, ABaseUnitChangeKeepsAShownUnitTheUserChoseInTheSameGroup)
{
    Add(Units(kMetres, kCentimetres));
    mBundle->events.clear();
    ZData::ZUnitChangedEventArgs args(kMetres, kMillimetres, false);
    B().NotifyBaseUnitChanged(*B().GetInput(0), args);
    // Only the converter's input side moves to millimetres. The shown centimetres still fit, so no
    // DefaultUnitChanged appears in the log.
    EXPECT_EQ(Converter(0).mInUnit, kMillimetres);
    EXPECT_EQ(Converter(0).mOutUnit, kCentimetres);
    EXPECT_EQ(mBundle->events,
              QStringList({QString("BaseUnitChanged 0 %1 %2").arg(int(kMetres)).arg(int(kMillimetres))}));

    // Into another group the shown unit follows; a reversal is not answered here.
    mBundle->events.clear();
    // Centimetres cannot show seconds, so this time the output side of the converter has to move
    // as well.
    ZData::ZUnitChangedEventArgs other(kMillimetres, kSeconds, false);
    B().NotifyBaseUnitChanged(*B().GetInput(0), other);
    EXPECT_EQ(Converter(0).mOutUnit, kSeconds);
    mBundle->events.clear();
    // A change flagged as a reversal raises nothing from this call.
    ZData::ZUnitChangedEventArgs reversal(kSeconds, kMillimetres, true);
    B().NotifyBaseUnitChanged(*B().GetInput(0), reversal);
    EXPECT_TRUE(mBundle->events.isEmpty());
}

TEST_F(InputsTest, SettingTheUnitInEffectChangesNothing)
{
    // Time alignment is chosen because a unit change then queues a task, which makes an unwanted
    // realignment visible.
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    Add(Units(kMetres, kCentimetres));
    Add(Units(kMetres, kMetres));
    B().CompleteAlignment(kNone, false);
    mBundle->events.clear();
    // Centimetres are already shown, so there is neither a notification nor a new task. The change
    // to millimetres below brings one of each.
    EXPECT_EQ(B().SetUnitForInput(0u, kCentimetres), ZData::DataError::NoError);
    EXPECT_TRUE(mBundle->events.isEmpty());
    EXPECT_TRUE(B().GetAligningTasks().isEmpty());
    EXPECT_EQ(B().SetUnitForInput(0u, kMillimetres), ZData::DataError::NoError);
    EXPECT_EQ(mBundle->Events("DefaultUnitChanged"),
              QStringList({QString("DefaultUnitChanged 0 %1 %2").arg(int(kCentimetres)).arg(int(kMillimetres))}));
    EXPECT_EQ(B().GetAligningTasks().size(), 1);
    // An input without a source has no converter: nothing to change, no failure.
    B().AddDataInput(ZDataToken());
    EXPECT_EQ(B().SetUnitForInput(2u, kMetres), ZData::DataError::NoError);
    // Starts with some text to prove that the call clears it when the input has no unit.
    QString text = "kept";
    B().GetCurrentUnitForInput(2u, text);
    EXPECT_TRUE(text.isEmpty());
}

// ---- per-input properties ----

TEST_F(InputsTest, AnInputWithoutSourceCountsAsAMeasurementButNotAsASingleValue)
{
    // The two type queries answer differently for an input without a source: true for a
    // measurement, false for a single value. Code that asks about one of them cannot infer the
    // other.
    B().AddDataInput(ZDataToken());
    EXPECT_TRUE(B().InputIsMeasurementType(0));
    EXPECT_FALSE(B().InputIsSingleValueType(0));
    EXPECT_FALSE(B().IsInputDataEditable(0));
    EXPECT_EQ(B().GetGeneralDataTokenForInput(0).GetDataSourceID(), ZData::NullDataSourceID);
}

TEST_F(InputsTest, NamesAreDecoratedWithTheQuickCalcButNeverAnEmptyOne)
{
    // The formats come from the language tables; the system registers none by itself.
    ZQuickCalcAdapter::SetQuickCalcFormat(ZData::QuickCalcType::Squared, QString::fromUtf8("%1\u00b2"));
    ZQuickCalcAdapter::SetUnitCharsRequiringDelimiter(QStringLiteral("/*^ "));
    ZQuickCalcAdapter::SetUnitDelimiterFormatString(QStringLiteral("(%1)"));
    SourceMeasurement* source = Regular(1.0, 3);
    Add(source);
    const auto decorate = ZData::NamingQualifierMask::Enum(4);
    // Asking for decoration alters nothing while the input has no quick calc adapter.
    EXPECT_EQ(B().GetQualifiedCustomNameForInput(0, "x", decorate), "x");
    ASSERT_TRUE(B().ProcessAdapterToken(0, ZAdapterToken::CreateQuickCalcAdapterToken(ZData::QuickCalcType::Squared)));
    EXPECT_EQ(B().GetQualifiedCustomNameForInput(0, "x", decorate), QString::fromUtf8("x\u00b2"));
    // An empty name stays empty and does not turn into a lone superscript.
    EXPECT_EQ(B().GetQualifiedCustomNameForInput(0, "", decorate), "");
    // As a unit text the name is put in parentheses where it would read ambiguously.
    EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::Squared, "m/s", true),
              QString::fromUtf8("(m/s)\u00b2"));
    // The test registered no format for NaturalLog, and the result is an empty text, not the bare
    // unit.
    EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::NaturalLog, "m", true), "");
    // An empty qualifier leaves the name.
    EXPECT_EQ(B().GetQualifiedCustomNameForInput(0, "x", ZData::NamingQualifierMask::Enum(1)), "x");
    // Undoes the three static settings made at the start of the test.
    ZQuickCalcAdapter::SetQuickCalcFormat(ZData::QuickCalcType::Squared, QString());
    ZQuickCalcAdapter::SetUnitCharsRequiringDelimiter(QString());
    ZQuickCalcAdapter::SetUnitDelimiterFormatString(QString());
}

TEST_F(InputsTest, AnInputWithAQuickCalcOrSmoothingCannotBeOffset)
{
    Add(Regular(1.0, 3));
    // A smoothing span of 5 is enough to rule out an offset, though the source itself is an
    // ordinary measurement.
    ASSERT_TRUE(B().ProcessAdapterToken(0, ZAdapterToken::CreateEditSmoothSpanAdapterToken(5)));
    EXPECT_EQ(B().GetSmoothingValueForInput(0), 5);
    EXPECT_FALSE(B().CanOffsetInputData(0));
    // An input that does not exist and one that has no source are told apart by their codes.
    EXPECT_EQ(B().OffsetInputData(4, 1.0), ZData::DataError::InputIndexInvalid);
    B().AddDataInput(ZDataToken());
    EXPECT_EQ(B().OffsetInputData(1, 1.0), ZData::DataError::NoDataConnection);
}

TEST_F(InputsTest, InformationOnlyReachesEveryInputAndTheSameValueDoesNotReset)
{
    Add(Regular(1.0, 3));
    B().CompleteAlignment(kNone, false);
    mBundle->events.clear();
    // The flag is already false, so setting it again must not reset the bundle.
    B().SetInformationOnly(false);
    EXPECT_TRUE(mBundle->events.isEmpty());
    B().SetInformationOnly(true);
    EXPECT_TRUE(B().GetInput(0)->IsInfoOnly());
    // The change covers rows 0 to 2, all three values of the input, and is reported exactly once.
    EXPECT_EQ(mBundle->Count("BundleDataChanged 0 2 3 4"), 1);
    // An information-only bundle queues no alignment.
    EXPECT_TRUE(B().GetAligningTasks().isEmpty());
}

TEST_F(InputsTest, TwoIndexOrParameterInputsAreRecognised)
{
    // The answer is true only with exactly two inputs of these kinds. None, one and three inputs
    // all give false, even though each input added here would qualify.
    EXPECT_FALSE(B().BothInputsAreDataParametersOrIndex());
    ZData::IDataSource* index = mRepository->GetMasterIndexMeasurement()->GetDataSourceInterface();
    B().AddDataInput(index->GetDataToken());
    EXPECT_FALSE(B().BothInputsAreDataParametersOrIndex());
    B().AddDataInput(AddSource(ZData::DataSourceType::RunParameterMeasurement)->GetDataToken());
    EXPECT_TRUE(B().BothInputsAreDataParametersOrIndex());
    B().AddDataInput(index->GetDataToken());
    EXPECT_FALSE(B().BothInputsAreDataParametersOrIndex());
}

TEST_F(InputsTest, AReplacementMovesOnlyInputsOfTheSameKindAndOnlyWhenTheOwnerAgrees)
{
    // Declared before the bundle that keeps its address, so it is destroyed after it.
    Owner owner;
    auto bundle = std::make_unique<FakeDataBundle>(&owner);
    UnitMeasurement* old = Units(kMetres, kMetres);
    // The generic type decides what counts as the same kind: 7 may be replaced by 7 but not by 8,
    // even when the units agree.
    old->SetGeneric(7);
    UnitMeasurement* same = Units(kMetres, kMetres);
    same->SetGeneric(7);
    UnitMeasurement* other = Units(kMetres, kMetres);
    other->SetGeneric(8);
    bundle->Base().AddDataInput(old->GetDataToken());

    // First obstacle: the types match but the owner declines, so the old source stays connected.
    owner.accept = false;
    bundle->Base().ReplaceDataSource(old->GetID(), same->GetID(), true);
    EXPECT_EQ(bundle->Base().GetDataSourceAccess(0), old);
    owner.accept = true;
    // Second obstacle: the owner would agree, but the generic types 7 and 8 differ.
    bundle->Base().ReplaceDataSource(old->GetID(), other->GetID(), true);
    EXPECT_EQ(bundle->Base().GetDataSourceAccess(0), old);
    bundle->events.clear();
    bundle->Base().ReplaceDataSource(old->GetID(), same->GetID(), true);
    EXPECT_EQ(bundle->Base().GetDataSourceAccess(0), same);
    // A replacement has its own notification. It must not also appear as a new connection, or
    // listeners would treat the input as newly added.
    EXPECT_EQ(bundle->Events("InputDataSourceReplaced"), QStringList({"InputDataSourceReplaced 0 1"}));
    EXPECT_EQ(bundle->Count("InputConnectedToDataSource"), 0);
}

// ---- data notifications ----

TEST_F(InputsTest, AnUnalignedBundlePassesValueChangesOnAsTheyCome)
{
    ZDataInput& input = *B().GetInput(Add(Regular(1.0, 3)));
    B().SetAlignmentMode(ZData::ZAlignmentMode::Undefined);
    // Makes sure the mode really took effect, since in an aligned bundle the same change would
    // queue tasks instead.
    ASSERT_EQ(B().GetCurrentAligningMode(), ZData::ZAlignmentMode::Undefined);
    mBundle->events.clear();
    // An end index of kNone marks a change without values, and nothing is passed on for it.
    ZData::ZDataChangedEventArgs none(0, kNone, Change::Appended);
    B().NotifyDataValuesChanged(input, none);
    EXPECT_TRUE(mBundle->events.isEmpty());
    ZData::ZDataChangedEventArgs some(1, 2, Change::Appended);
    B().NotifyDataValuesChanged(input, some);
    // The first two numbers are the changed rows 1 and 2, taken unaltered from the arguments.
    EXPECT_EQ(mBundle->events, QStringList({"BundleDataChanged 1 2 2 3 1 3 0"}));
    EXPECT_EQ(B().GetLastNotifiedIndex(), 2u);
}

TEST_F(InputsTest, ADeletionInAnAlignedBundleQueuesTheDeletionAndTheRealignment)
{
    ZDataInput& input = *B().GetInput(Add(Regular(1.0, 10)));
    B().CompleteAlignment(kNone, false);
    // Only the notification is sent; the run keeps its ten values, as the test looks at the queued
    // tasks and does not run them.
    ZData::ZDataChangedEventArgs deleted(4, 6, Change::Deleted);
    B().NotifyDataValuesChanged(input, deleted);
    // The deletion at row 4 comes first and the realignment second. In this order the rows are
    // removed before the rest is aligned anew.
    ASSERT_EQ(B().GetAligningTasks().size(), 2);
    EXPECT_EQ(B().GetAligningTasks()[0]->mDataChange, Change::Deleted);
    EXPECT_EQ(B().GetAligningTasks()[0]->mStartRow, 4u);
    EXPECT_EQ(B().GetAligningTasks()[1]->mDataChange, Change::Modified);
    EXPECT_FALSE(B().IsAlignmentComplete());
}

TEST_F(InputsTest, AppendedValuesContinueTheRowsOfTheInput)
{
    ZDataSet* set = nullptr;
    ZDataInput& input = *B().GetInput(Add(Regular(1.0, 5, 0.0, &set)));
    B().CompleteAlignment(kNone, false);
    mBundle->events.clear();
    // The values go into the run itself and continue its times at 5.0. The bundle learns of them
    // from its source, with no direct call to a notify function.
    Append(*set, 5.0, 1.0, 3);
    ASSERT_FALSE(B().GetAligningTasks().isEmpty());
    EXPECT_EQ(B().GetAligningTasks().first()->mStartRow, 5u);
    B().CompleteScheduledAlignement();
    // The 5 old rows stay and 3 are added, so the change reported last covers rows 5 to 7.
    EXPECT_EQ(B().GetAlignedDataSize(), 8u);
    EXPECT_EQ(mBundle->Events("BundleDataChanged").last(), "BundleDataChanged 5 7 7 1 1 1 0");
    (void)input;
}

TEST_F(InputsTest, AFrameIsCompleteOnlyWhenEveryInputEndedIt)
{
    Add(Regular(1.0, 3));
    Add(Regular(1.0, 3));
    // One input that starts a frame is enough to put the whole bundle in progress.
    B().NotifyFrameStarted(*B().GetInput(0));
    EXPECT_TRUE(B().IsFrameInProgress());
    EXPECT_FALSE(B().IsFrameComplete());
    // The flags are set by hand because NotifyFrameDone looks at those of all inputs, not just at
    // the one that reports. With input 1 unfinished, the first report leaves the frame open.
    B().GetInput(0)->mFrameComplete = true;
    B().GetInput(1)->mFrameComplete = false;
    B().NotifyFrameDone(*B().GetInput(0));
    EXPECT_FALSE(B().IsFrameComplete());
    EXPECT_TRUE(B().IsFrameInProgress());
    B().GetInput(1)->mFrameComplete = true;
    B().NotifyFrameDone(*B().GetInput(1));
    EXPECT_TRUE(B().IsFrameComplete());
    EXPECT_FALSE(B().IsFrameInProgress());
    // The end of the frame also leaves the alignment complete.
    EXPECT_TRUE(B().IsAlignmentComplete());
}

TEST_F(InputsTest, TheFirstManualSamplingTargetOfTheBundleWinsAndAnIndexPreviewShowsTheNextNumber)
{
    ZData::IDataSource* index = mRepository->GetMasterIndexMeasurement()->GetDataSourceInterface();
    SourceMeasurement* other = Regular(1.0, 3);
    Add(other);
    B().AddDataInput(index->GetDataToken());
    ASSERT_TRUE(B().ProcessAdapterToken(
        1, ZAdapterToken::CreatePreviewFixedValueAdapterToken(0, 25, ZDataValue(0.0))));
    QVector<ZDataAddress> targets;
    // The first target belongs to a source outside the bundle and is passed over. Of the two that
    // match, the earlier in the list wins, index 4 of input 1, although input 0 is also named
    // further on.
    targets << ZDataAddress(ZDataToken(ExperimentUID(QUuid::createUuid()), ZData::NullSetID,
                                       ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None),
                            9)
            << ZDataAddress(B().GetDataTokenForInput(1u), 4) << ZDataAddress(other->GetDataToken(), 2);
    // Raised on the repository, so the bundle has to pick the change up through its own
    // subscription.
    mRepository->ManualSamplingTargetsChanged.Raise(*mRepository,
                                                    ZData::ManualSamplingTargetsChangedEventArgs({}, targets));
    EXPECT_EQ(B().GetManualSampleTarget().mIndex, 4);
    ZDataAddress address(B().GetDataTokenForInput(1u), 4);
    B().SetAdapterManualSampleTargetValue(address);
    auto* preview = dynamic_cast<ZPreviewDataFixedValueAdapter*>(
        B().GetInput(1)->FindDataAdapter(DataAdapterType::PreviewFixedValue, true));
    ASSERT_NE(preview, nullptr);
    // On an index measurement the preview shows the number to come: the target index 4 counts from
    // 0, which makes it number 5.
    EXPECT_DOUBLE_EQ(preview->GetFixedDataValue().GetValue(), 5.0);
}

/*
 * Tests the immediate calculation, a data source that takes its value from a bound calculation
 * expression and keeps the last value when it is unbound. The fixture creates a calculation
 * through the repository and owns it. A fake expression then pushes values into it, and a log
 * object turns the resulting events into short texts. Tests compare those texts in order, so they
 * check the sequence of events as well as the values. A calculation belongs to the test until it
 * is added to the repository, and from then on the test must let go of it.
 */
#include "../Repository/RepositoryFixture.h"

#include "Calculations/ZImmediateCalculation.h"
#include "FakeCalculationExpression.h"
#include "Numerics/ZDoubleHelper.h"

#include <QDomDocument>

#include <cmath>
#include <memory>

namespace {

using OstranaTest::FakeCalculationExpression;

// The value, binding, type-changing and deletion events of one immediate calculation, as texts.
class CalculationLog : public ZEventHandlerHost
{
public:
    // Subscribes to five events at once, so the texts of different events share one list and their
    // relative order can be compared. Nothing that happened before construction is recorded, which
    // lets a test bind first and keep the binding events out of its expectations.
    explicit CalculationLog(ZData::IImmediateCalculation& calculation)
    {
        calculation.DataValueChangedEvent.Subscribe(
            ZTwoArgDelegate<CalculationLog, CalculationLog, ZData::ISingleValueDataSource&,
                            ZData::ZSingleValueChangedEventArgs&>(this, &CalculationLog::OnValue));
        calculation.SourceExpressionChangedEvent.Subscribe(
            ZOneArgDelegate<CalculationLog, CalculationLog, ZData::ICommonCalculationSource&>(
                this, &CalculationLog::OnExpression));
        calculation.ImmediateCalculationExpressionSet.Subscribe(
            ZOneArgDelegate<CalculationLog, CalculationLog, ZData::IImmediateCalculation&>(
                this, &CalculationLog::OnImmediate));
        calculation.DataSourceTypeChangingEvent.Subscribe(
            ZTwoArgDelegate<CalculationLog, CalculationLog, ZData::IDataSource&, ZData::ZDataSourceTypeChangingArgs&>(
                this, &CalculationLog::OnTypeChanging));
        calculation.SourceDeletedEvent.Subscribe(
            ZTwoArgDelegate<CalculationLog, CalculationLog, ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs&>(
                this, &CalculationLog::OnDeleted));
    }
    // Returns the texts gathered since the last call and empties the list, so each expectation
    // covers only the step just before it. Calling it without using the result drops events that a
    // test does not want to compare.
    QStringList Take()
    {
        QStringList taken = mLog;
        mLog.clear();
        return taken;
    }
    QStringList mLog;
    // Kept outside the texts because a token is compared by its data source id. It holds the token
    // of the latest type-changing event only.
    ZDataToken mTypeChangingToken;

private:
    // Empty is tested first, since an empty value has no number worth printing. NaN gets a fixed
    // spelling of its own, and other numbers use the default format of QString::number, so 4.0
    // becomes "4" and 2.5 stays "2.5".
    static QString Text(const ZDataValue& value)
    {
        if (value.IsEmpty())
            return "empty";
        return std::isnan(value.GetValue()) ? "NaN" : QString::number(value.GetValue());
    }
    void OnValue(ZData::ISingleValueDataSource&, ZData::ZSingleValueChangedEventArgs& a)
    {
        mLog << QString("value %1 -> %2").arg(Text(a.mOldValue), Text(a.mNewValue));
    }
    void OnExpression(ZData::ICommonCalculationSource&) { mLog << "expression set"; }
    void OnImmediate(ZData::IImmediateCalculation&) { mLog << "immediate set"; }
    void OnTypeChanging(ZData::IDataSource&, ZData::ZDataSourceTypeChangingArgs& a)
    {
        mTypeChangingToken = a.mNewSourceToken;
        mLog << QString("type changing %1").arg(a.mReversal);
    }
    void OnDeleted(ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs& a)
    {
        mLog << QString("deleted %1").arg(a.mRecoverable);
    }
};

class ImmediateCalculationTest : public RepositoryTest
{
protected:
    // The result is a borrowed pointer, as mOwned keeps the object. A second call in the same test
    // destroys the calculation of the first, and any pointer kept to it is then dangling.
    ZImmediateCalculation* Create(const QString& name = "a")
    {
        ZData::IImmediateCalculation* made = mRepository->CreateImmediateCalculation(name, ExperimentUID());
        mOwned.reset(dynamic_cast<ZImmediateCalculation*>(made));
        return mOwned.get();
    }
    static double Value(ZData::ISingleValueDataSource& source)
    {
        ZDataValue value;
        source.GetDataValueInBaseUnit(value);
        return value.GetValue();
    }
    // Owns the calculation while the repository does not know it. After AddDataSource a test has
    // to call release(), or the object would have two owners.
    std::unique_ptr<ZImmediateCalculation> mOwned;
};

TEST_F(ImmediateCalculationTest, ANewOneIsUnboundAndNotRegistered)
{
    const ExperimentUID id(QUuid::createUuid());
    ZData::IImmediateCalculation* made = mRepository->CreateImmediateCalculation("x", id);
    mOwned.reset(dynamic_cast<ZImmediateCalculation*>(made));
    ASSERT_NE(mOwned, nullptr);
    EXPECT_EQ(made->GetID(), id);
    EXPECT_EQ(made->GetLongName(), "x");
    EXPECT_EQ(made->GetDataSourceType(), ZData::DataSourceType::ImmediateCalculation);
    EXPECT_EQ(made->GetCalculationExpression(), nullptr);
    EXPECT_FALSE(made->GetCalculationSourceFlag());
    // Creating a calculation does not register it: the repository finds nothing under the new id,
    // which is why the test has to own the object.
    EXPECT_EQ(mRepository->GetDataSource(id), nullptr);
    made->SetCalculationSourceFlag(true);
    EXPECT_TRUE(made->GetCalculationSourceFlag());
    // Called with no expression bound, to show that the notification copes with that state.
    made->NotifyDepenciesChanged();

    // Without an id the repository draws one.
    ZData::IDataSource* other = mRepository->CreateImmediateCalculation("y");
    std::unique_ptr<ZImmediateCalculation> owned(dynamic_cast<ZImmediateCalculation*>(other));
    ASSERT_NE(owned, nullptr);
    EXPECT_FALSE(other->GetID().isNull());
    EXPECT_FALSE(other->GetID() == id);
}

TEST_F(ImmediateCalculationTest, BindingTakesTheExpressionsValueAndSubscribesOnce)
{
    ZImmediateCalculation* calculation = Create();
    CalculationLog log(*calculation);
    FakeCalculationExpression expression;
    // Set before binding, because the calculation reads the expression's current value while it is
    // being bound.
    expression.mValue = ZDataValue(4.0);
    calculation->SetCalculationExpression(&expression, true, false);
    // The value event comes before the two binding events, so a listener that reacts to the
    // binding already sees the new value 4.
    EXPECT_EQ(log.Take(), QStringList({"value empty -> 4", "expression set", "immediate set"}));
    EXPECT_EQ(calculation->GetCalculationExpression(), &expression);
    EXPECT_DOUBLE_EQ(Value(*calculation), 4.0);

    // Bound twice, it still hears the expression once.
    calculation->SetCalculationExpression(&expression, true, false);
    // Drops the events of the second binding, leaving only what the push below causes.
    log.Take();
    expression.PushValue(ZDataValue(5.0));
    EXPECT_EQ(log.Take(), QStringList({"value 4 -> 5"}));
    // An equal value is not announced.
    expression.PushValue(ZDataValue(5.0));
    EXPECT_TRUE(log.Take().isEmpty());

    // An expression of no single value leaves the value but is bound all the same.
    FakeCalculationExpression equation(true);
    // Binding another expression has to end the subscription to the first one. The push of 6 from
    // the old expression further down must therefore leave no event.
    calculation->SetCalculationExpression(&equation, false, true);
    EXPECT_EQ(log.Take(), QStringList({"expression set", "immediate set"}));
    EXPECT_DOUBLE_EQ(Value(*calculation), 5.0);
    expression.PushValue(ZDataValue(6.0));
    EXPECT_TRUE(log.Take().isEmpty());

    // Unbinding keeps the value and tells both binding events.
    calculation->SetCalculationExpression(nullptr, true, false);
    EXPECT_EQ(log.Take(), QStringList({"expression set", "immediate set"}));
    // The unbound expression still exists and can still push, but 7 must not arrive. The value
    // stays at the 5 taken from the first expression.
    equation.PushValue(ZDataValue(7.0));
    EXPECT_TRUE(log.Take().isEmpty());
    EXPECT_DOUBLE_EQ(Value(*calculation), 5.0);
}

TEST_F(ImmediateCalculationTest, ANaNOrImaginaryValueIsTakenAsNaNAndAnnounced)
{
    // One push with the events it should cause. The last field tells whether the calculation's
    // value is NaN after the push, which also covers pushes that cause no event.
    struct Case
    {
        ZDataValue pushed;
        QStringList log;
        bool nan;
    };
    ZImmediateCalculation* calculation = Create();
    FakeCalculationExpression expression;
    expression.mValue = ZDataValue(2.0);
    // Bound before the log is made, so the log starts empty and the first row starts from the
    // value 2.
    calculation->SetCalculationExpression(&expression, true, false);
    CalculationLog log(*calculation);
    // The number inside is an ordinary 3, so only the imaginary state can turn the result into
    // NaN.
    ZDataValue imaginary(3.0);
    imaginary.SetState(ZDataValue::KindImaginary);
    // The rows depend on their order, as each starts from the value the row before left behind.
    // The second row pushes NaN onto NaN and expects no event, although NaN never compares equal
    // to itself. The empty value appears twice, once after NaN and once after 1, to show that it
    // keeps either.
    const Case cases[] = {
        // sqrt of a negative number: the last value must not pass for the current one.
        {imaginary, {"value 2 -> NaN"}, true},
        {ZDataValue(ZDoubleHelper::Nan), {}, true},
        {ZDataValue(9.0), {"value NaN -> 9"}, false},
        {ZDataValue(ZDoubleHelper::Nan), {"value 9 -> NaN"}, true},
        // An empty value changes nothing.
        {ZDataValue(), {}, true},
        {ZDataValue(1.0), {"value NaN -> 1"}, false},
        {ZDataValue(), {}, false},
    };
    for (const Case& c : cases) {
        expression.PushValue(c.pushed);
        EXPECT_EQ(log.Take(), c.log);
        EXPECT_EQ(std::isnan(Value(*calculation)), c.nan);
    }
    // The calculation is still bound here, so it is destroyed while the expression and the log,
    // both locals of this test, still exist.
    mOwned.reset();
}

TEST_F(ImmediateCalculationTest, MorphingTellsTheNewSourcesToken)
{
    ZImmediateCalculation* calculation = Create();
    CalculationLog log(*calculation);
    // No data source has this random id, so there is nothing to announce and no event follows.
    calculation->NotifyCalculationMorphing(ExperimentUID(QUuid::createUuid()), true);
    EXPECT_TRUE(log.Take().isEmpty());

    CountedSource* range = Add(ZData::DataSourceType::ModelRangeMeasurement, "range");
    // This id belongs to a source that Add has put into the repository. The event is now sent, and
    // its token must lead to that source.
    calculation->NotifyCalculationMorphing(range->GetID(), true);
    EXPECT_EQ(log.Take(), QStringList({"type changing 1"}));
    EXPECT_EQ(log.mTypeChangingToken.GetDataSourceID(), range->GetID());
}

TEST_F(ImmediateCalculationTest, SavedAsASingleValueAndOpenedWithoutExpression)
{
    ZImmediateCalculation* calculation = Create("area");
    FakeCalculationExpression expression;
    expression.mValue = ZDataValue(2.5);
    calculation->SetCalculationExpression(&expression, true, false);
    // Read now, because the calculation is looked up by id once the repository has been reset and
    // opened again.
    const ExperimentUID id = calculation->GetID();
    mRepository->AddDataSource(calculation);
    // The repository owns the calculation from the line above on. Without the release the fixture
    // would delete it a second time.
    mOwned.release();

    QDomDocument document;
    // The same element serves as target of Save and as source of Open, so the round trip runs in
    // memory without a file.
    QDomElement section = document.createElement("DataRepository");
    document.appendChild(section);
    mRepository->Save(section);
    QDomElement saved;
    for (QDomElement e = section.firstChildElement("DataSource"); !e.isNull(); e = e.nextSiblingElement("DataSource"))
        if (e.attribute("LongName") == "area")
            saved = e;
    ASSERT_FALSE(saved.isNull());
    EXPECT_TRUE(saved.firstChildElement("Expression").isNull());

    // Emptying the repository first proves that the calculation found after Open was built from
    // the saved element and is not the old object.
    mRepository->Reset();
    EXPECT_EQ(mRepository->GetDataSource(id), nullptr);
    mRepository->Open(section);
    // The cast checks that the source comes back as an immediate calculation. It has its name and
    // the value 2.5, but no expression.
    auto* opened = dynamic_cast<ZData::IImmediateCalculation*>(mRepository->GetDataSource(id));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetLongName(), "area");
    EXPECT_DOUBLE_EQ(Value(*opened), 2.5);
    EXPECT_EQ(opened->GetCalculationExpression(), nullptr);
}

TEST_F(ImmediateCalculationTest, DestroyingABoundOneLeavesTheExpressionAlone)
{
    FakeCalculationExpression expression;
    expression.mValue = ZDataValue(1.0);
    // Declared outside the block so that the texts outlive the log that collected them.
    QStringList taken;
    {
        ZImmediateCalculation* calculation = Create();
        calculation->SetCalculationExpression(&expression, true, false);
        CalculationLog log(*calculation);
        // Destroyed while the log is still listening, since the deletion event is sent during
        // destruction. The expression outlives the block and can then be asked whether a
        // subscription is left.
        mOwned.reset();
        taken = log.Take();
    }
    EXPECT_EQ(taken, QStringList({"deleted 0"}));
    // A delegate left behind would point to the destroyed calculation, and the next push would
    // call into it.
    EXPECT_FALSE(expression.ImmediateCalculationValueChanged.HasDelegates());
}

} // namespace

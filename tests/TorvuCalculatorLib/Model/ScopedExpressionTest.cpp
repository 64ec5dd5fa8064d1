/*
 * Checks what a stored calculation does after its text has been saved into a slot: range
 * information, repair of function arguments, re-evaluation, angle units, cached text and data
 * dependencies. The tests write text through Save, where index -1 appends a slot and an existing
 * index replaces that slot's expression, and then read the outcome through Slot, Value and Sym.
 * Slot numbers follow the order of the Save calls, so inserting a Save shifts the numbers after
 * it. Some tests swap part of the parsed tree by hand to reach states that saving text would not
 * give them, and then have to respect who owns the nodes.
 */
#include "CalcModelTestSupport.h"

#include "Events/ZEventHandlerHost.h"
#include "FormatterDefaults.h"
#include "Formatting/ZNumberFormatter.h"
#include "Transactions/ZCalcTransactionInfo.h"
#include "Trees/ZCalcNodeArray.h"
#include "Trees/ZCalcNodeHelper.h"

#include <QUuid>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace ZCalcParserLib;
using ZCalculationSupport::ICalculationExpression;
using ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs;

namespace {

// Records the old and new value of each announced change, so a test can tell a missing
// notification from one that reports two equal values.
class ValueListener : public ZEventHandlerHost
{
public:
    using Delegate = ZTwoArgDelegate<ValueListener, ValueListener, ICalculationExpression&,
                                     ZImmediateCalculationValueChangedEventArgs&>;
    void OnValue(ICalculationExpression&, ZImmediateCalculationValueChangedEventArgs& args)
    {
        // The numbers are copied out during the call, so nothing refers to the event arguments
        // once the handler has returned.
        values.push_back({args.mOldValue.GetValue(), args.mNewValue.GetValue()});
    }
    std::vector<std::pair<double, double>> values;
};

using ScopedExpressionTest = CalcModelTest;

// The last part of a range is a count or, with a plus sign in front, an increment. The query
// reports the one that was written and sets the other to zero: {0 .. 10; 20} gives count 20 and
// increment 0, while {0 .. 10; +0.5} gives count 0 and increment 0.5.
TEST_F(ScopedExpressionTest, ModelRangeInformation)
{
    Save("r = {0 .. 10; 20}", -1);
    Save("s = {0 .. 10; +0.5}", -1);
    // The outputs start with values other than those expected below, so an output the query
    // forgets to write fails its check.
    bool usesIncrement = true;
    double begin = -1, end = -1, increment = -1;
    int count = -1;
    ASSERT_TRUE(Slot(0)->GetExpressionModelRangeInfo(usesIncrement, begin, end, increment, count));
    EXPECT_FALSE(usesIncrement);
    EXPECT_EQ(count, 20);
    EXPECT_DOUBLE_EQ(increment, 0.0);
    EXPECT_DOUBLE_EQ(end, 10.0);
    ASSERT_TRUE(Slot(1)->GetExpressionModelRangeInfo(usesIncrement, begin, end, increment, count));
    EXPECT_TRUE(usesIncrement);
    EXPECT_EQ(count, 0);
    EXPECT_DOUBLE_EQ(increment, 0.5);
    bool noStep = false, infinite = false;
    EXPECT_TRUE(Slot(0)->IsModelRange(noStep, infinite));
    Save("t = 3", -1);
    // A plain single value is no model range, which the query reports through its return value.
    EXPECT_FALSE(Slot(2)->GetExpressionModelRangeInfo(usesIncrement, begin, end, increment, count));
}

// Puts a call with a given span into a slot and lets FixSmoothingSpanArgument repair it. Even
// spans go up to the next odd number (4 to 5, 6 to 7), 2000000 is cut down to 999999 and 7 stays.
// The return value tells whether the number had to change, so it is false for 7 only.
TEST_F(ScopedExpressionTest, SmoothingSpansAreRepaired)
{
    struct Case
    {
        double written, repaired;
    };
    const Case cases[] = {{4, 5}, {6, 7}, {2000000, 999999}, {7, 7}};
    for (const Case& c : cases) {
        Save("x = 1", -1);
        // Each round appends a slot and removes it again at its end, so x can be defined afresh
        // and the index is taken from the current count.
        const int index = container->NumExpressions() - 1;
        ZCalcScopedExpression* slot = Slot(index);
        // A call smooth(n, x) built by hand: documents may carry spans the parser refuses.
        symbol* smooth = parser->LookupFunction("smooth");
        ASSERT_NE(smooth, nullptr);
        ASTNode* number = ZCalcNodeHelper::NewCalcNode(NodeNumber, nullptr);
        number->left.number = c.written;
        ASTNode* reference = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
        reference->left.sym = Sym("x");
        // The argument list holds the span on its left and the smoothed data on its right, which
        // makes the span the first argument.
        ASTNode* arguments = ZCalcNodeHelper::NewCalcNode(NodeArgumentList, nullptr);
        arguments->left.node = number;
        arguments->right.node = reference;
        ASTNode* call = ZCalcNodeHelper::NewCalcNode(NodeFunctionCall, nullptr);
        call->left.sym = smooth;
        call->right.node = arguments;
        // The old right side is remembered, replaced in the root and only then destroyed, so the
        // root never points at freed nodes. The new call is now part of the slot's tree, and the
        // test must not free it itself.
        ASTNode* old = Slot(index)->GetRootNode()->right.node;
        Slot(index)->GetRootNode()->right.node = call;
        ZCalcNodeHelper::DestroyCalcNode(old, true);
        EXPECT_EQ(slot->FixSmoothingSpanArgument(), c.written != c.repaired) << c.written;
        // The repair writes into the existing number node, which is why the pointer taken while
        // building the call still shows the result.
        EXPECT_DOUBLE_EQ(number->left.number, c.repaired);
        container->RemoveExpression(index, false, nullptr);
    }
}

// Evaluating 2 + 2 again gives 4 again, so ReevaluateExpression returns false, yet the event is
// raised once with 4 as both old and new value. A subscriber therefore cannot take the event as
// proof that the value differs.
TEST_F(ScopedExpressionTest, SingleValueReevaluationIsAnnouncedEvenWhenUnchanged)
{
    Save("a = 2 + 2", -1);
    ValueListener listener;
    Slot(0)->ImmediateCalculationValueChanged.Subscribe(ValueListener::Delegate(&listener, &ValueListener::OnValue));
    EXPECT_FALSE(Slot(0)->ReevaluateExpression(false));
    ASSERT_EQ(listener.values.size(), 1u);
    EXPECT_DOUBLE_EQ(listener.values[0].first, 4.0);
    EXPECT_DOUBLE_EQ(listener.values[0].second, 4.0);
}

// Moves slots from degrees to radians one at a time. The literal 90°*2 is 180 in degrees and π in
// radians, and the sine depends on the unit as well. The product 2*3 contains no angle, so it
// takes over the new setting without reporting a changed value.
TEST_F(ScopedExpressionTest, AngleSwitchReevaluatesDegreeLiterals)
{
    parser->SetUsesDegrees(true);
    Save("a = 90°*2", -1);
    Save("b = sin(a)", -1);
    Save("c = 2*3", -1);
    EXPECT_DOUBLE_EQ(Value(0), 180.0);
    // Working on a copy of the slot's own settings keeps everything else equal, so the angle unit
    // is the only difference.
    ExpressionConfigurationInfo radians = *Slot(0)->GetConfigInfo();
    radians.usesDegrees = false;
    // A degree literal outside trigonometry changes value with the angle unit too.
    EXPECT_TRUE(container->SetExpressionConfiguration(0, radians, false));
    EXPECT_NEAR(Value(0), M_PI, 1e-12);
    EXPECT_TRUE(container->SetExpressionConfiguration(1, radians, false));
    // Starts as true so that the call has to write false for the check to pass.
    bool valueChanged = true;
    EXPECT_FALSE(Slot(2)->SetConfiguration(radians, false, valueChanged));
    EXPECT_FALSE(valueChanged);
    EXPECT_FALSE(Slot(2)->GetConfigInfo()->usesDegrees);
    // The decimal separator affects how numbers are written and not what they are worth, so this
    // switch returns false.
    ExpressionConfigurationInfo comma = radians;
    comma.usesDecimalComma = true;
    EXPECT_FALSE(container->SetExpressionConfiguration(0, comma, false));
}

// Reads the value and the number format hint straight from each saved slot. In these cases whole
// results ask for no decimals and 7/4 = 1.75 asks for three, while g = a/2 asks for two because it
// refers to a. The slots stay in place after the loop, since the last part needs a in slot 1 and g
// in slot 4.
TEST_F(ScopedExpressionTest, StoredCalculationKeepsItsValue)
{
    OstranaTest::InstallFormatterDefaults();
    struct Case
    {
        const char* text;
        double value;
        int precision; // fixed decimals of the number format hint
    };
    // A referenced single value brings its data source's precision: the fake source writes two decimals.
    const Case cases[] = {{"2+3", 5.0, 0}, {"a = 2*4", 8.0, 0}, {"c = 8/4", 2.0, 0}, {"d = 7/4", 1.75, 3},
                          {"g = a/2", 4.0, 2}};
    for (const Case& c : cases) {
        const int index = Save(c.text, -1);
        ASSERT_GE(index, 0) << c.text;
        bool valid = false;
        ZDataValue value;
        ASSERT_TRUE(Slot(index)->IsImmediateCalculation(valid, value)) << c.text;
        EXPECT_TRUE(valid) << c.text;
        EXPECT_FALSE(value.IsEmpty()) << c.text;
        EXPECT_DOUBLE_EQ(value.GetValue(), c.value) << c.text;
        ZNumberFormatter formatter;
        ASSERT_TRUE(Slot(index)->GetNumberFormatterHint(formatter)) << c.text;
        EXPECT_EQ(formatter.GetFixedPrecision(), c.precision) << c.text;
    }

    // A changed definition still reaches the stored users.
    Save("a = 3", 1);
    // Slot 1 held a = 2*4, so g goes from 8/2 = 4 to 3/2 = 1.5 without being saved again, both in
    // its slot and in its symbol.
    bool valid = false;
    ZDataValue value;
    ASSERT_TRUE(Slot(4)->IsImmediateCalculation(valid, value));
    EXPECT_DOUBLE_EQ(value.GetValue(), 1.5);
    EXPECT_DOUBLE_EQ(Sym("g")->value, 1.5);
    ZNumberFormatter formatter;
    ASSERT_TRUE(Slot(4)->GetNumberFormatterHint(formatter));
    // The hint follows the new value too: it was two decimals when g was 4 and is three now.
    EXPECT_EQ(formatter.GetFixedPrecision(), 3);
}

// Assignment gives the copy a tree of its own together with the evaluated result 3, but no data
// source ID, so two expressions never claim the same source.
TEST_F(ScopedExpressionTest, ExpressionAssignmentCopiesTheTree)
{
    Save("a = 1 + 2", -1);
    ZCalcExpression copy;
    copy = *Slot(0)->GetExpression();
    ASSERT_NE(copy.GetRootNode(), nullptr);
    EXPECT_NE(copy.GetRootNode(), Slot(0)->GetRootNode());
    EXPECT_TRUE(copy.GetCalcDataSourceID().isNull());
    EXPECT_DOUBLE_EQ(copy.GetResultInfo().value, 3.0);
    // Only the original defines the symbol.
    EXPECT_EQ(Sym("a")->definition, Slot(0)->GetRootNode());
}

// The name contains a space and has to be written in quotes. They are part of the spelling and not
// of the name, and the flag of GetExpressionName decides whether they are returned.
TEST_F(ScopedExpressionTest, NameAndQueriesOfASlot)
{
    Save("\"my value\" = 3", -1);
    EXPECT_EQ(Slot(0)->GetExpressionName(false), "my value");
    EXPECT_EQ(Slot(0)->GetExpressionName(true), "\"my value\"");
    EXPECT_EQ(Slot(0)->GetExpressionResultType(), ResultAssignedSingleValue);
    EXPECT_EQ(Slot(0)->GetExpressionDataGroup(), ZData::DataParameter::DataGroup::ImmediateCalculation);
    bool valid = false;
    ZDataValue value;
    EXPECT_TRUE(Slot(0)->IsImmediateCalculation(valid, value));
    EXPECT_TRUE(valid);
    Slot(0)->IncrementExpressionReferenceCount();
    EXPECT_EQ(Slot(0)->GetExpressionReferenceCount(), 1);
    EXPECT_EQ(Slot(0)->GetOriginIndex(), -1000000);
}

} // namespace

namespace {

// The slot keeps its text together with the options used to build it. After the tree is changed to
// 5, option 8 still returns the old text with 2, other options build a text from the current tree,
// and ClearStrings makes option 8 read the tree again. Code that edits a tree directly therefore
// has to clear the strings itself.
TEST_F(ScopedExpressionTest, CachedTextAnswersOnlyForTheOptionsItWasBuiltWith)
{
    Save("a = 2", -1);
    QString first;
    EXPECT_EQ(Slot(0)->GetExpressionString(first, 8), 0);
    EXPECT_TRUE(first.contains("2"));
    // Change the tree behind the cache's back.
    ASTNode* number = Slot(0)->GetRootNode()->right.node;
    // The number and text fields written next are meaningful for a number node only, so the type
    // is checked first.
    ASSERT_EQ(number->nodeType, unsigned(NodeNumber));
    number->left.number = 5;
    // The text of the node is a C string from the malloc family: the old one goes back with free,
    // and the new one comes from strdup so that it can be released the same way later.
    free(number->right.text);
    number->right.text = strdup("5");
    QString again;
    Slot(0)->GetExpressionString(again, 8);
    EXPECT_EQ(again, first);
    QString other;
    Slot(0)->GetExpressionString(other, 8 | 0x20);
    EXPECT_TRUE(other.contains("5"));
    Slot(0)->ClearStrings();
    Slot(0)->GetExpressionString(again, 8);
    EXPECT_TRUE(again.contains("5"));
    EXPECT_EQ(Slot(0)->GetExpressionName(false), "a");
}

// With KeepSourceAsBadAssignment, a range saved over a single value is stored but marked as a
// misplaced assignment. The slot keeps the data source ID it had, the repository logs nothing and
// no ID is morphed.
TEST_F(ScopedExpressionTest, BadAssignmentBehaviourKeepsTheDataSource)
{
    Save("a = 2", -1);
    const ExperimentUID id = Sym("a")->dataSourceId;
    // Drops what the first Save logged, so the check for an empty log covers the replacement
    // alone.
    repository.mLog.clear();
    ZCalcTransactionInfo transaction(KeepSourceAsBadAssignment);
    Save("a = {0 .. 10; 20}", 0, &transaction);
    ExpressionValidity validity = ValidExpression;
    EXPECT_TRUE(Slot(0)->IsBadExpression(validity));
    EXPECT_EQ(validity, ValidityMisplacedAssignment);
    EXPECT_EQ(Slot(0)->GetDataSourceID(), id);
    EXPECT_TRUE(repository.mLog.isEmpty()) << repository.mLog.join("; ").toStdString();
    EXPECT_TRUE(container->GetMorphedIDTriplets().isEmpty());
    // The refused right side stays in the tree as plain text. Spaces are removed before comparing,
    // since only the content matters here.
    EXPECT_EQ(QString::fromUtf8(Slot(0)->GetRootNode()->right.node->left.text).remove(' '), "{0..10;20}");
}

} // namespace

namespace {

// A dependency belongs to the input it was added for. It is added for input 4, so clearing it for
// input 3 leaves it in place and clearing it for input 4 removes it.
TEST_F(ScopedExpressionTest, IndependentDependencyIsAddedAndClearedOnlyByItsInput)
{
    Save("a = 1", -1);
    ExperimentUID time;
    static_cast<QUuid&>(time) = QUuid::createUuid();
    Slot(0)->IndependentDataDependencyIdentified(0, time, 4);
    QList<ZExpressionDataDependencyInfo> list;
    Slot(0)->GetExpressionDataDependencies(list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list[0].mIsIndependent);
    EXPECT_EQ(list[0].mInputIndex, 4);
    Slot(0)->ClearIndependentDataDependency(0, time, 3);
    // The same list is passed again and still ends up with one entry, so the query replaces the
    // contents instead of appending to them.
    Slot(0)->GetExpressionDataDependencies(list);
    EXPECT_EQ(list.size(), 1);
    Slot(0)->ClearIndependentDataDependency(0, time, 4);
    Slot(0)->GetExpressionDataDependencies(list);
    EXPECT_TRUE(list.isEmpty());
}

// A derivative call that is one argument short gets a reference to a new symbol, whose name is
// made from the existing pos. Since pos2 is taken by the second slot, the name becomes pos3. The
// old and new names are returned as a pair of lists.
TEST_F(ScopedExpressionTest, DerivativeMissingItsReferenceGetsANewArgumentSymbol)
{
    Save("pos = 1", -1);
    Save("pos2 = 2", -1);
    Save("v = 1", -1);
    ZCalcScopedExpression* slot = Slot(2);
    symbol* derivative = parser->LookupFunction("derivative");
    ASSERT_NE(derivative, nullptr);
    // The count comes from the parser's function table, so the hand-made call stays exactly one
    // argument short if the table changes.
    const int expected = int(parser->GetFunctionInfo()->GetFunctionArgCount(FuncDerivative));
    // derivative(pos, pos) with one argument fewer than the table asks for, built by hand.
    ASTNode* call = ZCalcNodeHelper::NewCalcNode(NodeFunctionCall, nullptr);
    call->left.sym = derivative;
    ASTNode* holder = call;
    // Builds the chain from the front: a list node holds one reference on its left and the rest on
    // its right, and the last reference hangs directly on the right of its holder. If the table
    // asked for four arguments, this would give three references and two list nodes.
    for (int i = 0; i < expected - 1; ++i) {
        ASTNode* reference = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
        reference->left.sym = Sym("pos");
        if (i == expected - 2) {
            holder->right.node = reference;
        } else {
            ASTNode* list = ZCalcNodeHelper::NewCalcNode(NodeArgumentList, nullptr);
            list->left.node = reference;
            holder->right.node = list;
            holder = list;
        }
    }
    ASTNode* old = slot->GetRootNode()->right.node;
    slot->GetRootNode()->right.node = call;
    ZCalcNodeHelper::DestroyCalcNode(old, true);
    QStringList oldNames, newNames;
    EXPECT_TRUE(slot->FixDerivativeOrIntegralMissingArgs(oldNames, newNames));
    EXPECT_EQ(oldNames, QStringList({"pos"}));
    EXPECT_EQ(newNames, QStringList({"pos3"}));
    // Counting from the same call node shows that the missing argument was added to this call and
    // that the call was not replaced by another.
    ZCalcNodeArray arguments;
    EXPECT_EQ(ZCalcNodeHelper::FindArgumentNodes(call, arguments), expected);
    // A complete call is left alone.
    EXPECT_FALSE(slot->FixDerivativeOrIntegralMissingArgs(oldNames, newNames));
}

} // namespace

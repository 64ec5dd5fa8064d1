/*
 * Follows function calls such as smooth as they become transform nodes, are copied, checked and
 * turned back. The validator walks a tree and collects the calls that may need a transform, and
 * CreateFunctionTransforms then converts those nodes in place. ClearTransforms undoes this and
 * leaves plain calls. Once a transform has a data source and the validator is told that transforms
 * are resolved, it reads that source instead of going into the arguments. The tree owns the
 * transforms, so the tests do not free them.
 */
#include "../Language/CalcTestSupport.h"

#include "Transforms/ZCalcTransformHelper.h"
#include "Trees/ZCalcNodeArray.h"
#include "Trees/ZCalcNodeHelper.h"
#include "Validation/ZCalcValidator.h"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;

namespace {

// Adds the measurement before any parse, because a bracketed name that is unknown at that point
// makes the expression invalid.
struct TransformFixture : CalcParserFixture
{
    TransformFixture()
    {
        parser.GetContainerManager()->AddDataMeasurement("Position (m)", QUuid::createUuid(),
                                                         SymbolSensorMeasurement);
    }

    // Parses and validates the text, then turns the calls that need a transform into transform nodes.
    ASTNode* ParseWithTransforms(const char* text, int expectedTransforms)
    {
        ASTNode* root = Parse(text)->GetRootNode();
        ZCalcValidator v;
        // The staged expression already holds its transforms; start again from plain calls.
        v.ClearTransforms(root);
        ZCalcNodeArray measurements, calls, transforms;
        // Fills the three arrays during one walk. Only the collected calls go on to the conversion
        // below; the other two are needed as places to put results.
        v.Validate(root, &measurements, &calls, &transforms, nullptr);
        // The nodes are changed in place, so the root stays valid even when it is itself the call
        // that is converted.
        EXPECT_EQ(ZCalcNodeHelper::CreateFunctionTransforms(ResultMultiValue, &calls), expectedTransforms) << text;
        return root;
    }
};

const symbol* FunctionOf(const ASTNode* node)
{
    // The left side of a transform node holds the transform instead of a symbol, so the function
    // has to be asked from there. For a plain call it is the symbol itself.
    return node->nodeType == NodeTransform ? node->left.transform->GetFunctionSymbol() : node->left.sym;
}

} // namespace

TEST(TransformNodes, CollectedCallsBecomeTransformNodesThatTheTreeOwns)
{
    TransformFixture f;
    ASTNode* root = f.ParseWithTransforms("smooth(5,[Position (m)]) + inrange(0,1,[Position (m)])", 2);
    ASSERT_EQ(root->nodeType, unsigned(NodeAdd));
    ASTNode* smooth = root->left.node;
    ASTNode* inrange = root->right.node;
    ASSERT_EQ(smooth->nodeType, unsigned(NodeTransform));
    ASSERT_EQ(inrange->nodeType, unsigned(NodeTransform));
    EXPECT_EQ(FunctionOf(smooth)->funcType, unsigned(FuncSmooth));
    EXPECT_EQ(FunctionOf(inrange)->funcType, unsigned(FuncInRange));
    // A missing array counts as nothing to convert.
    EXPECT_EQ(ZCalcNodeHelper::CreateFunctionTransforms(ResultMultiValue, nullptr), 0);

    // The smoothing transform is data of its own; the immediate range test is walked into.
    ZCalcNodeArray dependencies;
    ZCalcNodeHelper::FindMeasurementDependencies(root, dependencies);
    ASSERT_EQ(dependencies.GetNodeCount(), 2);
    EXPECT_EQ(dependencies[0], smooth);
    EXPECT_EQ(dependencies[1]->nodeType, unsigned(NodeReference));
    // Freeing the staged expression frees the helpers with their nodes (leak-checked).
}

TEST(TransformNodes, CallsThatMakeNoTransformStayCalls)
{
    TransformFixture f;
    ASTNode* root = f.Parse("abs([Position (m)])")->GetRootNode();
    ASSERT_EQ(root->nodeType, unsigned(NodeFunctionCall));
    ZCalcNodeArray calls;
    // The node is added by hand, so the validator has no part in this test. The conversion itself
    // must see that abs needs no transform and leave the node untouched.
    calls.AddNode(root);
    EXPECT_EQ(ZCalcNodeHelper::CreateFunctionTransforms(ResultMultiValue, &calls), 0);
    EXPECT_EQ(root->nodeType, unsigned(NodeFunctionCall));
    EXPECT_EQ(root->left.sym->funcType, unsigned(FuncAbs));
}

TEST(TransformNodes, CopiesOfATransformCallArePlainCallsOfTheSameFunction)
{
    TransformFixture f;
    ASTNode* root = f.ParseWithTransforms("2*smooth(5,[Position (m)])", 1);
    ASTNode* transform = root->right.node;
    ASSERT_EQ(transform->nodeType, unsigned(NodeTransform));
    const symbol* function = FunctionOf(transform);

    // A transform belongs to the one node that holds it. If a clone pointed to it as well, it
    // would be freed twice, so copies go back to a plain call.
    ASTNode* clone = ZCalcNodeHelper::CloneCalcNode(root);
    EXPECT_EQ(Shape(clone), "Mul(2,smooth[5;[Position (m)]])");
    ZCalcNodeHelper::DestroyCalcNode(clone, true);

    // Starts as a number node to show that CopyNode replaces the type and both sides, whatever the
    // target was before.
    ASTNode* target = ZCalcNodeHelper::NewCalcNode(NodeNumber, nullptr);
    ZCalcNodeHelper::CopyNode(target, transform);
    EXPECT_EQ(target->nodeType, unsigned(NodeFunctionCall));
    EXPECT_EQ(target->left.sym, function);
    EXPECT_NE(target->right.node, transform->right.node);
    ZCalcNodeHelper::DestroyCalcNode(target, true);
    // Copying must not turn the source back into a call.
    EXPECT_EQ(transform->nodeType, unsigned(NodeTransform));
}

TEST(TransformNodes, ClearingTransformsPutsTheFunctionBack)
{
    TransformFixture f;
    // Both calls are converted, the outer one at the root and the inner one among its arguments,
    // so clearing has to go down into the operands of a transform as well.
    ASTNode* root = f.ParseWithTransforms("smooth(5,previous(1,[Position (m)]))", 2);
    ASSERT_EQ(root->nodeType, unsigned(NodeTransform));
    ZCalcValidator v;
    v.ClearTransforms(root);
    EXPECT_EQ(Shape(root), "smooth[5;previous[1;[Position (m)]]]");
    EXPECT_EQ(root->left.sym->funcType, unsigned(FuncSmooth));
    // A null tree is accepted and does nothing.
    v.ClearTransforms(nullptr);
}

TEST(TransformNodes, ATransformNodeIsCheckedAsItsCall)
{
    TransformFixture f;
    ASTNode* root = f.ParseWithTransforms("smooth(5,[Position (m)])", 1);
    ZCalcValidator v;
    ZCalcNodeArray measurements, calls, transforms;
    // Without a resolved source the transform is checked through its arguments, like the call it
    // came from: the span of 5 is counted and the measurement inside is collected.
    v.Validate(root, &measurements, &calls, &transforms, nullptr);
    EXPECT_EQ(v.GetValidity(), ValidExpression);
    EXPECT_EQ(v.GetResultType(), ResultMultiValue);
    EXPECT_TRUE(v.GetFlags() & 0x800);
    EXPECT_TRUE(v.GetFlags() & 0x100);
    EXPECT_EQ(v.GetLargestSmoothingSpan(), 5u);
    // The node is already converted, so it is not offered again as a call. It has no source to
    // read yet either, so the list of resolved transforms stays empty.
    EXPECT_TRUE(calls.IsEmpty());
    EXPECT_TRUE(transforms.IsEmpty());
    EXPECT_EQ(measurements.GetNodeCount(), 1);
}

TEST(TransformNodes, ResolvedTransformsReadTheirInternalSource)
{
    TransformFixture f;
    ASTNode* root = f.ParseWithTransforms("2*smooth(5,[Position (m)]) + finalValue([Position (m)])", 2);
    ASTNode* smooth = root->left.node->right.node;
    ASTNode* final = root->right.node;
    ASSERT_EQ(smooth->nodeType, unsigned(NodeTransform));
    ASSERT_EQ(final->nodeType, unsigned(NodeTransform));
    // Only smooth gets a source here, so the tree holds one resolved and one unresolved transform
    // for the same check.
    smooth->left.transform->SetDataSourceID(QUuid::createUuid());
    smooth->left.transform->SetMeasurementFlags(0x30003);

    ZCalcValidator v;
    v.SetTransformsResolved(true);
    ZCalcNodeArray measurements, calls, transforms;
    v.Validate(root, &measurements, &calls, &transforms, nullptr);
    EXPECT_EQ(v.GetValidity(), ValidExpression);
    EXPECT_EQ(v.GetResultType(), ResultMultiValue);
    ASSERT_EQ(transforms.GetNodeCount(), 1);
    EXPECT_EQ(transforms[0], smooth);
    // Only the unresolved finalValue call reads the measurement itself.
    EXPECT_EQ(measurements.GetNodeCount(), 1);
    // The expected byte is 0x33. The validator tests show 0x3 for a single sensor measurement and
    // 0x10 once two different ones meet, as the source of smooth and the position do here.
    EXPECT_EQ(v.GetMeasurementFlags() & 0xFF, 0x23u | 0x10u);
    // A resolved smooth is read from its source, so its span of 5 no longer counts.
    EXPECT_EQ(v.GetLargestSmoothingSpan(), 0u);

    // A resolved call that converts to one value reads as a run parameter.
    final->left.transform->SetDataSourceID(QUuid::createUuid());
    ZCalcValidator single;
    single.SetTransformsResolved(true);
    // The check starts at the converted node itself. Lists that are not wanted are passed as null.
    single.Validate(final, nullptr, nullptr, &transforms, nullptr);
    EXPECT_EQ(single.GetResultType(), ResultRunParameterValue);

    // Identifiers of the array's nodes: the references' and the resolved transforms'.
    QList<ExperimentUID> ids;
    // Mixes a transform node with a plain reference, since both can be bound to an input. The
    // transform gives the identifier of its source, the reference that of its measurement, in the
    // order in which they were added.
    ZCalcNodeArray both;
    both.AddNode(smooth);
    both.AddNode(measurements[0]);
    ASSERT_TRUE(both.IdentifyContainedMeasurements(ids));
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0], smooth->left.transform->GetDataSourceID());
    // Identifiers and input numbers are paired by position: smooth comes first and gets 4, the
    // reference gets 7. Binding also marks the transform as dependent on data.
    ASSERT_TRUE(both.AssignNodesMeasurementInputIds(ids, {4u, 7u}));
    EXPECT_EQ(smooth->evalState, unsigned(EvalDataDependent));
    EXPECT_EQ(smooth->inputIndex, 4);
    EXPECT_EQ(measurements[0]->inputIndex, 7);
}

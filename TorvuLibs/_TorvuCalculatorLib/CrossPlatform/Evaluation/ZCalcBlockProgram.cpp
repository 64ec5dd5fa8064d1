/*
 * Turns a formula's syntax tree into a flat list of operations and runs it over a block of points
 * at a time. Compile emits the list recursively through Emit, folds constant parts, and answers
 * false for trees that must be evaluated point by point. Run executes the operations in order;
 * they pass values through slots, each with numbers, state words and a plain flag. Plain slots
 * take loops over bare numbers, the others go through Apply. The slots belong to the program
 * object, so one object can serve only one run at a time.
 */
#include "Evaluation/ZCalcBlockProgram.h"

#include "Evaluation/ZCalcEvaluationData.h"
#include "Evaluation/ZCalcEvaluator.h"
#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParserLib.h"
#include "Transforms/ZCalcTransformHelper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ZCalcParserLib;

namespace {

const double kDegreesToRadians = 0.017453292519943295;
// A slot is plain when every point has exactly this state; its numbers then say everything and its
// state words are not to be read.
const uint32_t kPlainState = ZDataValue::KindReal;

enum Code : uint8_t {
    OpLoad,          // a data reference; unread data give the caller's x or the symbol's value
    OpLoadTransform, // a nested transform read as data; unread data give 0
    OpNegate,
    OpAbsolute,
    OpCall,      // a function of one usable argument
    OpFactorial, // the factorial, whatever its argument
    OpAdd,
    OpSubtract,
    OpMultiply,
    OpDivide,
    OpBoth,   // a function of two usable operands
    OpIfThen, // the second operand where the first selects it, else empty
    OpIfThenElse
};

// What a node keeps of a value it gives back: its kind and the preview bit.
inline ZDataValue Returned(ZDataValue v)
{
    v.SetState(v.GetKind() | (v.GetAttributes() & 0x400u));
    return v;
}

// The result takes over the argument's attributes, so a mark on the input survives a function
// computed on the bare number.
inline ZDataValue FromDouble(const ZDataValue& argument, double result)
{
    return ZDataValue(argument.GetAttributes(), result);
}

// Any nonzero number selects, 0.5 and -1 included. An unusable condition does not, so OpIfThen
// gives an empty value and OpIfThenElse its third operand.
inline bool SelectsThen(const ZDataValue& condition)
{
    return ZCalcEvaluator::IsUsable(condition) && condition.GetNumber() != 0.0;
}

inline ZDataValue Value(uint32_t state, double number)
{
    ZDataValue v;
    v.SetState(state);
    v.SetNumber(number);
    return v;
}

// The functions of one argument as the evaluator computes them.
inline ZDataValue CallValue(uint8_t function, const ZDataValue& a, bool degrees)
{
    // An unusable argument gives an empty value whatever the function. With angles in degrees, sin
    // turns 30 into about 0.5236 and gives 0.5; the arc functions divide by the same factor, so
    // the arc sine of 0.5 gives 30 again.
    if (!ZCalcEvaluator::IsUsable(a))
        return ZDataValue();
    const double x = a.GetNumber();
    switch (FuncType(function)) {
    case FuncSin: return FromDouble(a, std::sin(degrees ? x * kDegreesToRadians : x));
    case FuncCos: return FromDouble(a, std::cos(degrees ? x * kDegreesToRadians : x));
    case FuncTan: return FromDouble(a, std::tan(degrees ? x * kDegreesToRadians : x));
    case FuncArcSin: {
        double r = std::asin(x);
        if (degrees)
            r /= kDegreesToRadians;
        return FromDouble(a, r);
    }
    case FuncArcCos: {
        double r = std::acos(x);
        if (degrees)
            r /= kDegreesToRadians;
        return FromDouble(a, r);
    }
    case FuncArcTan: {
        double r = std::atan(x);
        if (degrees)
            r /= kDegreesToRadians;
        return FromDouble(a, r);
    }
    case FuncExp: return ZDataValue::Exp(a);
    case FuncTenPower: return ZDataValue::Pow(10.0, a);
    case FuncReciprocal: return 1.0 / a;
    case FuncAbs: return FromDouble(a, std::fabs(x));
    case FuncSquare: return a * a;
    case FuncLn: return ZDataValue::Log(a);
    case FuncLog: return FromDouble(a, std::log10(x));
    case FuncSqrt: return ZDataValue::Sqrt(a);
    case FuncNot: return ZDataValue::NOT(a);
    // These give a fresh 1 or 0 and take no attributes from the argument.
    case FuncOutputSwitch:
    case FuncOutputState: return ZDataValue(x != 0.0 ? 1.0 : 0.0);
    default: return ZDataValue();
    }
}

// The functions and operators of two usable operands.
inline ZDataValue BothValue(uint8_t function, const ZDataValue& a, const ZDataValue& b)
{
    // One unusable operand is enough for an empty result, so a comparison with a missing value is
    // neither true nor false.
    if (!ZCalcEvaluator::IsUsable(a) || !ZCalcEvaluator::IsUsable(b))
        return ZDataValue();
    switch (FuncType(function)) {
    case FuncLess: return ZDataValue::LT(a, b);
    case FuncGreater: return ZDataValue::GT(a, b);
    case FuncLessEqual: return ZDataValue::LTE(a, b);
    case FuncGreaterEqual: return ZDataValue::GTE(a, b);
    case FuncEqual: return ZDataValue::EQ(a, b);
    case FuncNotEqual: return ZDataValue::NEQ(a, b);
    case FuncPower:
    case FuncPow: return ZDataValue::Pow(a, b);
    case FuncAnd: return ZDataValue::AND(a, b);
    case FuncOr: return ZDataValue::OR(a, b);
    case FuncXor: return ZDataValue::XOR(a, b);
    case FuncNand: return ZDataValue::NOT(ZDataValue::AND(a, b));
    case FuncNor: return ZDataValue::NOT(ZDataValue::OR(a, b));
    case FuncMod: return ZDataValue::FMod(a, b);
    default: return ZDataValue();
    }
}

// One operation at one point, as the node's evaluation gives it.
inline ZDataValue Apply(uint8_t code, uint8_t function, const ZDataValue& a, const ZDataValue& b, const ZDataValue& c,
                        bool degrees)
{
    // The compiler folds constants through this same function, so a constant part gets the value
    // it would have had at a point. The two load codes are not handled here; Load fills their
    // slots.
    switch (Code(code)) {
    case OpNegate: return Returned(a * -1.0);
    case OpAbsolute: return Returned(FromDouble(a, std::fabs(a.GetValue())));
    case OpCall: return Returned(CallValue(function, a, degrees));
    case OpFactorial: return Returned(ZCalcEvaluator::CalculateFactorial(a));
    case OpAdd: return Returned(a + b);
    case OpSubtract: return Returned(a - b);
    case OpMultiply: return Returned(a * b);
    case OpDivide: return Returned(a / b);
    case OpBoth: return Returned(BothValue(function, a, b));
    case OpIfThen: return Returned(SelectsThen(a) ? b : ZDataValue());
    case OpIfThenElse: return Returned(SelectsThen(a) ? b : c);
    default: return ZDataValue();
    }
}

// A type added here also needs a case in CallValue, or its calls compile and give empty values.
// EmitCall handles FuncFactorial and FuncOutputState itself.
bool IsOneArgumentFunction(FuncType type)
{
    switch (type) {
    case FuncSin: case FuncCos: case FuncTan: case FuncArcSin: case FuncArcCos: case FuncArcTan:
    case FuncExp: case FuncTenPower: case FuncReciprocal: case FuncAbs: case FuncSquare: case FuncLn:
    case FuncLog: case FuncSqrt: case FuncNot: case FuncOutputSwitch:
        return true;
    default:
        return false;
    }
}

bool IsTwoArgumentFunction(FuncType type)
{
    // Relies on the enumeration's order: a type placed between FuncAnd and FuncNor counts as a
    // function of two arguments and needs a case in BothValue.
    return type == FuncPow || (type >= FuncAnd && type <= FuncNor) || type == FuncMod;
}

} // namespace

// Walks down the right sides from the root. In a = b = x + 1 both assignments are on that path; in
// 1 + (a = 2) the assignment is not.
bool ZCalcBlockProgram::IsTopAssignment(const ASTNode* node) const
{
    for (const ASTNode* top = mTree; top && top->evalState != EvalEvaluated && top->nodeType == NodeAssignment;
         top = top->right.node) {
        if (top == node)
            return true;
    }
    return false;
}

// Compile also ends here when it refuses a tree, so no half-built program is left for Run.
void ZCalcBlockProgram::Clear()
{
    mCompiled = false;
    mHasXArgument = false;
    mTree = nullptr;
    mTopTransform = nullptr;
    mTopHelper = nullptr;
    mOperations.clear();
    mValue = Operand();
    mXArgument = Operand();
    mSlots = 0;
    mInputSlots = 0;
    mLoaded.clear();
}

ZCalcTransformHelper* ZCalcBlockProgram::GetTopTransformHelper() const { return mTopHelper; }

// True means that Run may be used; false leaves the tree to evaluation point by point. The angle
// unit goes into the folded constants, so changing it takes a new compilation.
bool ZCalcBlockProgram::Compile(const ASTNode* tree, bool anglesInDegrees, bool assignmentsWrite)
{
    Clear();
    mTree = tree;
    mAnglesInDegrees = anglesInDegrees;
    mAssignmentsWrite = assignmentsWrite;
    if (!tree)
        return false;
    // A transform at the top, past the assignments that pass its value on,
    // sees the point's own context: the caller evaluates it.
    const ASTNode* top = tree;
    while (top && top->evalState != EvalEvaluated && top->nodeType == NodeAssignment)
        top = top->right.node;
    bool ok;
    if (top && top->evalState != EvalEvaluated && top->nodeType == NodeTransform) {
        const ZCalcTransformHelper* helper = top->left.transform;
        // A transform at the top needs a helper with a y argument; the x argument is optional.
        ok = helper && helper->GetYArgumentNode() && Emit(helper->GetYArgumentNode(), 0, mValue);
        if (ok && helper->GetXArgumentNode()) {
            mHasXArgument = true;
            // Both results are stored after the last operation, so x must not overwrite y: when y
            // ends in slot 0, the x argument starts at slot 1. A y that is a constant or a plain
            // data read occupies no such slot, and x can start at 0.
            ok = Emit(helper->GetXArgumentNode(), InDepthSlot(mValue) ? 1 : 0, mXArgument);
        }
        mTopTransform = top;
        mTopHelper = top->left.transform;
    } else {
        ok = Emit(tree, 0, mValue);
    }
    if (!ok) {
        Clear();
        return false;
    }
    // The reads' slots follow those of the operations.
    auto place = [this](Operand& operand) {
        // With two slots for operations, the read numbered kInputSlots + 2 moves to slot 4. This
        // has to wait until the whole tree is emitted, as only then is mSlots final. Constants
        // have a negative slot and stay as they are.
        if (operand.slot >= kInputSlots)
            operand.slot = mSlots + (operand.slot - kInputSlots);
    };
    for (Operation& op : mOperations) {
        if (op.target >= kInputSlots)
            op.target = mSlots + (op.target - kInputSlots);
        place(op.a);
        place(op.b);
        place(op.c);
    }
    place(mValue);
    place(mXArgument);
    // From here on mSlots counts both ranges, and the buffers are sized by it.
    mSlots += mInputSlots;
    // The slots are kept for the next compilation: runs allocate nothing.
    const size_t values = size_t(mSlots) * kBlockPoints;
    if (mNumbers.size() < values) {
        mNumbers.resize(values);
        mStates.resize(values);
    }
    if (mPlain.size() < size_t(mSlots))
        mPlain.resize(size_t(mSlots));
    mCompiled = true;
    return true;
}

// A data read goes into a slot of its own, which no other operation writes:
// the same data read again is that slot.
bool ZCalcBlockProgram::EmitLoad(uint8_t code, unsigned int dependency, const symbol* sym, Operand& result)
{
    // An earlier read stands earlier in the list, so its slot is filled before any later use. The
    // symbol has to match too, because its value stands in for points without data.
    for (const Loaded& loaded : mLoaded) {
        if (loaded.code == code && loaded.dependency == dependency && loaded.sym == sym) {
            result = Operand();
            result.slot = loaded.slot;
            return true;
        }
    }
    Operation op;
    op.code = code;
    // How many slots the operations need is not known yet, so reads are numbered from kInputSlots
    // upwards until Compile moves them.
    op.target = kInputSlots + mInputSlots++;
    op.dependency = dependency;
    op.sym = sym;
    mLoaded.push_back(Loaded{code, dependency, sym, op.target, mOperations.size()});
    Push(op, result);
    return true;
}

// The operations from mark on go again, and with them the reads they made.
void ZCalcBlockProgram::Drop(size_t mark)
{
    // The record of reads must shrink with the operations: an entry left behind would hand out a
    // slot that nothing fills. Reads made before mark remain usable. The slot counts are not
    // lowered, which merely leaves some slots unused.
    mOperations.resize(mark);
    mLoaded.erase(std::remove_if(mLoaded.begin(), mLoaded.end(),
                                 [mark](const Loaded& loaded) { return loaded.operation >= mark; }),
                  mLoaded.end());
}

// The operation goes last in the program; its result is the slot it writes.
void ZCalcBlockProgram::Push(const Operation& op, Operand& result)
{
    mOperations.push_back(op);
    result = Operand();
    result.slot = op.target;
}

// A constant operand is folded and adds no operation. Otherwise the result goes to slot depth,
// which may be the operand's own slot; that works because each point is read before it is written.
bool ZCalcBlockProgram::EmitUnary(uint8_t code, uint8_t function, const ASTNode* operand, int depth,
                                  Operand& result)
{
    Operand a;
    if (!Emit(operand, depth, a))
        return false;
    if (a.slot < 0) {
        result = Operand();
        result.constant = Apply(code, function, a.constant, ZDataValue(), ZDataValue(), mAnglesInDegrees);
        return true;
    }
    Operation op;
    op.code = code;
    op.function = function;
    op.target = depth;
    op.a = a;
    Push(op, result);
    return true;
}

bool ZCalcBlockProgram::EmitBinary(uint8_t code, uint8_t function, const ASTNode* first, const ASTNode* second,
                                   int depth, Operand& result)
{
    Operand a, b;
    // The second operand moves one slot up only if the first one occupies a slot of the
    // operations. For a*b + c*d over four data columns, a*b goes to slot 0, c*d to slot 1 and the
    // sum back to slot 0; the four reads then get slots 2 to 5.
    if (!Emit(first, depth, a) || !Emit(second, InDepthSlot(a) ? depth + 1 : depth, b))
        return false;
    // As two constants end here, a binary operation in the list has at least one operand in a
    // slot. PlainBinary depends on that.
    if (a.slot < 0 && b.slot < 0) {
        result = Operand();
        result.constant = Apply(code, function, a.constant, b.constant, ZDataValue(), mAnglesInDegrees);
        return true;
    }
    Operation op;
    op.code = code;
    op.function = function;
    op.target = depth;
    op.a = a;
    op.b = b;
    Push(op, result);
    return true;
}

// Sorts the call by its function type. False gives up the whole compilation, not just this call,
// whereas an empty constant lets the rest of the formula still run in blocks.
bool ZCalcBlockProgram::EmitCall(const ASTNode* node, int depth, Operand& result)
{
    const symbol* function = node->left.sym;
    if (!function)
        return false;
    const FuncType type = FuncType(function->funcType);
    const ASTNode* argument = node->right.node;
    if (IsOneArgumentFunction(type))
        return EmitUnary(OpCall, uint8_t(type), argument, depth, result);
    if (type == FuncFactorial)
        return EmitUnary(OpFactorial, 0, argument, depth, result);
    // The call passes its argument's value on unchanged, so it needs no operation.
    if (type == FuncOutputVoltage)
        return Emit(argument, depth, result);
    if (IsTwoArgumentFunction(type)) {
        // Two arguments arrive as one list node with the first on the left and the second on the
        // right.
        if (!argument || argument->nodeType != NodeArgumentList)
            return false;
        return EmitBinary(OpBoth, uint8_t(type), argument->left.node, argument->right.node, depth, result);
    }
    if (type == FuncOutputState) {
        if (!argument || argument->nodeType != NodeArgumentList) {
            result = Operand();
            result.constant = ZDataValue();
            return true;
        }
        // The argument list goes to Emit as it stands, which drops the left entry and keeps the
        // right one; that entry alone decides between 1 and 0.
        return EmitUnary(OpCall, uint8_t(type), argument, depth, result);
    }
    // random() draws at every point in turn; the operators and comparisons
    // never come as calls of a validated tree.
    if (type == FuncRandom || type <= FuncPower)
        return false;
    // The calls no validated tree holds as plain calls give an empty value.
    result = Operand();
    result.constant = ZDataValue();
    return true;
}

// Leaves the node's value in result, as a constant or as a slot. The subtree may write slot depth
// and those above it; lower ones can hold values still needed by the nodes around it. A false from
// any child is passed up and ends the compilation.
bool ZCalcBlockProgram::Emit(const ASTNode* node, int depth, Operand& result)
{
    if (!node)
        return false;
    mSlots = std::max(mSlots, depth + 1);
    result = Operand();
    // A value already settled is taken as a constant, and the nodes below are not visited.
    if (node->evalState == EvalEvaluated) {
        result.constant = ZDataValue(node->value);
        return true;
    }
    switch (NodeType(node->nodeType)) {
    case NodeNumber:
        result.constant = ZDataValue(node->left.number);
        return true;
    case NodeDegreeNumber:
        // A number written in degrees stays as it is when angles are in degrees and otherwise
        // turns into radians: 180 becomes about 3.14159.
        result.constant = ZDataValue(mAnglesInDegrees ? node->left.number : node->left.number * kDegreesToRadians);
        return true;
    case NodeReference: {
        const symbol* sym = node->left.sym;
        if (!sym) {
            result.constant = ZDataValue(0.0);
            return true;
        }
        switch (sym->type) {
        case SymbolFitParameter:
        case SymbolIndependentVariable:
        case SymbolSingleValue:
            // Values of the evaluation or of the repository: point by point.
            return false;
        default:
            break;
        }
        // A symbol without data behind it counts as 0 here, whatever value it holds.
        if (node->evalState != EvalDataDependent) {
            result.constant = ZDataValue(0.0);
            return true;
        }
        return EmitLoad(OpLoad, unsigned(node->inputIndex), sym, result);
    }
    case NodeAdd: return EmitBinary(OpAdd, 0, node->left.node, node->right.node, depth, result);
    case NodeSubtract: return EmitBinary(OpSubtract, 0, node->left.node, node->right.node, depth, result);
    case NodeMultiply:
    case NodeImplicitMultiply: return EmitBinary(OpMultiply, 0, node->left.node, node->right.node, depth, result);
    case NodeDivide: return EmitBinary(OpDivide, 0, node->left.node, node->right.node, depth, result);
    case NodePower:
    case NodeSuperscriptPower:
        return EmitBinary(OpBoth, FuncPower, node->left.node, node->right.node, depth, result);
    case NodeGreater: return EmitBinary(OpBoth, FuncGreater, node->left.node, node->right.node, depth, result);
    case NodeLess: return EmitBinary(OpBoth, FuncLess, node->left.node, node->right.node, depth, result);
    case NodeNotEqual: return EmitBinary(OpBoth, FuncNotEqual, node->left.node, node->right.node, depth, result);
    case NodeEqual: return EmitBinary(OpBoth, FuncEqual, node->left.node, node->right.node, depth, result);
    case NodeGreaterEqual:
        return EmitBinary(OpBoth, FuncGreaterEqual, node->left.node, node->right.node, depth, result);
    case NodeLessEqual: return EmitBinary(OpBoth, FuncLessEqual, node->left.node, node->right.node, depth, result);
    case NodeAbsoluteValue: return EmitUnary(OpAbsolute, 0, node->left.node, depth, result);
    case NodeNegate: return EmitUnary(OpNegate, 0, node->left.node, depth, result);
    case NodeUnaryPlus:
    case NodeParentheses:
        // Every value a slot or constant holds is already as a node passes it on.
        return Emit(node->left.node, depth, result);
    case NodeFunctionCall: return EmitCall(node, depth, result);
    case NodeTransform: {
        // Nested transforms are computed as data sources of their own and read like data.
        const ZCalcTransformHelper* helper = node->left.transform;
        // Without a data source of its own the transform has nothing to be read from, so the tree
        // is refused.
        if (!helper || helper->GetDataSourceID().isNull())
            return false;
        return EmitLoad(OpLoadTransform, unsigned(node->inputIndex), nullptr, result);
    }
    case NodeArgumentList:
    case NodeStatementList: {
        if (node->nodeType == NodeStatementList && !node->right.node)
            return Emit(node->left.node, depth, result);
        // The left part's value is dropped, and computing it changes nothing.
        const size_t mark = mOperations.size();
        Operand dropped;
        if (!Emit(node->left.node, depth, dropped))
            return false;
        Drop(mark);
        return Emit(node->right.node, depth, result);
    }
    case NodeAssignment:
        // Points of a data set never write into the assigned symbol; the others leave it to the caller.
        if (mAssignmentsWrite && !IsTopAssignment(node))
            return false;
        return Emit(node->right.node, depth, result);
    case NodeModelRange:
    case NodeRangeBounds: {
        const size_t mark = mOperations.size();
        Operand dropped;
        // The bounds are emitted only to find out whether they can be compiled. Both may use the
        // same depth, as neither result is kept; the node itself is worth 0.
        if ((node->left.node && !Emit(node->left.node, depth, dropped))
            || (node->right.node && !Emit(node->right.node, depth, dropped)))
            return false;
        Drop(mark);
        result.constant = ZDataValue(0.0);
        return true;
    }
    case NodeIfThen: return EmitBinary(OpIfThen, 0, node->left.node, node->right.node, depth, result);
    case NodeIfThenElse: {
        const ASTNode* branches = node->right.node;
        // A condition without a pair of branches gives 0, and the condition is not even compiled.
        if (!branches || branches->nodeType != NodeBranches) {
            result.constant = ZDataValue(0.0);
            return true;
        }
        Operand a, b, c;
        // All three parts are computed for every point and the choice is made afterwards, so each
        // needs a place of its own. For a data column d with condition d > 0 and branches d + 1
        // and d * 2, the parts take slots 0, 1 and 2, the result goes back to slot 0, and d is
        // read once into slot 3.
        int next = depth;
        if (!Emit(node->left.node, next, a))
            return false;
        next += InDepthSlot(a) ? 1 : 0;
        if (!Emit(branches->left.node, next, b))
            return false;
        next += InDepthSlot(b) ? 1 : 0;
        if (!Emit(branches->right.node, next, c))
            return false;
        // One part in a slot is enough to need an operation; a constant condition alone does not
        // pick a branch here.
        if (a.slot < 0 && b.slot < 0 && c.slot < 0) {
            result.constant = Apply(OpIfThenElse, 0, a.constant, b.constant, c.constant, mAnglesInDegrees);
            return true;
        }
        Operation op;
        op.code = OpIfThenElse;
        op.target = depth;
        op.a = a;
        op.b = b;
        op.c = c;
        Push(op, result);
        return true;
    }
    case NodeFunctionDefinition:
    case NodeInfinity:
    case NodeEmptyParameter:
        result.constant = ZDataValue(0.0);
        return true;
    default:
        // User functions bind parameters; the other kinds are reported as errors point by point.
        return false;
    }
}

// Handles at most kBlockPoints points; a larger count is cut without notice, so the caller has to
// advance first in steps no larger than that. An uncompiled program writes nothing. xs may be
// null, and xArguments is filled only when the top transform has an x argument.
void ZCalcBlockProgram::Run(ZCalcEvaluationData& data, unsigned int first, unsigned int count, const ZDataValue* xs,
                            ZDataValue* values, ZDataValue* xArguments)
{
    if (!mCompiled || count == 0)
        return;
    count = std::min(count, kBlockPoints);
    // The values go out after the last operation; what the caller named comes after them.
    mAhead.write = Window(values, count * sizeof(ZDataValue));
    // The window named by the caller holds for one run and is then reset.
    mAhead.read = mCallerAhead;
    mCallerAhead = Window();
    const size_t ops = mOperations.size();
    for (size_t k = 0; k + 1 < ops; ++k)
        Execute(mOperations[k], data, first, count, xs);
    // The last operation of the value may write the values themselves.
    if (ops > 0 && !(mHasXArgument && mXArgument.slot == mOperations.back().target)
        && ExecuteInto(mOperations.back(), count, values))
        return;
    // ExecuteInto refuses before it writes anything, so the operation can still run the ordinary
    // way into its slot, from which Store copies.
    if (ops > 0)
        Execute(mOperations.back(), data, first, count, xs);
    Store(mValue, count, values);
    if (xArguments && mHasXArgument)
        Store(mXArgument, count, xArguments);
}

void ZCalcBlockProgram::Store(const Operand& operand, unsigned int count, ZDataValue* out) const
{
    // A formula that folded completely has no operations and is written out here.
    if (operand.slot < 0) {
        std::fill(out, out + count, operand.constant);
        return;
    }
    const double* n = mNumbers.data() + size_t(operand.slot) * kBlockPoints;
    // The flag has to be tested first: the loops over plain numbers leave the state words
    // untouched, so those may still be from an earlier operation.
    if (mPlain[size_t(operand.slot)]) {
        for (unsigned int i = 0; i < count; ++i)
            out[i] = ZDataValue(n[i]);
        return;
    }
    const uint32_t* s = mStates.data() + size_t(operand.slot) * kBlockPoints;
    for (unsigned int i = 0; i < count; ++i)
        out[i] = Value(s[i], n[i]);
}

namespace {
// Values as a reference passes them on, into a slot; true when every one is
// a real value without attribute bits, whose state words are then not written.
template <typename Source>
bool PutValues(unsigned int count, double* n, uint32_t* s, Source source)
{
    // The OR catches a state with extra bits, the AND one with missing bits. Only when both equal
    // kPlainState was every single state equal to it.
    uint32_t states = kPlainState;
    uint32_t common = kPlainState;
    for (unsigned int i = 0; i < count; ++i) {
        const ZDataValue r = Returned(source(i));
        s[i] = r.GetState();
        n[i] = r.GetNumber();
        states |= s[i];
        common &= s[i];
    }
    return states == kPlainState && common == kPlainState;
}
} // namespace

// Fills the slot of one read. A point without data takes the caller's x if xs was given and else
// the symbol's value; a nested transform takes 0 and ignores xs.
void ZCalcBlockProgram::Load(const Operation& op, ZCalcEvaluationData& data, unsigned int first, unsigned int count,
                             const ZDataValue* xs)
{
    double* n = Numbers(op.target);
    uint32_t* s = States(op.target);
    uint8_t& plain = mPlain[size_t(op.target)];
    const bool transform = op.code == OpLoadTransform;
    // A nested transform is emitted with a null symbol, so op.sym may be followed only for OpLoad.
    const ZDataValue symbolValue = transform ? ZDataValue(0.0) : ZDataValue(op.sym->value);
    const ZDataValue* unread = transform ? nullptr : xs;
    if (!data.mDependencies) {
        // Nothing maps: the common case of a model's x.
        if (unread)
            plain = PutValues(count, n, s, [unread](unsigned int i) { return unread[i]; });
        else
            plain = PutValues(count, n, s, [&symbolValue](unsigned int) { return symbolValue; });
        return;
    }
    const int input = data.MapMeasurementIndexToInputIndex(op.dependency);
    const ZDataValue* held = nullptr;
    const int* statuses = nullptr;
    // The quick way takes the whole range from the input block at once. Without a status array
    // every held value counts as read; with one, a status other than 0 sends that point to the
    // substitute.
    if (input >= 0 && data.mBundle && data.mInputBlock
        && data.mInputBlock->FindRange(unsigned(input), first, count, held, statuses)) {
        if (!statuses)
            plain = PutValues(count, n, s, [held](unsigned int i) { return held[i]; });
        else
            plain = PutValues(count, n, s, [&](unsigned int i) {
                return statuses[i] == 0 ? held[i] : unread ? unread[i] : symbolValue;
            });
        return;
    }
    plain = PutValues(count, n, s, [&](unsigned int i) {
        // The lookup works on the data's current index, so it is set for each point. Afterwards it
        // stays at the last point of the block.
        data.mIndex = first + i;
        ZDataValue v;
        if (data.GetDataAtMeasurementIndex(op.dependency, 0, v) != 0)
            v = unread ? unread[i] : symbolValue;
        return v;
    });
}

namespace {

// An operand read point by point, from its slot or as its constant.
struct Reader
{
    const double* numbers = nullptr;
    const uint32_t* states = nullptr;
    ZDataValue constant;
    bool plain = false;
    ZDataValue operator[](unsigned int i) const
    {
        // A null pointer marks a constant, which is the same for every point.
        if (!numbers)
            return constant;
        return plain ? ZDataValue(numbers[i]) : Value(states[i], numbers[i]);
    }
    // Leaves the state out, so it is meaningful only for plain operands.
    double Number(unsigned int i) const { return numbers ? numbers[i] : constant.GetNumber(); }
};

template <typename F>
inline void PlainBinary(const Reader& a, const Reader& b, unsigned int count, double* n, F f)
{
    // Three loops keep the test for a constant out of the inner loop. The last one takes b.numbers
    // for granted, since two constants were already folded by EmitBinary.
    if (a.numbers && b.numbers) {
        for (unsigned int i = 0; i < count; ++i)
            n[i] = f(a.numbers[i], b.numbers[i]);
    } else if (a.numbers) {
        const double y = b.constant.GetNumber();
        for (unsigned int i = 0; i < count; ++i)
            n[i] = f(a.numbers[i], y);
    } else {
        const double x = a.constant.GetNumber();
        for (unsigned int i = 0; i < count; ++i)
            n[i] = f(x, b.numbers[i]);
    }
}

// Whether any number of a plain operand is NaN, which makes its point unusable.
bool AnyUnusable(const Reader& r, unsigned int count)
{
    if (!r.numbers)
        return r.plain && r.constant.GetNumber() != r.constant.GetNumber();
    // NaN is what lies above infinity once the sign is dropped; the test on
    // the bits takes many numbers at once, where comparisons go one by one.
    uint64_t unusable = 0;
    for (unsigned int i = 0; i < count; ++i) {
        uint64_t bits;
        std::memcpy(&bits, r.numbers + i, sizeof bits);
        // Infinity minus the magnitude wraps around only for NaN, which sets the top bit. For 1.0
        // the difference is 0x4000000000000000 and for infinity 0, both giving 0; for the NaN
        // 0x7FF8000000000000 it wraps and gives 1.
        unusable |= (0x7FF0000000000000ull - (bits & 0x7FFFFFFFFFFFFFFFull)) >> 63;
    }
    return unusable != 0;
}

// A function of one usable argument over plain values, NaN giving an empty
// value. The target may be the argument's own slot: the NaN are looked for
// before any number is written.
template <typename F>
inline bool PlainCall(const Reader& a, unsigned int count, double* n, uint32_t* s, F f,
                      ZCalcBlockProgram::Ahead* ahead = nullptr)
{
    // The result is meant for the target's plain flag. True says that only numbers were written;
    // false says that the state words were written as well, for every point.
    const double* x = a.numbers;
    if (!AnyUnusable(a, count)) {
        if (ahead) {
            for (unsigned int i = 0; i < count; ++i) {
                ahead->Step();
                n[i] = f(x[i]);
            }
        } else {
            for (unsigned int i = 0; i < count; ++i)
                n[i] = f(x[i]);
        }
        return true;
    }
    // One NaN anywhere in the block makes all its points carry states: the NaN points become empty
    // with number 0, the others stay real.
    for (unsigned int i = 0; i < count; ++i) {
        const double v = x[i];
        if (v != v) {
            n[i] = 0.0;
            s[i] = ZDataValue::KindEmpty;
        } else {
            n[i] = f(v);
            s[i] = kPlainState;
        }
    }
    return false;
}

} // namespace

// Writes the last operation's result straight to the caller's values, sparing the copy through a
// slot. It takes only the four basic operations on plain operands, and only if this operation
// yields the program's value and there is no x argument to store.
bool ZCalcBlockProgram::ExecuteInto(const Operation& op, unsigned int count, ZDataValue* values)
{
    if (mValue.slot != op.target || mHasXArgument)
        return false;
    Reader a, b;
    for (Reader* r : {&a, &b}) {
        const Operand& operand = r == &a ? op.a : op.b;
        if (operand.slot >= 0) {
            r->numbers = Numbers(operand.slot);
            r->plain = mPlain[size_t(operand.slot)] != 0;
        } else {
            r->constant = operand.constant;
            r->plain = operand.constant.GetState() == kPlainState;
        }
    }
    if (!a.plain || !b.plain)
        return false;
    auto into = [&](auto f) {
        for (unsigned int i = 0; i < count; ++i)
            values[i] = ZDataValue(f(a.Number(i), b.Number(i)));
    };
    switch (Code(op.code)) {
    case OpAdd: into([](double x, double y) { return x + y; }); return true;
    case OpSubtract: into([](double x, double y) { return x - y; }); return true;
    case OpMultiply: into([](double x, double y) { return x * y; }); return true;
    case OpDivide: into([](double x, double y) { return x / y; }); return true;
    default: return false;
    }
}

// Tries the ways from quick to general: a load, two plain operands, one plain argument, and at
// last Apply for each point. Whichever is taken must also set the target's plain flag, because
// later readers trust it.
void ZCalcBlockProgram::Execute(const Operation& op, ZCalcEvaluationData& data, unsigned int first,
                                unsigned int count, const ZDataValue* xs)
{
    if (op.code == OpLoad || op.code == OpLoadTransform) {
        Load(op, data, first, count, xs);
        return;
    }
    // The plain flag is copied into the reader, so setting the flag of a target that is also an
    // operand does not change how the operand is read.
    auto reader = [this](const Operand& operand) {
        Reader r;
        if (operand.slot >= 0) {
            r.numbers = Numbers(operand.slot);
            r.states = States(operand.slot);
            r.plain = mPlain[size_t(operand.slot)] != 0;
        } else {
            r.constant = operand.constant;
            r.plain = operand.constant.GetState() == kPlainState;
        }
        return r;
    };
    const Reader a = reader(op.a);
    const Reader b = reader(op.b);
    const Reader c = reader(op.c);
    double* n = Numbers(op.target);
    uint32_t* s = States(op.target);
    uint8_t& targetPlain = mPlain[size_t(op.target)];
    const bool degrees = mAnglesInDegrees;

    // Real values without attribute bits take the same arithmetic on their numbers alone.
    if (a.plain && b.plain) {
        switch (Code(op.code)) {
        case OpAdd:
            PlainBinary(a, b, count, n, [](double x, double y) { return x + y; });
            targetPlain = true;
            return;
        case OpSubtract:
            PlainBinary(a, b, count, n, [](double x, double y) { return x - y; });
            targetPlain = true;
            return;
        case OpMultiply:
            PlainBinary(a, b, count, n, [](double x, double y) { return x * y; });
            targetPlain = true;
            return;
        case OpDivide:
            PlainBinary(a, b, count, n, [](double x, double y) { return x / y; });
            targetPlain = true;
            return;
        case OpBoth:
            // Only the power operator has a loop here. A call of FuncPow and the comparisons fall
            // through to the general loop, with the same rule that an unusable operand gives an
            // empty value.
            if (op.function == FuncPower) {
                // As for a call, the operands are looked at before the target, which may be one of them, is written.
                if (!AnyUnusable(a, count) && !AnyUnusable(b, count)) {
                    if (a.numbers && !b.numbers) {
                        ZDataValue::PowersOf(a.numbers, b.constant.GetNumber(), count, n);
                    } else {
                        for (unsigned int i = 0; i < count; ++i)
                            n[i] = ZDataValue::PowOf(a.Number(i), b.Number(i));
                    }
                    targetPlain = true;
                    return;
                }
                // Both numbers of a point are fetched before it is written, as the target may be
                // the slot of either operand.
                for (unsigned int i = 0; i < count; ++i) {
                    const double x = a.Number(i);
                    const double y = b.Number(i);
                    if (x != x || y != y) {
                        n[i] = 0.0;
                        s[i] = ZDataValue::KindEmpty;
                    } else {
                        n[i] = ZDataValue::PowOf(x, y);
                        s[i] = kPlainState;
                    }
                }
                targetPlain = false;
                return;
            }
            break;
        default:
            break;
        }
    }
    if (a.plain && a.numbers) {
        const double* x = a.numbers;
        switch (Code(op.code)) {
        // Negation and the absolute value bars do not look for NaN: it stays NaN in a plain slot.
        // A call of FuncAbs instead turns it into an empty value through PlainCall.
        case OpNegate:
            for (unsigned int i = 0; i < count; ++i)
                n[i] = x[i] * -1.0;
            targetPlain = true;
            return;
        case OpAbsolute:
            for (unsigned int i = 0; i < count; ++i)
                n[i] = std::fabs(x[i]);
            targetPlain = true;
            return;
        case OpCall:
            switch (FuncType(op.function)) {
            case FuncSin:
                targetPlain = degrees
                    ? PlainCall(a, count, n, s, [](double v) { return std::sin(v * kDegreesToRadians); }, &mAhead)
                    : PlainCall(a, count, n, s, [](double v) { return std::sin(v); }, &mAhead);
                return;
            case FuncCos:
                targetPlain = degrees
                    ? PlainCall(a, count, n, s, [](double v) { return std::cos(v * kDegreesToRadians); }, &mAhead)
                    : PlainCall(a, count, n, s, [](double v) { return std::cos(v); }, &mAhead);
                return;
            case FuncExp:
                targetPlain = PlainCall(a, count, n, s, [](double v) { return std::exp(v); }, &mAhead);
                return;
            case FuncAbs:
                targetPlain = PlainCall(a, count, n, s, [](double v) { return std::fabs(v); });
                return;
            case FuncSquare:
                targetPlain = PlainCall(a, count, n, s, [](double v) { return v * v; });
                return;
            // The remaining functions, such as the logarithms and roots, have no loop of their own
            // and go through Apply below.
            default:
                break;
            }
            break;
        default:
            break;
        }
    }

    // Any other values: the operation of the node, point by point.
    uint32_t states = kPlainState;
    uint32_t common = kPlainState;
    for (unsigned int i = 0; i < count; ++i) {
        // All operands of a point are read before its slot is written, so the target may be one of
        // them.
        const ZDataValue r = Apply(op.code, op.function, a[i], b[i], c[i], degrees);
        s[i] = r.GetState();
        n[i] = r.GetNumber();
        states |= s[i];
        common &= s[i];
    }
    // A block that comes out all real and unmarked returns to the quick loops for the operations
    // that follow.
    targetPlain = states == kPlainState && common == kPlainState;
}

// Each worker gets its program on first use and keeps it, so the buffers are reused and no two
// workers write the same slots. The cast requires that nothing of another type is ever put into
// mProgram.
ZCalcBlockProgram& ZCalcBlockProgram::Of(ZCalcWorkerState& worker)
{
    if (!worker.mProgram)
        worker.mProgram = std::make_unique<ZCalcBlockProgram>();
    return static_cast<ZCalcBlockProgram&>(*worker.mProgram);
}

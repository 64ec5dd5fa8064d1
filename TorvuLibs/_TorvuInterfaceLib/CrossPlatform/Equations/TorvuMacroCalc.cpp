/*
 * Turns the text of an equation into a tree of operation nodes and evaluates that tree one sample
 * at a time. BuildCalculation parses the text, walks the token tree and picks each node's class by
 * name from two tables. ResolveInputs must run next, since a bracketed reference gives no value
 * until it is bound to a measurement's macro. DoCalc then seeds the root with the sample's time,
 * lets it pull values up from its inputs, and copies its time and value back. The root owns the
 * tree while mInputs only points into it, so both are dropped together.
 */
#include "Equations/TorvuMacroCalc.h"

#include "Equations/EquationParser.h"
#include "Equations/TorvuMacroOpInput.h"
#include "Equations/TorvuMacroOperations.h"
#include "Equations/TorvuMacroPhysiology.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

#include <QDebug>

#include <limits>

namespace {

using Factory = TorvuMacroOperation* (*)();

// Gives each operation class a plain function with the signature Factory needs, so the tables can
// hold constructors as pointers. The caller owns the new node.
template <class Operation>
TorvuMacroOperation* Make()
{
    return new Operation;
}

struct NamedOperation
{
    const char* name;
    Factory make;
};

// Operator symbols compare exactly.
const NamedOperation kOperators[] = {
    {"+", &Make<TorvuMacroOpAdd>},      {"-", &Make<TorvuMacroOpSubtract>}, {"*", &Make<TorvuMacroOpMultiply>},
    {"/", &Make<TorvuMacroOpDivide>},   {"^", &Make<TorvuMacroOpPower>},    {"%", &Make<TorvuMacroOpMod>},
};

// Function names compare without regard to case.
const NamedOperation kFunctions[] = {
    {"sqrt", &Make<TorvuMacroOpSquareRoot>},
    {"log", &Make<TorvuMacroOpLog>},
    {"ln", &Make<TorvuMacroOpLn>},
    {"sin", &Make<TorvuMacroOpSin>},
    {"cos", &Make<TorvuMacroOpCos>},
    {"tan", &Make<TorvuMacroOpTan>},
    {"asin", &Make<TorvuMacroOpASin>},
    {"acos", &Make<TorvuMacroOpACos>},
    {"atan", &Make<TorvuMacroOpATan>},
    {"atan2", &Make<TorvuMacroOpATan2>},
    {"deriv", &Make<TorvuMacroOpDerivative>},
    {"combine", &Make<TorvuMacroOpCombine>},
    {"chgfilter", &Make<TorvuMacroOpChgFilter>},
    {"filter", &Make<TorvuMacroOpFilter>},
    {"sum", &Make<TorvuMacroOpSum>},
    {"last", &Make<TorvuMacroOpLast>},
    {"cache", &Make<TorvuMacroOpCache>},
    {"limit", &Make<TorvuMacroOpLimit>},
    {"smooth", &Make<TorvuMacroOpSmooth>},
    {"diff", &Make<TorvuMacroOpDiff>},
    {"count", &Make<TorvuMacroOpCount>},
    {"dewpoint", &Make<TorvuMacroOpDewPoint>},
    {"windchill", &Make<TorvuMacroOpWindChill>},
    {"heatindex", &Make<TorvuMacroOpHeatIndex>},
    {"bloodpressure", &Make<TorvuMacroOpBloodPressure>},
    {"bpmap", &Make<TorvuMacroOpBPMAP>},
    {"systolic", &Make<TorvuMacroOpSystolic>},
    {"diastolic", &Make<TorvuMacroOpDiastolic>},
    {"bppulse", &Make<TorvuMacroOpBPPulse>},
    {"bppeak", &Make<TorvuMacroOpBPPeak>},
    {"usound", &Make<TorvuMacroOpUSound>},
    {"prognapos", &Make<TorvuMacroOpPrognaPos>},
    {"integral", &Make<TorvuMacroOpIntegral>},
    {"max", &Make<TorvuMacroOpMax>},
    {"table", &Make<TorvuMacroOpTable>},
    {"timestamp", &Make<TorvuMacroOpTimestamp>},
    {"ekgbeat", &Make<TorvuMacroOpEKGBeat>},
    {"perbreathvolume", &Make<TorvuMacroOpPerBreathVolume>},
    {"gmIntervalCount", &Make<TorvuMacroOpGMIntervalCount>},
};

// Symbols are tried before function names. An unlisted name gives null, which makes the whole
// build fail.
TorvuMacroOperation* MakeOperation(const QString& name)
{
    for (const NamedOperation& entry : kOperators)
        if (name == QLatin1String(entry.name))
            return entry.make();
    for (const NamedOperation& entry : kFunctions)
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.make();
    return nullptr;
}

// The decimal number after the "[" up to the first non-digit; 0 without digits.
int BracketID(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    qint64 id = 0;
    for (int i = 1; i < latin.size() && latin[i] >= '0' && latin[i] <= '9'; ++i) {
        // Clamping after each digit keeps the 64-bit product far from overflow however many digits
        // follow: "[99999999999]" ends at 2147483647, and "[12]" gives 12.
        id = id * 10 + (latin[i] - '0');
        if (id > std::numeric_limits<int>::max())
            id = std::numeric_limits<int>::max();
    }
    return int(id);
}

} // namespace

TorvuMacroCalc::~TorvuMacroCalc()
{
    DeleteTree();
}

void TorvuMacroCalc::DeleteTree()
{
    // The root's destructor frees the nodes below it; clearing mInputs as well keeps ResolveInputs
    // from following pointers into freed nodes.
    delete mRoot;
    mRoot = nullptr;
    mInputs.clear();
}

TorvuMacroOperation* TorvuMacroCalc::BuildCalculation(const QString& equation)
{
    DeleteTree();
    mEquation = equation;
    EquationParser parser;
    if (!parser.Parse(equation))
        return nullptr;
    // Numbers and ids are copied out of the tokens, so the operation tree survives the parser,
    // which goes out of scope on return.
    if (!BuildCalculation(parser.GetRoot(), nullptr)) {
        // A part of the tree may already hang from the root.
        DeleteTree();
        return nullptr;
    }
    return mRoot;
}

// Builds the operation for one token and then those of its children, depth first. A null at any
// depth makes every caller above return null too.
TorvuMacroOperation* TorvuMacroCalc::BuildCalculation(const EquationParserNode* node, TorvuMacroOperation* parent)
{
    if (!node)
        return nullptr;
    TorvuMacroOperation* operation = nullptr;
    switch (node->mKind) {
    case EquationParserNode::Number: {
        bool ok = false;
        const double value = node->mText.toDouble(&ok);
        operation = new TorvuMacroOpConst(ok ? value : 0.0);
        break;
    }
    case EquationParserNode::Variable:
        if (!node->mText.startsWith(QLatin1Char('['))) {
            qDebug("Variable '%s' does not start with '['", qPrintable(node->mText));
            return nullptr;
        }
        operation = new TorvuMacroOpInput(BracketID(node->mText));
        // A measurement named twice in the equation gets two nodes, each bound separately.
        mInputs.append(static_cast<TorvuMacroOpInput*>(operation));
        break;
    case EquationParserNode::Operator:
    case EquationParserNode::Function:
        operation = MakeOperation(node->mText);
        if (!operation) {
            qDebug("Unrecognized operator/function '%s'", qPrintable(node->mText));
            return nullptr;
        }
        break;
    default:
        return nullptr;
    }
    // Attaching the node before descending puts it under the root's ownership at once, so a
    // failing child leaks nothing. Appending in child order keeps the left operand at Argument(0).
    if (parent)
        parent->AddInput(operation);
    else
        mRoot = operation;
    for (const EquationParserNode* child : node->mChildren)
        if (!BuildCalculation(child, operation))
            return nullptr;
    return operation;
}

bool TorvuMacroCalc::ResolveInputs()
{
    for (TorvuMacroOpInput* input : qAsConst(mInputs)) {
        TorvuMeasurement* measurement = mSensor ? mSensor->FindMeasurement(input->mMeasurementID) : nullptr;
        if (!measurement) {
            qDebug().noquote() << QStringLiteral("Failed to find measurement id ") + QString::number(input->mMeasurementID);
            // The return has to follow at once, because DeleteTree clears the list this loop
            // walks.
            DeleteTree();
            return false;
        }
        input->Bind(measurement->mMacro);
    }
    return true;
}

bool TorvuMacroCalc::DoCalc(ZPointEx<double>& point)
{
    if (!mRoot)
        return false;
    // The record's time flows from here down to the inputs. When the root gives no value, the
    // caller's point stays untouched.
    mRoot->mTime = point.x;
    if (!mRoot->DoCalc())
        return false;
    point.x = mRoot->mTime;
    point.y = mRoot->mValue;
    return true;
}

void TorvuMacroCalc::Reset()
{
    if (mRoot)
        mRoot->ResetAll();
}

void TorvuMacroCalc::SetComplementarySensorSampleInterval(double seconds)
{
    if (mRoot)
        mRoot->SetComplementarySensorSampleInterval(seconds);
}

bool TorvuMacroCalc::HasRegularTimeInterval()
{
    return mRoot && mRoot->HasRegularTimeInterval();
}

bool TorvuMacroCalc::IsFirstValueOnInterval()
{
    return mRoot && mRoot->IsFirstValueOnInterval();
}

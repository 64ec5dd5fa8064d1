/*
 * Defines the records and numeric codes that carry parsed expressions, symbols and results, with
 * free functions that classify them. A tree consists of ASTNode records, and its references point
 * to symbols, which can in turn hold a tree as their definition and a linked list of other
 * symbols. The outcome of a parse travels beside the tree in ExpressionResultInfo. The records
 * store enumerator values as plain integers, so readers convert them back before calling the
 * predicates.
 */
#pragma once

// Shared vocabulary of the calculator language: the plain records of expression
// trees and symbols, the enumerations and the small predicates over them.

#include <cstdint>
#include <QString>

#include "Identifiers/ExperimentUID.h"

class ZCalcTransformHelper;
struct symbol;

// One record serves every kind of node, and nodeType decides which union members hold a value. Ask
// UsesLeftNode and UsesRightNode before following left.node or right.node, because the same bytes
// may be a number, a text or a symbol.
struct ASTNode
{
    uint32_t nodeType;
    uint32_t evalState;
    union {
        double value;
        int32_t inputIndex;
    };
    uint8_t wsCount[3];
    union {
        uint8_t extra;
        uint8_t argSep;
        uint8_t errorLength;
    };
    union {
        ASTNode* node;
        symbol* sym;
        double number;
        int32_t unitType;
        int8_t sign;
        char* text;
        ZCalcTransformHelper* transform;
        int32_t dataGroup;
    } left;
    union {
        ASTNode* node;
        char* text;
        // HandleParseError subtracts the start of the right side from this for a bad assignment,
        // so there it counts from the node's own text and not from the whole input.
        int32_t errorColumn;
        uint32_t dataGroupNumber;
        int32_t one;
    } right;
};

struct symlist
{
    symbol* sym;
    symlist* next;
};

struct symbol
{
    uint32_t type;
    int32_t scope;
    uint32_t delimiterUse;
    char* name;
    uint16_t languageId;
    bool isDataSource;
    symbol* link;
    union {
        double value;
        int32_t paramIndex;
    };
    // For a built-in function this holds a number, and reading it as definition would turn that
    // number into a pointer. The union with dependencies and argCount follows the same split.
    union {
        ASTNode* definition;
        uint32_t funcType;
    };
    union {
        symlist* dependencies;
        uint32_t argCount;
    };
    ExperimentUID dataSourceId;
};

struct meassymref
{
    symbol* sym;
    int32_t unitType;
    ExperimentUID dataSetId;
    char* text;
};

struct ExpressionConfigurationInfo
{
    bool usesDegrees = false;
    bool usesDecimalComma = false;
    bool usesTimerMode = false;
};

// Everything known about an expression besides its tree. The default validity 4 is
// ValidityNoExpression, written as a number because the enumeration is declared further down;
// InitializeExpressionResultInfo sets ValiditySyntaxError instead, so a fresh record and a reset
// one differ.
struct ExpressionResultInfo
{
    uint64_t flags = 0;
    uint64_t flags2 = 0;
    uint64_t smoothingSpan = 0;
    uint64_t historySpan = 0;
    uint64_t lookaheadSpan = 0;
    uint32_t validity = 4;
    uint32_t resultType = 0;
    double value = 0.0;
    QString errorText;
};

namespace ZCalcParserLib {

// The values are not free to change. IsBinaryOperation, UsesLeftNode and others compare ranges of
// them, and GetNodePrecedence uses them as indexes into a table of 39 entries, so a type added in
// the middle shifts both.
enum NodeType {
    NodeNone = 0,
    NodeNumber = 1,
    NodeDegreeNumber = 2,
    NodeReference = 3,
    NodeUnit = 4,
    NodeAdd = 5,
    NodeSubtract = 6,
    NodeMultiply = 7,
    NodeDivide = 8,
    NodeImplicitMultiply = 9,
    NodeAbsoluteValue = 10,
    NodeUnaryPlus = 11,
    NodeNegate = 12,
    NodePower = 13,
    NodeSuperscriptPower = 14,
    NodeGreater = 15,
    NodeLess = 16,
    NodeNotEqual = 17,
    NodeEqual = 18,
    NodeGreaterEqual = 19,
    NodeLessEqual = 20,
    NodeFunctionCall = 21,
    NodeUserFunctionCall = 22,
    NodeFunctionDefinition = 23,
    NodeTransform = 24,
    NodeArgumentList = 25,
    NodeStatementList = 26,
    NodeAssignment = 27,
    NodeParentheses = 28,
    NodeExpressionText = 29,
    NodeBadAssignment = 30,
    NodeModelRange = 31,
    NodeRangeBounds = 32,
    NodeIfThen = 33,
    NodeIfThenElse = 34,
    NodeBranches = 35,
    NodeInfinity = 36,
    NodeDataSet = 37,
    NodeEmptyParameter = 38
};

// IsSingleValueData takes 2 to 4 and IsMultiValueData 5 to 11, so a new data type has to be placed
// inside the range it belongs to.
enum SymbolType {
    SymbolUndefined = 0,
    SymbolNoResult = 1,
    SymbolSingleValue = 2,
    SymbolIndependentVariable = 3,
    SymbolFitParameter = 4,
    SymbolMultiValue = 5,
    SymbolModelRange = 6,
    SymbolSensorMeasurement = 7,
    SymbolTimeMeasurement = 8,
    SymbolCalculatedMeasurement = 9,
    SymbolUserEnteredMeasurement = 10,
    SymbolMeasurement = 11,
    SymbolFunction = 12,
    SymbolUserFunction = 13,
    SymbolBeingInvalidated = 14,
    SymbolRunParameter = 15,
    SymbolTrialParameter = 16
};

// A built-in function's symbol keeps its function type and argument count
// where a user function's keeps its definition and parameter list; a damaged
// file can still call it as a user function.
inline bool HoldsUserFunctionFields(const symbol* s)
{
    // A variable answers true as well: the result says that the fields are not a built-in
    // function's, not that s is a user function.
    return s && s->type != SymbolFunction;
}

// A symbol's type as calculation workers read it, and the owner's thread's
// mark of a data-source symbol being invalidated, which workers evaluating a
// tree point by point may meet: the one change of a symbol a running worker
// can see, made and read as a single word.
inline uint32_t SymbolTypeOf(const symbol* s) { return __atomic_load_n(&s->type, __ATOMIC_RELAXED); }
// Relaxed order covers this one word alone. A worker that sees the new type may not conclude that
// other fields written before it are visible too.
inline void MarkSymbolType(symbol* s, uint32_t type) { __atomic_store_n(&s->type, type, __ATOMIC_RELAXED); }

// The step from a plain type to its assigned form is not constant: ResultSingleValue goes from 1
// to 4, but ResultRunParameterValue from 7 to 9.
enum ResultType {
    ResultNone = 0,
    ResultSingleValue = 1,
    ResultMultiValue = 2,
    ResultModelRange = 3,
    ResultAssignedSingleValue = 4,
    ResultAssignedMultiValue = 5,
    ResultAssignedModelRange = 6,
    ResultRunParameterValue = 7,
    ResultTrialParameterValue = 8,
    ResultAssignedRunParameterValue = 9,
    ResultAssignedTrialParameterValue = 10
};

// The larger number does not always win in CombineEvaluationStates: evaluated is 1 and unevaluated
// 0, yet the two combine to unevaluated. A plain maximum could not replace that function.
enum EvaluationState {
    EvalUnevaluated = 0,
    EvalEvaluated = 1,
    EvalPending = 2,
    EvalDataDependent = 3,
    EvalInvalid = 4
};

// The fixed underlying type matches the scope field of symbol, so a value can be kept there
// unchanged.
enum ScopeType : int32_t {
    ScopeSmoothing = 0,
    ScopeCalculation = 1,
    ScopeGlobal = 2,
    ScopeCurveFit = 3,
    ScopeDataSource = 4,
    ScopeSandbox = 5
};

enum DelimiterUse {
    DelimiterNone = 0,
    DelimiterRequired = 1,
    DelimiterOperator = 2
};

// Values 0 and 1 count as valid. The range errors from 22 to 29 and the obsolete ones from 44 to
// 46 are tested as blocks, so new codes must not split or stretch these by accident.
enum ExpressionValidity {
    ValidExpression = 0,
    ValidPendingSymbol = 1,
    ValidityEmptyDefinition = 2,
    ValiditySyntaxError = 3,
    ValidityNoExpression = 4,
    ValidityFunctionWithoutArguments = 5,
    ValidityUnknownFunction = 6,
    ValidityWrongArgumentCount = 7,
    ValidityBadArgument = 8,
    ValidityNumberExpected = 9,
    ValidityMeasurementExpected = 10,
    ValidityNumberLiteralExpected = 11,
    ValidityIntegerAtLeast1Expected = 12,
    ValidityIntegerAtLeast2Expected = 13,
    ValidityOddIntegerExpected = 14,
    ValidityMeasurementReferenceExpected = 15,
    ValidityMissingMantissa = 16,
    ValidityMisplacedDecimalSeparator = 17,
    ValidityIllegalAssignment = 18,
    ValidityReadOnlyAssignment = 19,
    ValidityCircularReference = 20,
    ValidityMisplacedAssignment = 21,
    ValidityRangeCountNotInteger = 22,
    ValidityRangeStepNotIncreasing = 23,
    ValidityRangeStepNotDecreasing = 24,
    ValidityRangeMalformed = 25,
    ValidityRangeBoundNotSingleValue = 26,
    ValidityRangeStepInvalid = 27,
    ValidityRangeMixedDegrees = 28,
    ValidityMisplacedModelRange = 29,
    ValidityUnterminatedName = 30,
    ValidityUnterminatedReference = 31,
    ValidityUnrecognizedCharacter = 32,
    ValidityInvalidSymbol = 33,
    ValidityUnmatchedOpenParenthesis = 34,
    ValidityUnmatchedCloseParenthesis = 35,
    ValidityUnmatchedOpenBracket = 36,
    ValidityUnmatchedCloseBracket = 37,
    ValidityUnmatchedOpenBrace = 38,
    ValidityUnmatchedCloseBrace = 39,
    ValidityMissingLeftOperand = 40,
    ValidityMissingRightOperand = 41,
    ValidityAmbiguousDataSets = 42,
    ValidityMultipleValuesNotAllowed = 43,
    ValidityObsoleteOutputSwitch = 44,
    ValidityObsoleteOutputVoltage = 45,
    ValidityObsoleteOutputState = 46,
    ValidityResultTypeMismatch = 47,
    ValidityRunParameterExpected = 48,
    ValidityTrialParameterExpected = 49
};

extern const char* const kEqualText;
extern const char* const kNotEqualText;
extern const char* const kLessEqualText;
extern const char* const kGreaterEqualText;
extern const char* const kRangeText;
extern const char* const kIfText;
extern const char* const kThenText;
extern const char* const kElseText;
extern const char* const kTokenListMarker;
extern const char* const kOpenUnitText;
extern const char* const kCloseUnitText;
extern const char* const kBracketPairText;
extern const char* const kSpecialCharactersText;

bool IsConstant(NodeType type);
bool IsRealConstant(NodeType type);
// Offered with the node kind tests; nothing here asks for it yet.
bool IsReference(NodeType type);
bool IsConstantOrRef(NodeType type);
bool IsSimpleOperation(NodeType type);
bool IsUnaryOperation(NodeType type);
bool IsBinaryOperation(NodeType type);
bool IsFactorOperation(NodeType type);
bool UsesLeftNode(NodeType type);
bool UsesLeftNode(const ASTNode* node);
bool UsesRightNode(NodeType type);
bool UsesRightNode(const ASTNode* node);
int GetNodePrecedence(NodeType type);
int ComparePrecedence(NodeType a, NodeType b);

bool IsValidExpression(ExpressionValidity validity);
bool IsInvalidModelRange(ExpressionValidity validity);
bool IsObsoleteExpression(ExpressionValidity validity);
bool IsSingleValueData(ResultType type);
bool IsSingleValueData(SymbolType type);
bool IsMultiValueData(ResultType type);
bool IsMultiValueData(SymbolType type);
bool IsModelRangeData(ResultType type);

// Combines two evaluation states: invalid wins over data-dependent over pending.
EvaluationState CombineEvaluationStates(EvaluationState a, EvaluationState b);

void InitializeExpressionResultInfo(ExpressionResultInfo& info);
bool IsReferenceOnly(const ExpressionResultInfo& info);

DelimiterUse NameRequiresDelimiter(const char* name);
bool KeepDelimitersForDelimitedString(const char* name);
// Gives the length in bytes up to the equal sign, with quotes and trailing blanks included. It is
// 0 whenever the answer is false.
bool FindLHSLength(const char* text, int& length);
bool RequiresLHSTrimming(const char* text, int length, int& start, int& end);
// Call this before the two functions below: it fills length, start and end as they expect them,
// and sets all three to 0 when there is no assignment.
DelimiterUse LHSRequiresDelimiterAndOrTrim(const char* text, int& length, bool& trim, int& start, int& end);
// The result comes from strdup, so the caller owns it and releases it with free. A null text gives
// null.
char* GetDelimitedString(const char* text, int length, int start, int end, bool appendNewline);
char* GetTrimmedString(const char* text, int length, int start, int end, bool appendNewline);
// Part of the operations this class offers; only the tests call it today.
unsigned AnalyzeSeparatorCharacters(QChar decimal, QChar argument);

} // namespace ZCalcParserLib

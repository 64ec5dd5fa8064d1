/*
 * Checks an expression tree and keeps the findings in the validator until they are read back. The
 * caller sets the options first, then hands Validate the tree and the arrays for nodes and
 * symbols. The private methods descend through functions and arguments, returning a result type
 * and passing the evaluation state along by reference. Validity, type, flags and spans are held in
 * members that the getters read, so one validator describes one expression at a time.
 */
#pragma once

#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParserLib.h"

// Forward declarations are enough here because both array classes appear only as pointers.
class ZCalcNodeArray;
class ZCalcSymbolArray;

// Checks a parsed tree: validity, result type, behaviour flags, measurement nodes.
class ZCalcValidator
{
public:
    ZCalcValidator();

    // These four setters store a flag and recompute nothing, so a change made after Validate
    // leaves the earlier results standing.
    void SetUpdateTree(bool on) { mUpdateTree = on; }
    void SetTransformsResolved(bool on) { mTransformsResolved = on; }
    void SetAllowMultiValueReferences(bool on) { mAllowMultiValueReferences = on; }
    void SetUseCorrespondingSymbol(bool on) { mUseCorrespondingSymbol = on; }
    void SetExpectedResultTypePerCorrespondingSymbol(const symbol* sym);

    void Validate(ASTNode* root, ZCalcNodeArray* measurementNodes, ZCalcNodeArray* transformFunctionNodes,
                  ZCalcNodeArray* transformNodes, ZCalcSymbolArray* undefinedSymbols);
    void GetResultInfo(ExpressionResultInfo& info) const;
    void UnevaluateExpression(ASTNode* root, bool keepDataReferences);
    // Every transform call becomes a plain function call again; the helpers are destroyed.
    void ClearTransforms(ASTNode* root);
    void ReportErrors() const;
    bool ConsiderForLargestSpan(uint64_t span);
    // Static, so the combined type comes from the two arguments and no member is touched; the
    // caller has to store the returned value itself.
    static ZCalcParserLib::ResultType DetermineResultType(ZCalcParserLib::ResultType a, ZCalcParserLib::ResultType b);
    static ZCalcParserLib::EvaluationState DetermineEvaluationState(ZCalcParserLib::EvaluationState a,
                                                                    ZCalcParserLib::EvaluationState b);
    static int RecNumArguments(const ASTNode* node);

    bool OwnsMultipleMeasurements(const ZCalcNodeArray* measurementNodes, const ZCalcNodeArray* transformNodes) const;
    bool CharacterizeBehaviorFromMeasurements(ZCalcNodeArray* measurementNodes);
    bool CharacterizeBehaviorFromTransforms(ZCalcNodeArray* transformNodes);

    // The member initializers start with ValidExpression, ResultNone and zero flags and spans, so
    // a valid answer here is no proof that a tree has been checked.
    ZCalcParserLib::ExpressionValidity GetValidity() const { return mValidity; }
    ZCalcParserLib::ResultType GetResultType() const { return mResultType; }
    uint64_t GetFlags() const { return mFlags; }
    uint64_t GetMeasurementFlags() const { return mMeasurementFlags; }
    uint64_t GetLargestSmoothingSpan() const { return mLargestSmoothingSpan; }
    uint64_t GetHistorySpan() const { return mHistorySpan; }
    uint64_t GetLookAheadSpan() const { return mLookAheadSpan; }

private:
    using EvalState = ZCalcParserLib::EvaluationState;
    using Result = ZCalcParserLib::ResultType;

    void Fail(ZCalcParserLib::ExpressionValidity validity);
    // Asks the parser library instead of comparing with ValidExpression, so the library decides
    // which codes count as valid.
    bool IsValid() const { return ZCalcParserLib::IsValidExpression(mValidity); }
    void SetState(ASTNode* node, EvalState state);
    symbol* ComparisonSymbol() const;

    Result RecValidateExpression(ASTNode* node, EvalState& state);
    Result ValidateSymbolNode(ASTNode* node, EvalState& state);
    Result ValidateTransformNode(ASTNode* node, EvalState& state);
    Result RecValidateFunction(ASTNode* node, ZCalcParserLib::FuncType type, EvalState& state);
    // position, lastLiteral and referredUndefined are references so that they carry over from one
    // argument to the next during the recursion; by value, each subtree would start again from its
    // caller's copy.
    Result RecValidateArguments(ASTNode* node, unsigned row, unsigned& position, double& lastLiteral,
                                bool& referredUndefined, EvalState& state);
    // Takes position by value, so advancing it stays with the caller. The verdict travels in
    // passed, separate from the returned type.
    Result ValidateArgument(ASTNode* node, unsigned row, unsigned position, double& lastLiteral,
                            bool& referredUndefined, EvalState& state, bool& passed);
    bool RecValidateNumberArgument(ASTNode* node, double& value);
    bool RecValidateIntegerArgument(ASTNode* node, ZCalcParserLib::ArgType kind, double& value);
    bool ValidateNumberNode(ASTNode* node);
    bool ValidateIntegerNode(ASTNode* node, ZCalcParserLib::ArgType kind);
    bool ValidateValueRange(ASTNode* node, double& begin, double& end, int& form);
    bool RecValidateModelRangeArgument(ASTNode* node, bool rangeEnd, double& value, bool& degrees, bool& reference);
    bool ValidateModelRange(ASTNode* node);

    bool mUpdateTree = true;
    bool mTransformsResolved = false;
    bool mAllowMultiValueReferences = true;
    bool mUseCorrespondingSymbol = false;
    Result mExpectedResultType = ZCalcParserLib::ResultNone;
    Result mResultType = ZCalcParserLib::ResultNone;
    ZCalcParserLib::ExpressionValidity mValidity = ZCalcParserLib::ValidExpression;
    uint64_t mFlags = 0;
    uint64_t mMeasurementFlags = 0;
    // Starts at the largest 32-bit value, which leaves 0 free to be a real index.
    unsigned mErrorArgumentIndex = 0xFFFFFFFFu;
    uint64_t mLargestSmoothingSpan = 0;
    uint64_t mHistorySpan = 0;
    uint64_t mLookAheadSpan = 0;
    // Plain pointers, null at first. The class declares no destructor, so destroying a validator
    // frees none of them, and whatever they point to must outlive their use.
    ASTNode* mErrorNode = nullptr;
    symbol* mAssignedSymbol = nullptr;
    ZCalcParserLib::ArgType mExpectedArgType = ZCalcParserLib::ArgNone;
    ZCalcNodeArray* mMeasurementNodes = nullptr;
    ZCalcNodeArray* mTransformFunctionNodes = nullptr;
    ZCalcNodeArray* mTransformNodes = nullptr;
    ZCalcSymbolArray* mUndefinedSymbols = nullptr;
    ZCalcFunctionInfo* mFunctionInfo = nullptr;
};

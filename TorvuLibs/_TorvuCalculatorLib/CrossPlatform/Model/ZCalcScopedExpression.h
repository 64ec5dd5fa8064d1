/*
 * Puts one ZCalcExpression behind two interfaces: evaluation and dependency notices arrive through
 * ICalculationExpression, while text, result type and validity are read through
 * ICalculationExpressionAccess. Both sides work on the same state, which is the held expression
 * pointer, the container pointer and the text caches with their option words. Small queries are
 * answered inline, from a flag bit, a plain member or a sibling method, so the two interfaces
 * cannot drift apart on those answers. The slot's own methods set, validate, store and remove the
 * expression behind that front.
 */
#pragma once

#include "Model/ICalculationExpression.h"
#include "Model/ICalculationExpressionAccess.h"
#include "Transactions/ICalculationTransactionInfo.h"

#include <QList>
#include <QString>

// Only pointers and references to these types appear below, so forward declarations are enough. A
// by-value member, or an inline body that dereferences one of them, would need the full header
// here.
class IDiagramScene;
class QDomElement;
class ZCalcExpression;
class ZCalcScopeContainer;
class ZCalcSymbolArray;
class ZCalcValidator;

// One slot of a scope container: the calculation the rest of the system holds on to.
class ZCalcScopedExpression : public ZCalculationSupport::ICalculationExpression,
                              public ZCalcParserLib::ICalculationExpressionAccess
{
public:
    // Starts from an expression that already exists, whereas the next constructor starts from a
    // configuration and the root of a tree.
    ZCalcScopedExpression(ZCalcScopeContainer* container, ZCalcExpression* expression);
    ZCalcScopedExpression(ZCalcScopeContainer* container, const ExpressionConfigurationInfo& config, ASTNode* root);
    ~ZCalcScopedExpression() override;
    // A copy would leave two slots holding the same raw expression pointer, each with its own text
    // caches and reference count, so copying is ruled out at compile time.
    ZCalcScopedExpression(const ZCalcScopedExpression&) = delete;
    ZCalcScopedExpression& operator=(const ZCalcScopedExpression&) = delete;

    // ICalculationExpression
    bool IsExpressionValid(bool) override;
    // Part of the operations this class offers; only the tests call it today.
    bool IsExpressionReferenceOnly() override;
    bool IsImmediateCalculation(bool& valid, ZDataValue& value) override;
    bool IsModelRange(bool& noStep, bool& infiniteEnd) override;
    bool IsModel(bool& first, bool& second) override;
    bool IsClassifiedAsAnEquation() override;
    bool PrefersToBeVisible() override;
    bool UsesSpanOfData(unsigned long& span) override;
    // The answer is a single bit tested through Flag: 0x200000 is bit 21, and the next method
    // tests 0x400000, bit 22. They are separate bits, so one answer cannot be derived from the
    // other here.
    bool SomeDependenciesHaveSpecifiedRuns() override { return Flag(0x200000); }
    bool AllDependenciesHaveSpecifiedRuns() override { return Flag(0x400000); }
    bool HasSensorMeasurementDependencies() override;
    bool IsLossyCalculation(bool& lossy, unsigned long& history, unsigned long& lookAhead) override;
    bool IsSingleValuePerDataSetCalculation() override { return Flag(0x80000); }
    bool MayHaveIrregularInterval(bool& first, bool& second) override;
    bool LosslessCalculationRequiresRecalculationFromIndex(const ExperimentUID& dataSetID, unsigned index,
                                                           unsigned& fromIndex) override;
    bool GetExpressionTimerMode() override;
    bool GetExpressionModelRangeInfo(bool& usesIncrement, double& begin, double& end, double& increment,
                                     int& count) override;
    bool GetNumberFormatterHint(ZNumberFormatter& formatter) override;
    // Part of the operations this class offers; only the tests call it today.
    ExperimentUID QueryExpressionDataSourceID() override { return GetExpressionDataSourceID(); }
    // Goes through the virtual GetExpressionDataGroup, just as QueryExpressionDataSourceID goes
    // through GetExpressionDataSourceID. An override of the Get method therefore changes the
    // answer on both interfaces.
    ZData::DataParameter::DataGroup::Enum QueryExpressionDataGroup() override { return GetExpressionDataGroup(); }
    void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo>& list) override;
    void IndependentDataDependencyIdentified(int index, const ExperimentUID& dataSourceID,
                                             unsigned inputIndex) override;
    void ClearIndependentDataDependency(int index, const ExperimentUID& dataSourceID, unsigned inputIndex) override;
    void DataDependencyDataSetChanged(int index, const ExperimentUID& dataSourceID, const ExperimentUID& oldSetID,
                                      const ExperimentUID& newSetID) override;
    void DataDependencyInputIndicesReady(QList<ZExpressionDataDependencyInfo>& list) override;
    void SuspendDependentExpressionEvaluation(const ExperimentUID& dataSourceID, bool suspend) override;
    void OnDataDependencyBaseUnitChanged(unsigned index, const ExperimentUID& dataSourceID, ZData::UnitType::Enum oldUnit,
                                         ZData::UnitType::Enum dependencyUnit, ZData::UnitType::Enum newUnit) override;
    bool RevalidateExpression(ZCalculationSupport::ValidationReason reason) override;
    int OnEvaluate(const ExperimentUID& dataSetID, unsigned index, ZData::IDataBundlenD* bundle,
                   QVector<ZDataValue>* values, bool noIndependent, ZDataPoint2D& point) override;
    int OnEvaluate(ZDataValue x, const QVector<ZData::CurveFit::Params>& params, ZDataValue& result) override;
    int OnEvaluate(ZDataValue x, ZDataValue& result) override;
    unsigned OnEvaluatePoints(const ExperimentUID& dataSetID, unsigned first, unsigned count,
                              ZData::IDataBundlenD* bundle, QVector<ZDataValue>* values, bool noIndependent,
                              ZCalcWorkerState& worker, const ZCalcPointsOutput& out) override;
    void PrepareEvaluationForWorkers(ZCalcWorkerState& worker) override;

    // ICalculationExpressionAccess
    int GetExpressionIndex(ZCalcParserLib::ScopeType& scope) override;
    QString GetExpressionName(bool delimit) override;
    QString GetExpressionString(bool html, bool omitAssignedName, bool showCurrentRun, bool directionMarks) override;
    QString GetExpressionMMLString(bool tableRow, bool appendResult, bool officeCompatible) override;
    QString GetExpressionString(unsigned options) override;
    QString GetExpressionMMLString(unsigned options) override;
    symbol* GetExpressionAssignmentSymbol() override;
    // Hands out a writable pointer. A change made through it bypasses SetConfiguration, so the
    // caller gets no valueChanged answer for it.
    ExpressionConfigurationInfo* GetExpressionConfigInfo() override { return GetConfigInfo(); }
    ExperimentUID GetExpressionDataSourceID() override { return GetDataSourceID(); }
    ZData::DataParameter::DataGroup::Enum GetExpressionDataGroup() override;
    ZCalcParserLib::ResultType GetExpressionResultType() override;
    ZCalcParserLib::ExpressionValidity GetExpressionValidity() override;
    double GetExpressionValue() override;
    QChar GetUnrecognizedCharacter() override;
    QString GetUnrecognizedString() override;
    bool GetFunctionTypeHint(ZCalcParserLib::FuncType& type) override;
    // Part of the operations this class offers; only the tests call it today.
    void IncrementExpressionReferenceCount() override { ++mReferenceCount; }
    // Part of the expression interface; nothing releases a reference by count today.
    void DecrementExpressionReferenceCount() override { --mReferenceCount; }
    // Part of the operations this class offers; only the tests call it today.
    int GetExpressionReferenceCount() override { return mReferenceCount; }
    bool FixSmoothingSpanArgument() override;
    bool FixDerivativeOrIntegralMissingArgs(QStringList& oldNames, QStringList& newNames) override;
    // Stores the number and nothing else: no cached text is dropped and no change is raised from
    // here.
    void SetOriginIndex(int index) override { mOriginIndex = index; }
    int GetOriginIndex() const override { return mOriginIndex; }
    // Lets a holder of the access interface reach the calculation interface without a cast. The
    // implicit conversion of this also adjusts the address where the two bases lie at different
    // offsets, which a reinterpret cast would not do.
    ZCalculationSupport::ICalculationExpression* GetCalculationExpression() override { return this; }

    // The slot's own operations.
    ZCalcExpression* GetExpression() const { return mExpression; }
    ExpressionConfigurationInfo* GetConfigInfo();
    const ExpressionResultInfo* GetResultInfo() const;
    ExperimentUID GetDataSourceID() const;
    // Writes the name through the reference and reports separately by the return value. The
    // QString overload has only the text itself to answer with.
    bool GetExpressionName(QString& name, bool delimit);
    int GetExpressionString(QString& text, unsigned options);
    int GenerateInfixString(QString& text, unsigned options);
    int GenerateMMLString(QString& text, unsigned options, const QString* padWidth);
    void ClearStrings();
    // Ignores the scene and answers false on every call, so a caller cannot expect anything to
    // have been drawn.
    bool ShowExpressionDiagram(IDiagramScene*) { return false; }
    // The calculation bundle of the expression's data source; false when it has none.
    bool ShowExpressionDataDiagram(IDiagramScene* scene);
    void OnAssignedSymbolChanged();
    bool EnumerateSymbols(QList<symbol*>& list);
    ASTNode* GetRootNode() const;
    // Offered with the expression's interface; nothing here asks for it yet.
    ASTNode* SetRootNode(ASTNode* root);
    ZCalcSymbolArray* GetDependencies() const;
    void GetExpressionDependencies(ZCalcSymbolArray& out) const;
    symbol* GetAssignedSymbol(bool includeBad) const;
    // Part of the operations this class offers; only the tests call it today.
    bool IsBadExpression(ZCalcParserLib::ExpressionValidity& validity) const;
    bool OwnsValidNode() const;
    // Part of the operations this class offers; only the tests call it today.
    bool OwnsDirectDependency(symbol* sym) const;
    bool OwnsUnassignedDependencies() const;
    bool OwnsFailedAssignment(symbol* sym) const;
    symbol* SetExpression(ZCalcExpression* expression, bool isReversal);
    bool ValidateExpression(ZCalcValidator& validator, ZCalcSymbolArray* symbols, bool prepare);
    // Differs from the overload above by the extra symbol array. A pointer passed third with no
    // fourth argument still compiles, because it converts to bool and selects the shorter overload
    // with prepare set to true for any non-null pointer.
    bool ValidateExpression(ZCalcValidator& validator, ZCalcSymbolArray* symbols, ZCalcSymbolArray* referenced,
                            bool prepare);
    bool UseLoadedValidity(ZCalcParserLib::ExpressionValidity validity);
    bool UseLoadedValidity(ZCalcParserLib::ExpressionValidity validity, QChar c);
    void RestoreExpressionValidity(bool isReversal);
    // Two results come back: the return value and valueChanged, which is written through the
    // reference.
    bool SetConfiguration(const ExpressionConfigurationInfo& config, bool isReversal, bool& valueChanged);
    bool DetermineExpressionDependencies();
    bool ReevaluateExpression(bool dataSide);
    bool CreateExpressionDataSource();
    // The flag here is worded the opposite way to the one on DeleteExpression: true asks to keep
    // the data source here, and to forget it there.
    void RemoveExpression(bool keepDataSource, bool reportKept);
    void DeleteExpression(bool forgetDataSource);
    // Three bools follow each other, so swapping two of them compiles without complaint; check the
    // order at each call.
    void InvalidateExpression(symbol* sym, bool keepState, bool isReversal, bool revalidate);
    void NotifyMorphedExpression(const ExperimentUID& oldID, ZCalcParserLib::PreferredSourceBehavior behavior, bool);
    // The argument has to hold the values from before the change. Copy the result info before
    // updating it, since a reference to info already updated would show no difference.
    void HandleResultInfoChange(const ExpressionResultInfo& previous);
    symbol* NewArgumentSymbol(symbol* sym);
    // The second argument selects this overload, which returns the validity itself; the
    // one-argument override returns only a bool.
    ZCalcParserLib::ExpressionValidity RevalidateExpression(ZCalculationSupport::ValidationReason reason,
                                                           bool updateTree);
    // Takes the validator by pointer, while ValidateExpression takes a reference, so null must be
    // ruled out before it is dereferenced for that call.
    bool PrepareOpenedExpression(ZCalcValidator* validator, bool prepare);
    void Save(QDomElement& element);
    void Open(QDomElement& element);

private:
    // The mask is 64 bits wide, so bits above 31 can be tested too; such a mask needs a constant
    // of that width.
    bool Flag(uint64_t bit) const;
    // Direction marks travel beside the option word as their own argument.
    int Generate(QString& text, unsigned options, bool directionMarks);
    void RaiseChanged(unsigned type, bool reevaluate, bool isReversal);

    ZCalcScopeContainer* mScopeContainer;
    // Without an initializer here, each constructor has to set it. A pointer taken earlier from
    // GetExpression does not follow a later change of this member, so ask again after the
    // expression is replaced.
    ZCalcExpression* mExpression;
    // The texts start empty while the option words start at 0. A request with options 0 therefore
    // matches the word before any text exists, so the word alone cannot show that a cache is
    // filled.
    QString mPlainText;
    QString mHTMLText;
    QString mMMLText;
    // The option word each cache was filled with; a cache answers only for its own word.
    unsigned mPlainTextOptions = 0;
    unsigned mHTMLTextOptions = 0;
    // A plain counter: the inline methods only add or subtract one. Reaching zero deletes nothing,
    // and int arithmetic gives no protection between threads.
    int mReferenceCount = 0;
    // Has no default, unlike the count above, so a constructor must set it before GetOriginIndex
    // is read.
    int mOriginIndex;
    bool mUseDirectionMarks = false;
};

/*
 * Keeps the calculations of one scope in numbered slots, along with the scope's symbols, the
 * data-source ids its calculations have had and the list of modified slots. The define and
 * redefine methods settle an expression's data source, store it in its slot, update the assigned
 * symbol and then report the change through SymbolModified. They share the slot list and the
 * remembered id triplets, and pass slot indices and an optional transaction between them. The
 * transaction decides what becomes of an old data source and may be null.
 */
#pragma once

#include "Model/ICalculationScopeContainer.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "Transactions/ICalculationTransactionInfo.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>

// Forward declarations are enough here, since the header uses these types by pointer or reference;
// a member or base held by value would need the full definition.
class IDiagramScene;
class QDomElement;
class ZCalcContainerManager;
class ZCalcExpression;
class ZCalcParser;
class ZCalcSaveOpenHelper;
class ZCalcScopedExpression;
class ZCalcSymbolArray;
class ZCalcSymbolContainer;
class ZCalcSymbolDependencyMap;

// Data-source ids a calculation has had in each result class.
struct ZCalcMorphedIDTriplet
{
    // Each id can serve as the key to the other two. When a single-value calculation turns into
    // another class, its current id finds the triplet, and the triplet gives the id it had in the
    // new class.
    ExperimentUID mSingleValueID;
    ExperimentUID mMultiValueID;
    ExperimentUID mModelRangeID;
};

// One rename that let a symbol take over the name of an undefined one.
struct ZCalcScopedSymbolMemento
{
    ZCalcParserLib::SymbolType mDisplacedType = ZCalcParserLib::SymbolUndefined;
    // Symbols are recorded by name and source id instead of by pointer, so the record does not
    // depend on how long either symbol object lives.
    QByteArray mDisplacedName;
    ExperimentUID mDisplacedSourceID;
    QByteArray mTakingName;
    ExperimentUID mTakingSourceID;
    QMap<int, QString> mExpressionTexts;
    QMap<int, ExperimentUID> mExpressionSourceIDs;
};

// The calculations and the symbol table of one calculator scope.
class ZCalcScopeContainer : public ZCalcParserLib::ICalculationScopeContainer
{
public:
    // PrepareForExpressionAssignment returns one of these and gives a slot index through
    // otherIndex, so a caller has to look at both results.
    enum AssignmentCheck {
        AssignNone = 0,
        AssignNewSymbol = 1,
        AssignRecycledSymbol = 2,
        AssignSameIndex = 3,
        AssignDuplicate = 4,
        AssignOtherIndex = 5
    };
    // Passed to SymbolModified to tell dependents what happened. RedefineExpression, for example,
    // starts from ReasonRedefined and switches to ReasonResultTypeChanged once the result class
    // has changed; if the transaction asks for a bad assignment that keeps its source, the class
    // change is not treated as a morph and ReasonRedefined stands.
    enum SymbolModificationReason {
        ReasonValueChanged = 1,
        ReasonRedefined = 2,
        ReasonDefined = 3,
        ReasonResultTypeChanged = 4,
        ReasonDataSourceRecovered = 5
    };

    ZCalcScopeContainer(ZCalcParserLib::ScopeType scope, bool createsDataSources);
    ~ZCalcScopeContainer() override;
    // The class holds raw pointers to its slots, symbols and helpers, so a memberwise copy would
    // leave two scopes pointing at the same objects. CloneFrom is the separate route for filling
    // one scope from another.
    ZCalcScopeContainer(const ZCalcScopeContainer&) = delete;
    ZCalcScopeContainer& operator=(const ZCalcScopeContainer&) = delete;

    // ICalculationScopeContainer
    ZCalcParserLib::ScopeType GetScopeType() override { return mScopeType; }
    // A null result means the name is not known; DefineNewExpressionForDeletedSymbol relies on
    // this and then carries on without a previous data-source id.
    symbol* LookupSymbol(const char* name) override;
    ZCalculationSupport::ICalculationExpression* GetExpression(int index) override;
    ZCalcParserLib::ICalculationExpressionAccess* GetExpressionAccess(int index) override;
    int NumSymbols() override;
    // Counts slots, filled or not. The slot that RedefineExpressionAtIndex empties stays in the
    // list and is still counted.
    int NumExpressions() override { return mExpressions.size(); }
    bool IsExpressionEmpty(int index) override;
    int GetEmptyExpressionIndex() override;
    int InsertEmptyExpression(int index) override;
    // Part of the operations this class offers; only the tests call it today.
    int MoveExpression(int from, int to) override;
    bool RemoveExpression(int index, bool keepDataSource,
                          ZCalcParserLib::ICalculationTransactionInfo* transaction) override;
    int GetDataSourceExpressionIndex(const ExperimentUID& id) override;
    int GetAssignmentExpressionIndex(symbol* sym, bool includeFailed, bool& isDefinition) override;
    // Part of the operations this class offers; only the tests call it today.
    bool SetExpressionConfiguration(int index, const ExpressionConfigurationInfo& configuration, bool flag) override;
    // This is the length of the modified list, so it bounds the positions for
    // GetModifiedExpressionIndex and says nothing about valid slot indices.
    int NumModifiedExpressions() override { return mModifiedIndices.size(); }
    int GetModifiedExpressionIndex(int position) override;
    void FreeScopedResources(bool removeDataSources) override;

    // The owner may stay null: DefineNewExpression tests for that before it asks the owner for a
    // data-source manager.
    void SetOwner(ZCalcParser* owner) { mOwner = owner; }
    ZCalcParser* GetOwner() const { return mOwner; }

    // Symbols.
    symbol* AddNewSymbol(const char* name);
    bool EnumerateSymbols(QStringList& names);
    void InitializeSymbols(ZCalcParserLib::SymbolType type, double value);
    void NotifyContainersOfInvalidSymbols(ZCalcContainerManager* manager);
    bool IsEmpty();
    void ShowContainerDependenciesDiagram(IDiagramScene*) {}

    // Slots.
    ZCalcScopedExpression* GetScopedExpression(int index) const;
    int VerifyExpressionIndex(int index, bool create);
    // The slot index comes back through outIndex and is separate from the int that is returned, so
    // the two must not be mixed up.
    int SetNewExpression(ZCalcExpression* expression, int& outIndex);
    int AddAssignmentExpression(ZCalcExpression* expression, symbol* sym, const ExperimentUID& id, int& outIndex);
    int AssignExpression(int index, ZCalcExpression* expression, symbol* sym, bool replace, const ExperimentUID& id,
                         ZCalcParserLib::ICalculationTransactionInfo* transaction, int& outIndex);
    int InsertExpression(int index, ZCalcExpression* expression, symbol* sym, bool replace, const ExperimentUID& id,
                         ZCalcParserLib::ICalculationTransactionInfo* transaction, int& outIndex);
    AssignmentCheck PrepareForExpressionAssignment(int index, ASTNode* root, bool replace, bool recycling,
                                                   int& otherIndex);
    bool RemoveEmptyExpression(int index);
    bool TrimEmptyExpressions(bool all, bool trailing, bool keepLast);
    void ClearExpressions(bool removeDataSources);

    // Lookups.
    int GetBadAssignmentExpressionIndex(symbol* sym, bool evenIfDefined);
    int GetOriginExpressionIndex(int origin);

    // Modified slots.
    void AddToDirtyList(int index, bool notify);
    void AddIndicesToDirtyList(int from);
    void AddIndicesToDirtyList(int from, int to);
    bool NotifyDirtyListeners();
    // Part of the scope's dirty-list operations; nothing calls it today.
    void ClearModifiedExpressionIndices() { mModifiedIndices.clear(); }

    // Suspension of dependent evaluation.
    bool BeginSuspendingDependentExpressionEvaluation(const ExperimentUID& dataSourceID);
    bool EndSuspendingDependentExpressionEvaluation(const ExperimentUID& dataSourceID);
    // Suspension is on exactly while the map exists; there is no separate flag to keep in step
    // with it.
    bool IsSuspendingDependentExpressionEvaluation() const { return mSuspensionMap != nullptr; }
    bool IsSuspendingDependentExpressionEvaluation(const ExperimentUID& dataSourceID, bool flag);

    // Symbol changes.
    void SymbolModified(symbol* sym, SymbolModificationReason reason,
                        ZCalcParserLib::ICalculationTransactionInfo* transaction);
    void ReevaluateSymbol(symbol* dependent, symbol* modified, SymbolModificationReason reason,
                          ZCalcParserLib::ICalculationTransactionInfo* transaction);
    void ReevaluateExpression(int index, ZCalcParserLib::ICalculationTransactionInfo* transaction);
    // Static and without access to a scope, so the answer rests on the two arguments alone.
    static bool ResultInfoMatches(const ExpressionResultInfo& a, const ExpressionResultInfo& b);
    void TestValidityRestoration(symbol* sym, int index, SymbolModificationReason reason,
                                 ZCalcParserLib::ICalculationTransactionInfo* transaction);
    void RedefineExpressionSymbol(int index, symbol* sym, ZCalcParserLib::ICalculationTransactionInfo* transaction,
                                  bool keep);
    // RetireSymbol and HandleExpressionChanged set the symbol's type before they call this, so the
    // invalidation sees the new state. The transaction may be null, as RetireSymbol passes it.
    int SymbolInvalidated(symbol* sym, ZCalcParserLib::ICalculationTransactionInfo* transaction);
    void InvalidateDataSymbol(symbol* source, bool keepDependency);
    int InvalidateExpression(symbol* dependent, symbol* source, bool keepDependency, bool);
    void EradicateDataSymbol(symbol* source);
    // Takes the dependencies an expression had before it was replaced; they must be collected
    // while the old expression is still in its slot.
    void RemoveOrphanedSymbols(const ZCalcSymbolArray& symbols, ZCalcParserLib::ICalculationTransactionInfo* transaction);
    void HandleOldSymbol(symbol* sym, ZCalcParserLib::ICalculationTransactionInfo* transaction);
    bool CloneFrom(ZCalcScopeContainer* source);
    bool ApplyChangesTo(ZCalcScopeContainer* target, const QList<ExperimentUID>& ids, QMap<int, ExperimentUID>& newIDs);
    QMap<int, symbol*> FindOriginSymbols(ZCalcScopeContainer* sandbox, ZCalcScopeContainer* target,
                                         QMap<int, bool>& kept);
    // Scopes do not shadow each other's symbols: both do nothing and nothing calls them.
    bool RestoreHigherScopedSymbol(symbol*) { return false; }
    bool ReplaceHigherScopedSymbol(symbol*) { return false; }

    // Defining and redefining.
    void DefineNewExpression(int index, ZCalcExpression* expression, const ExperimentUID& id,
                             ZCalcParserLib::ICalculationTransactionInfo* transaction);
    // Use this when the assigned name may change. It compares the old symbol with the new one, can
    // redirect references and retires the old name.
    void RedefineNewExpression(int index, ZCalcExpression* expression, const ExperimentUID& id,
                               ZCalcParserLib::ICalculationTransactionInfo* transaction);
    // Does not compare the old and new assigned symbols, so a change of name would leave the old
    // symbol looking defined; such a change belongs in RedefineNewExpression.
    void RedefineExpression(int index, ZCalcExpression* expression, const ExperimentUID& id,
                            ZCalcParserLib::ICalculationTransactionInfo* transaction);
    // Moves a definition between two existing slots. If either slot is absent it returns at once
    // and has not taken the expression, which is still the caller's.
    void RedefineExpressionAtIndex(int from, int to, ZCalcExpression* expression, const ExperimentUID& id,
                                   ZCalcParserLib::ICalculationTransactionInfo* transaction);
    // There is no old expression to compare with, so the former result is taken to be a single
    // value and the old data-source id comes from the symbol table.
    void DefineNewExpressionForDeletedSymbol(int index, ZCalcExpression* expression, const ExperimentUID& id,
                                             ZCalcParserLib::ICalculationTransactionInfo* transaction);
    // Returns the slot's assigned symbol, or null if there is no slot or no symbol. The callers
    // use modified to decide whether SymbolModified still has to run.
    symbol* HandleExpressionChanged(int index, SymbolModificationReason reason, bool bind,
                                    ZCalcParserLib::ICalculationTransactionInfo* transaction, bool& modified);

    // Renames.
    bool HasSymbolDependency(int index, symbol* sym, symlist** node);
    bool RecReplaceSymbol(ASTNode* node, symbol* oldSymbol, symbol* newSymbol);
    static bool ReplaceSymbolDependency(symlist* list, symbol* oldSymbol, symbol* newSymbol);
    // RedefineNewExpression reads a result above zero as a sign that dependent expressions were
    // changed, and tells the transaction so.
    int ReplaceSymbol(symbol* oldSymbol, symbol* newSymbol, bool useMemento, bool skipAssignmentTarget);
    bool SwitchDataSymbol(symbol* oldSymbol, symbol* newSymbol);
    bool ReparseExpressionDueToNameChange(int index, symbol*, symbol*, const QString& text, const ExperimentUID& id);
    bool RevisitExpressionDueToNameChange(int index, symbol*, symbol*);
    bool RecomputeRecentMementoExpressions(symbol*, symbol*);
    void OnDataSetNameChanged(const ExperimentUID& dataSourceID, const ExperimentUID& dataSetID);
    void HandleChangedDataSetDependencies(const QList<ZExpressionDataDependencyInfo>& oldDependencies,
                                          const QList<ZExpressionDataDependencyInfo>& newDependencies);
    bool PushScopedSymbolMemento(symbol* taking, symbol* displaced);
    bool PopScopedSymbolMemento(symbol*, symbol*);
    bool MatchesScopedSymbolMemento(symbol* sym, const QString& newName);
    // Read by the tests; the core never asks.
    int NumScopedSymbolMementos() const { return mMementos.size(); }

    // Result-type morphing.
    static bool ExpressionTypeHasChanged(ZCalcParserLib::ResultType oldType, ZCalcParserLib::ResultType newType,
                                         bool& indeterminate);
    // Besides the verdict it fills in oldType and newType, which the callers hand on to
    // HandleSourceTypeChanged. A null id means that no data source was given for the new
    // expression.
    bool ExpressionTypeHasChanged(ZCalcExpression* oldExpression, ZCalcExpression* newExpression,
                                  const ExperimentUID& id, ZCalcParserLib::ResultType& oldType,
                                  ZCalcParserLib::ResultType& newType, bool& indeterminate);
    bool ExpressionTypeHasChanged(ZCalcExpression* expression, ZCalcParserLib::ResultType newType,
                                  ZCalcParserLib::ICalculationTransactionInfo* transaction, bool& indeterminate,
                                  bool& keep);
    bool AddMorphedDataSourceIDTriplet(const ExperimentUID& single, const ExperimentUID& multi,
                                       const ExperimentUID& range);
    void AddMorphedDataSourceIDTriplet(ZCalcParserLib::ResultType oldType, const ExperimentUID& oldID,
                                       ZCalcExpression* expression);
    static bool UpdateMorphedIDTripletMember(ExperimentUID& member, const ExperimentUID& id);
    bool QueryMorphedSVSourceID(const ExperimentUID& single, ExperimentUID& multi, ExperimentUID& range);
    bool QueryMorphedMVSourceID(const ExperimentUID& multi, ExperimentUID& single, ExperimentUID& range);
    bool QueryMorphedMRSourceID(const ExperimentUID& range, ExperimentUID& single, ExperimentUID& multi);
    // Both ids are non-const references, so a caller whose old id must stay intact has to pass a
    // copy, as AdoptMorphedOrCreate does.
    bool QueryMorphedSourceID(ZCalcParserLib::ResultType oldType, ZCalcParserLib::ResultType newType,
                              ExperimentUID& oldID, ExperimentUID& newID);
    // The callers store the result in their created flag, which then decides whether
    // CommitCalcDataSource runs, so the return value must say whether a commit is due.
    bool HandleSourceTypeChanged(int index, ZCalcExpression* expression, ZCalcParserLib::ResultType oldType,
                                 const ExperimentUID& oldID, bool created, bool notify,
                                 ZCalcParserLib::ICalculationTransactionInfo* transaction);
    // Read by the tests; the core never asks.
    const QList<ZCalcMorphedIDTriplet>& GetMorphedIDTriplets() const { return mMorphedIDTriplets; }

    // Persistence.
    void Save(QDomElement& element);
    void Open(QDomElement& element);
    void HandleLoadedExpressions();
    ZCalcSaveOpenHelper* GetSaveOpenHelper() const { return mSaveOpenHelper; }

private:
    void InsertSlot(int index, ZCalcScopedExpression* slot);
    // The slot must exist; the index goes to the list without a check.
    void Store(int index, ZCalcExpression* expression, bool reversal);
    void RetireSymbol(symbol* sym);
    void CarryFlag(ZCalcExpression* from, ZCalcExpression* to);
    bool AdoptRememberedOrCreate(ZCalcExpression* expression, const ExperimentUID& remembered, bool& created);
    void RetargetSlotDependency(int index, symlist* node, symbol* oldSymbol, symbol* newSymbol);
    bool AdoptGivenDataSource(ZCalcScopedExpression* slot, ZCalcExpression* old, ZCalcExpression* expression,
                              const ExperimentUID& id, const ExperimentUID& oldID, ZCalcParserLib::ResultType& oldType,
                              ZCalcParserLib::ResultType& newType);
    bool AdoptMorphedOrCreate(ZCalcExpression* expression, ZCalcParserLib::ResultType oldType,
                              ZCalcParserLib::ResultType newType, const ExperimentUID& oldID, bool& created);
    void ReevaluateSlot(int index, symbol* sym);
    static QList<ZExpressionDataDependencyInfo> DataSetDependenciesOf(const ZCalcExpression* expression);

    ZCalcParserLib::ScopeType mScopeType;
    ZCalcParser* mOwner = nullptr;
    ZCalcSymbolContainer* mSymbols;
    // The position in this list is the slot index. Inserting at 2 turns the old slot 2 into 3, so
    // an index held across an insertion or removal may name a different slot afterwards.
    QList<ZCalcScopedExpression*> mExpressions;
    // Holds slot indices, not pointers, so an entry means something only in relation to the
    // current order of mExpressions.
    QList<int> mModifiedIndices;
    ZCalcSaveOpenHelper* mSaveOpenHelper = nullptr;
    // Lets a calculation that returns to an earlier result class find the data source it had there
    // instead of getting a new one.
    QList<ZCalcMorphedIDTriplet> mMorphedIDTriplets;
    symbol* mSuspendedSymbol = nullptr;
    // Null means that evaluation of dependents is not suspended.
    ZCalcSymbolDependencyMap* mSuspensionMap = nullptr;
    QList<ZCalcScopedSymbolMemento*> mMementos;
    // When false, the definition methods skip the step that creates or adopts a data source,
    // whatever the expression asks for. RedefineExpression then compares the result types itself,
    // so that a changed class is still reported to dependents.
    bool mCreatesDataSources;
};

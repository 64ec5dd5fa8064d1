// Defining and redefining the calculations of a scope's slots.
#include "Model/ZCalcScopeContainer.h"

#include "Model/ZCalcExpression.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZCalcScopedExpression.h"
#include "Language/ZCalcParser.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Symbols/ZCalcSymbolArray.h"
#include "Trees/ZCalcNodeHelper.h"

using namespace ZCalcParserLib;

namespace {
// Without a transaction the old source is kept, so neither the bad-assignment branch nor the
// recoverable removal is taken on such calls.
PreferredSourceBehavior BehaviorOf(ICalculationTransactionInfo* t) { return t ? t->GetBehavior() : KeepSource; }
// A missing transaction counts as an ordinary change, not as a reversal.
bool IsReversal(ICalculationTransactionInfo* t) { return t && t->IsAReversalTransaction(); }
} // namespace

// The dependencies are worked out before the slot receives the expression, so whatever reads them
// through the slot from then on finds them complete.
void ZCalcScopeContainer::Store(int index, ZCalcExpression* expression, bool reversal)
{
    expression->DetermineDependencies();
    mExpressions.at(index)->SetExpression(expression, reversal);
}

// Takes a name out of use but leaves the symbol object in existence, since other expressions may
// still point to it. Null is accepted.
void ZCalcScopeContainer::RetireSymbol(symbol* sym)
{
    if (!sym)
        return;
    // The type has to change first, because the invalidation that follows should find the symbol
    // undefined.
    sym->type = SymbolUndefined;
    SymbolInvalidated(sym, nullptr);
    // The dependency list goes after the invalidation, which may still need it, and the pointer is
    // cleared so that nobody follows or frees the destroyed list again.
    ZCalcNodeHelper::DestroySymbolList(sym->dependencies);
    sym->dependencies = nullptr;
}

// Copies this one flag bit from the old expression to its replacement and no other flag. If either
// expression is null or the old one lacks the bit, the replacement is left as it is.
void ZCalcScopeContainer::CarryFlag(ZCalcExpression* from, ZCalcExpression* to)
{
    if (from && to && (from->GetResultInfo().flags & 0x1000000))
        to->SetExpressionFlags(0x1000000, 0);
}

// A remembered id is adopted only while its data source exists or can be recovered;
// otherwise the calculation gets a new data source instead of a dead id.
bool ZCalcScopeContainer::AdoptRememberedOrCreate(ZCalcExpression* expression, const ExperimentUID& remembered,
                                                  bool& created)
{
    // Recovery is tried only if the lookup finds nothing, so an existing source is adopted without
    // being recovered first.
    if (ZCalcExpressionHelper::GetCalculationDataSource(remembered)
        || ZCalcExpressionHelper::RecoverCalculationDataSource(remembered)) {
        expression->AdoptCalcDataSource(remembered, true);
        return true;
    }
    // The return value says whether the remembered id was adopted, and created says whether a new
    // source came about. The flag is written on this path alone; after an adoption it keeps the
    // caller's value.
    created = expression->CreateCalcDataSource(false);
    return false;
}

// The calculation takes the data source it is given; true when that changes its result class.
bool ZCalcScopeContainer::AdoptGivenDataSource(ZCalcScopedExpression* slot, ZCalcExpression* old,
                                               ZCalcExpression* expression, const ExperimentUID& id,
                                               const ExperimentUID& oldID, ResultType& oldType, ResultType& newType)
{
    bool indeterminate = false;
    // Evaluation under the old id is stopped first, before the expression behind it can be
    // deleted.
    ZCalcExpressionHelper::AbortExpressionEvaluation(oldID);
    // The comparison reads the old expression, so it must come before the slot deletes it.
    const bool morph = ExpressionTypeHasChanged(old, expression, id, oldType, newType, indeterminate);
    // RedefineExpressionAtIndex passes a null slot, because it still needs the old expression's
    // configuration and empties that slot itself later.
    if (slot)
        slot->DeleteExpression(true);
    expression->AdoptCalcDataSource(id, false);
    return morph;
}

// A calculation whose result class changed takes back the data source it had in that class
// before, when one is remembered and still there; true when it did.
bool ZCalcScopeContainer::AdoptMorphedOrCreate(ZCalcExpression* expression, ResultType oldType, ResultType newType,
                                               const ExperimentUID& oldID, bool& created)
{
    // The query takes its old id by non-const reference, so it works on a copy and the caller's id
    // stays intact for the later cleanup.
    ExperimentUID from = oldID;
    ExperimentUID earlier;
    // Say a calculation turns from single value to another class. If its triplet remembers an id
    // for that class and the source can be found or recovered, it is adopted and the result is
    // true. If the source is gone, this call has already created a new one and the result is
    // false.
    if (QueryMorphedSourceID(oldType, newType, from, earlier) && AdoptRememberedOrCreate(expression, earlier, created))
        return true;
    // Reached when no id was remembered or the remembered one was unusable. The two tests prevent
    // a second source when the call above has already made one.
    if (!created && expression->GetCalcDataSourceID().isNull())
        created = expression->CreateCalcDataSource(false);
    return false;
}

// Brings the assigned symbol into line with what the slot now holds, so Store must have run
// before. It handles invalid results itself and leaves the report of the change to the caller.
symbol* ZCalcScopeContainer::HandleExpressionChanged(int index, SymbolModificationReason, bool bind,
                                                     ICalculationTransactionInfo* transaction, bool& modified)
{
    ZCalcScopedExpression* slot = GetScopedExpression(index);
    // Set on every path, even when there is no slot; a caller that has already reported the change
    // has to clear it afterwards.
    modified = true;
    if (!slot)
        return nullptr;
    symbol* sym = slot->GetAssignedSymbol(true);
    // A slot without a parse tree, such as an emptied one, has nothing to bind or validate, so the
    // symbol goes back unchanged.
    if (!slot->GetRootNode())
        return sym;
    // Callers pass false after a change of result class, as HandleSourceTypeChanged has then
    // already dealt with the expression.
    if (bind)
        slot->GetExpression()->SetCalculationMeasurementExpression(slot);
    const ExpressionValidity validity = slot->GetExpressionValidity();
    if (!IsValidExpression(validity) && sym) {
        // An empty definition makes the name undefined again, whereas another invalid expression
        // leaves it defined but without a result. The type is set before the invalidation so that
        // dependents see it.
        sym->type = validity == ValidityEmptyDefinition ? SymbolUndefined : SymbolNoResult;
        SymbolInvalidated(sym, transaction);
    }
    return sym;
}

void ZCalcScopeContainer::DefineNewExpression(int index, ZCalcExpression* expression, const ExperimentUID& id,
                                              ICalculationTransactionInfo* transaction)
{
    const bool createDS = mCreatesDataSources && expression->ShouldCreateDataSource();
    bool created = false;
    if (createDS) {
        if (id.isNull()) {
            created = expression->CreateCalcDataSource(false);
        } else {
            // A given id means the data source exists already, so it is adopted and created stays
            // false; the commit further down is then skipped.
            expression->AdoptCalcDataSource(id, false);
            // The link between the assigned symbol and the adopted source needs a manager, so it
            // is left out when the scope has no owner or the owner has no manager.
            if (ZCalcDataSourceManager* sources = mOwner ? mOwner->GetDataSourceManager() : nullptr)
                sources->AssociateScopedSymbolWithDataSymbol(expression->GetAssignmentSymbol());
        }
    }
    Store(index, expression, false);
    bool modified = false;
    symbol* sym = HandleExpressionChanged(index, ReasonDefined, true, transaction, modified);
    HandleChangedDataSetDependencies({}, DataSetDependenciesOf(expression));
    // A source created here is committed once the expression is stored and its symbol updated, not
    // before.
    if (created)
        expression->CommitCalcDataSource();
    if (sym) {
        // The id is written before SymbolModified, so dependents that look at the symbol find the
        // source that now belongs to it.
        sym->dataSourceId = mExpressions.at(index)->GetDataSourceID();
        if (modified)
            SymbolModified(sym, ReasonDefined, transaction);
    }
}

void ZCalcScopeContainer::RedefineNewExpression(int index, ZCalcExpression* expression, const ExperimentUID& id,
                                                ICalculationTransactionInfo* transaction)
{
    const bool createDS = mCreatesDataSources && expression->ShouldCreateDataSource();
    // From here to the data-set list the old state is collected. It has to happen now, because the
    // branches below delete the old expression and its dependencies could no longer be read.
    ZCalcScopedExpression* slot = mExpressions.at(index);
    ZCalcExpression* old = slot->GetExpression();
    const ExperimentUID oldID = slot->GetDataSourceID();
    symbol* oldSymbol = slot->GetAssignedSymbol(true);
    ZCalcSymbolArray oldDependencies;
    slot->GetExpressionDependencies(oldDependencies);
    const QList<ZExpressionDataDependencyInfo> oldDataSets = DataSetDependenciesOf(old);
    bool created = false;
    bool morph = false;
    bool keptName = false;
    // Stays true except where the expression becomes a bad assignment that merely keeps the old
    // source; the symbol's type is then corrected after the store.
    bool idAdopted = true;
    ResultType oldType = ResultNone;
    ResultType newType = ResultNone;
    bool indeterminate = false;
    if (createDS) {
        if (!id.isNull()) {
            morph = AdoptGivenDataSource(slot, old, expression, id, oldID, oldType, newType);
        } else if (oldID.isNull()) {
            created = expression->CreateCalcDataSource(false);
        } else {
            // With no id given but an old source present, the result class decides: same class
            // keeps the old id, a different class gets a new source or, if the transaction wants
            // it, a bad assignment.
            ZCalcExpressionHelper::AbortExpressionEvaluation(oldID);
            const bool changed =
                ExpressionTypeHasChanged(old, expression, ExperimentUID(), oldType, newType, indeterminate);
            slot->DeleteExpression(true);
            if (!changed) {
                // Keeping the id means that whatever refers to this data source still finds it
                // after the redefinition, even under a new name.
                expression->AdoptCalcDataSource(oldID, false);
                keptName = true;
            } else if (BehaviorOf(transaction) == KeepSourceAsBadAssignment) {
                // The redefinition stands as a failed assignment that keeps the old data source.
                expression->ConvertToBadAssignmentExpression(true);
                idAdopted = false;
                expression->AdoptCalcDataSource(oldID, false);
                keptName = true;
            } else {
                created = expression->CreateCalcDataSource(false);
                morph = true;
            }
        }
    }
    Store(index, expression, IsReversal(transaction));
    // The new source type is sorted out only after the store, since this works on the slot's new
    // content. The returned flag replaces created and so governs the commit.
    if (morph)
        created = HandleSourceTypeChanged(index, expression, oldType, oldID, created, true, transaction);
    bool modified = false;
    symbol* sym = HandleExpressionChanged(index, ReasonDefined, !morph, transaction, modified);
    // A bad assignment does not define the symbol itself, so the symbol takes its type from the
    // one it is linked to.
    if (sym && !idAdopted && sym->link)
        sym->type = sym->link->type;
    HandleChangedDataSetDependencies(oldDataSets, DataSetDependenciesOf(expression));
    // Suppose a slot defining rate is redefined to define speed with the same result class. The
    // old id is adopted, so keptName is true; references move to speed if the transaction asks for
    // it, speed is reported as redefined, and rate is retired.
    if (oldSymbol && oldSymbol != sym) {
        // References are redirected while the old symbol still has its dependencies; retiring it
        // first would destroy that list.
        if (transaction && transaction->GetNameChangeBehavior() == NameChangeUpdateReferences && sym
            && ReplaceSymbol(oldSymbol, sym, false, true) > 0)
            transaction->SetDependentExpressionChanged(true);
        if (keptName && sym) {
            // The data source keeps its identity under the new name.
            expression->NotifyDataSourceNameChanged();
            SymbolModified(sym, ReasonRedefined, transaction);
            // The change has just been reported, so the general report near the end must not
            // repeat it.
            modified = false;
        }
        // No slot defines the old name any more; it must not keep looking defined.
        RetireSymbol(oldSymbol);
    }
    // This runs with the new expression in place, so a symbol that both expressions use is judged
    // by its present use.
    RemoveOrphanedSymbols(oldDependencies, transaction);
    if (created)
        expression->CommitCalcDataSource();
    // An expression without a data source leaves the symbol's earlier id alone instead of
    // overwriting it with null.
    if (sym)
        sym->dataSourceId = expression->GetCalcDataSourceID().isNull() ? sym->dataSourceId
                                                                       : expression->GetCalcDataSourceID();
    if (modified && sym)
        SymbolModified(sym, morph ? ReasonResultTypeChanged : ReasonDefined, transaction);
    // The old source goes last, after dependents have been told of the new one; the transaction's
    // behavior settles how it is removed.
    if (morph)
        expression->DeleteMorphedDataSource(oldID, BehaviorOf(transaction));
}

void ZCalcScopeContainer::RedefineExpression(int index, ZCalcExpression* expression, const ExperimentUID& id,
                                             ICalculationTransactionInfo* transaction)
{
    const bool createDS = mCreatesDataSources && expression->ShouldCreateDataSource();
    ZCalcScopedExpression* slot = mExpressions.at(index);
    ZCalcExpression* old = slot->GetExpression();
    const ExperimentUID oldID = slot->GetDataSourceID();
    ZCalcSymbolArray oldDependencies;
    slot->GetExpressionDependencies(oldDependencies);
    const QList<ZExpressionDataDependencyInfo> oldDataSets = DataSetDependenciesOf(old);
    // Must precede the branches below, which delete the old expression that the flag is read from.
    CarryFlag(old, expression);
    bool created = false;
    bool morph = false;
    ResultType oldType = ResultNone;
    ResultType newType = ResultNone;
    bool indeterminate = false;
    bool idAdopted = true;
    SymbolModificationReason reason = ReasonRedefined;
    // A scope without data sources never enters the branch below that compares result classes, so
    // the comparison is made here. Only the reason is affected; the two types are not needed
    // further.
    if (!mCreatesDataSources) {
        ResultType a = ResultNone;
        ResultType b = ResultNone;
        if (ExpressionTypeHasChanged(old, expression, ExperimentUID(), a, b, indeterminate))
            reason = ReasonResultTypeChanged;
    }
    if (createDS) {
        if (!id.isNull()) {
            morph = AdoptGivenDataSource(slot, old, expression, id, oldID, oldType, newType);
        } else if (oldID.isNull()) {
            created = expression->CreateCalcDataSource(false);
        } else {
            ZCalcExpressionHelper::AbortExpressionEvaluation(oldID);
            const bool changed =
                ExpressionTypeHasChanged(old, expression, ExperimentUID(), oldType, newType, indeterminate);
            slot->DeleteExpression(true);
            if (!changed) {
                expression->AdoptCalcDataSource(oldID, false);
            } else if (BehaviorOf(transaction) == KeepSourceAsBadAssignment) {
                // The expression is turned into a bad assignment and keeps the old source. Since
                // morph stays false, no source is converted or deleted, and the change is reported
                // as a plain redefinition.
                expression->ConvertToBadAssignmentExpression(true);
                idAdopted = false;
                expression->AdoptCalcDataSource(oldID, false);
            } else {
                // Unlike RedefineNewExpression, this first looks for a source the calculation had
                // in its new class. The transaction is told when such an id is reused.
                if (AdoptMorphedOrCreate(expression, oldType, newType, oldID, created) && transaction)
                    transaction->SetUsesPreviouslyMorphedID(true);
                morph = true;
            }
        }
    }
    Store(index, expression, IsReversal(transaction));
    if (morph) {
        created = HandleSourceTypeChanged(index, expression, oldType, oldID, created, true, transaction);
        // Dependents must learn that the kind of result differs, not just its content, so this
        // reason replaces the plain redefinition.
        reason = ReasonResultTypeChanged;
    }
    bool modified = false;
    symbol* sym = HandleExpressionChanged(index, reason, !morph, transaction, modified);
    if (sym && !idAdopted && sym->link)
        sym->type = sym->link->type;
    HandleChangedDataSetDependencies(oldDataSets, DataSetDependenciesOf(expression));
    RemoveOrphanedSymbols(oldDependencies, transaction);
    if (created)
        expression->CommitCalcDataSource();
    // A null id is not copied, so the symbol keeps the one it had.
    if (sym && !expression->GetCalcDataSourceID().isNull())
        sym->dataSourceId = expression->GetCalcDataSourceID();
    if (modified && sym)
        SymbolModified(sym, reason, transaction);
    if (morph)
        expression->DeleteMorphedDataSource(oldID, BehaviorOf(transaction));
}

void ZCalcScopeContainer::RedefineExpressionAtIndex(int from, int to, ZCalcExpression* expression,
                                                    const ExperimentUID& id, ICalculationTransactionInfo* transaction)
{
    ZCalcScopedExpression* fromSlot = GetScopedExpression(from);
    ZCalcScopedExpression* toSlot = GetScopedExpression(to);
    // Nothing has been changed at this point, so a missing slot leaves the scope as it was.
    if (!fromSlot || !toSlot)
        return;
    const bool createDS = mCreatesDataSources && expression->ShouldCreateDataSource();
    ZCalcExpression* old = fromSlot->GetExpression();
    const ExperimentUID oldID = fromSlot->GetDataSourceID();
    // Read before the store, because afterwards the target slot answers with the moved
    // definition's symbol.
    symbol* displaced = toSlot->GetAssignedSymbol(true);
    ZCalcSymbolArray fromDependencies;
    ZCalcSymbolArray toDependencies;
    fromSlot->GetExpressionDependencies(fromDependencies);
    toSlot->GetExpressionDependencies(toDependencies);
    const QList<ZExpressionDataDependencyInfo> oldDataSets =
        DataSetDependenciesOf(old) + DataSetDependenciesOf(toSlot->GetExpression());
    CarryFlag(old, expression);
    bool created = false;
    bool morph = false;
    ResultType oldType = ResultNone;
    ResultType newType = ResultNone;
    bool indeterminate = false;
    if (createDS) {
        if (!id.isNull()) {
            // The null slot keeps the old expression alive until its configuration has been copied
            // below.
            morph = AdoptGivenDataSource(nullptr, old, expression, id, oldID, oldType, newType);
        } else if (oldID.isNull()) {
            created = expression->CreateCalcDataSource(false);
        } else {
            ZCalcExpressionHelper::AbortExpressionEvaluation(oldID);
            if (!ExpressionTypeHasChanged(old, expression, ExperimentUID(), oldType, newType, indeterminate)) {
                expression->AdoptCalcDataSource(oldID, false);
            } else {
                AdoptMorphedOrCreate(expression, oldType, newType, oldID, created);
                morph = true;
            }
        }
    }
    // The slot that held the definition stays in place, empty.
    const ExpressionConfigurationInfo config = old ? old->GetConfiguration() : ExpressionConfigurationInfo();
    // The configuration was copied above because the old expression is gone after this line.
    fromSlot->DeleteExpression(true);
    // The placeholder has no parse tree but carries over the old configuration. Without an
    // expression here the list would hold a slot with no content object.
    fromSlot->SetExpression(new ZCalcExpression(config, nullptr, ValiditySyntaxError), IsReversal(transaction));
    // Applies to the calculation being overwritten in the target slot, and must happen before the
    // store replaces it.
    if (BehaviorOf(transaction) == RemoveSourceRecoverably && toSlot->GetExpression())
        toSlot->GetExpression()->RemoveDataSource(true);
    Store(to, expression, IsReversal(transaction));
    if (morph)
        created = HandleSourceTypeChanged(to, expression, oldType, oldID, created, true, transaction);
    bool modified = false;
    symbol* sym = HandleExpressionChanged(to, ReasonRedefined, !morph, transaction, modified);
    HandleChangedDataSetDependencies(oldDataSets, DataSetDependenciesOf(expression));
    // Moving a definition of rate onto a slot that defined speed brings back rate as the symbol,
    // so speed is retired. If both slots assign the same symbol it must survive, hence the
    // comparison.
    if (displaced && displaced != sym)
        RetireSymbol(displaced);
    // Two expressions have left their slots, so the symbols used by both have to be examined.
    RemoveOrphanedSymbols(fromDependencies, transaction);
    RemoveOrphanedSymbols(toDependencies, transaction);
    if (created)
        expression->CommitCalcDataSource();
    if (sym && !expression->GetCalcDataSourceID().isNull())
        sym->dataSourceId = expression->GetCalcDataSourceID();
    if (modified && sym)
        SymbolModified(sym, morph ? ReasonResultTypeChanged : ReasonRedefined, transaction);
    if (morph)
        expression->DeleteMorphedDataSource(oldID, BehaviorOf(transaction));
}

void ZCalcScopeContainer::DefineNewExpressionForDeletedSymbol(int index, ZCalcExpression* expression,
                                                              const ExperimentUID& id,
                                                              ICalculationTransactionInfo* transaction)
{
    const bool createDS = mCreatesDataSources && expression->ShouldCreateDataSource();
    ExperimentUID previousID;
    bool morph = false;
    if (symbol* assigned = expression->GetAssignmentSymbol()) {
        const ResultType type = expression->GetExpressionType(true);
        // The id is picked up before anything is stored, because the symbol's id is overwritten
        // further down. An unknown name leaves it null.
        if (symbol* known = LookupSymbol(assigned->name))
            previousID = known->dataSourceId;
        // With the old expression gone, a single value is assumed as the former class, so an
        // assignment of any other type counts as a change. Without an assigned symbol, morph stays
        // false.
        morph = type != ResultSingleValue;
    }
    bool created = false;
    if (createDS) {
        if (id.isNull())
            created = expression->CreateCalcDataSource(false);
        else
            expression->AdoptCalcDataSource(id, false);
    }
    Store(index, expression, false);
    // The assumed former class and the id from the symbol table stand in for the old type and id
    // that the other methods read from the slot.
    if (morph)
        created = HandleSourceTypeChanged(index, expression, ResultSingleValue, previousID, created, true, transaction);
    bool modified = false;
    symbol* sym = HandleExpressionChanged(index, ReasonDefined, !morph, transaction, modified);
    HandleChangedDataSetDependencies({}, DataSetDependenciesOf(expression));
    if (created)
        expression->CommitCalcDataSource();
    if (sym) {
        sym->dataSourceId = mExpressions.at(index)->GetDataSourceID();
        if (modified)
            SymbolModified(sym, morph ? ReasonResultTypeChanged : ReasonDefined, transaction);
        // Uses the id saved at the start, as the symbol now carries the new one, and waits until
        // dependents have been told of the change.
        if (morph)
            expression->DeleteMorphedDataSource(previousID, BehaviorOf(transaction));
    }
}

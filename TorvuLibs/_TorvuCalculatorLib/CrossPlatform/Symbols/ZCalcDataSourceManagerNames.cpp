// Renames, value, unit and number-format changes of data sources, passed on to the scopes.
#include "Symbols/ZCalcDataSourceManager.h"

#include "Language/ZCalcParser.h"
#include "Model/ZCalcScopeContainer.h"
#include "Model/ZCalcScopedExpression.h"
#include "Sources/IDataSource.h"
#include "Sources/ISingleValueDataSource.h"
#include "Trees/ZCalcNodeHelper.h"

#include <QDebug>

using namespace ZCalcParserLib;

namespace {

// The fields a symbol takes over from the one it stands in for.
void CopySymbolInfo(symbol* to, const symbol* from)
{
    // The fields left out, such as the name and the dependency list, stay those of the receiving
    // symbol.
    to->type = from->type;
    to->scope = from->scope;
    to->value = from->value;
    to->isDataSource = from->isDataSource;
    // Only the pointer is copied, so both symbols share one tree afterwards. GetDataSourceSymbol
    // and HandleNameChanged each clear one side of such a pair.
    to->definition = from->definition;
    to->dataSourceId = from->dataSourceId;
    to->link = from->link;
}

bool HoldsDependencyList(const symbol* s)
{
    return s->type != SymbolFunction && s->type != SymbolUserFunction;
}

// The scope's symbol of that name, made when missing; created tells which.
symbol* GetContainedSymbol(ZCalcScopeContainer* container, const QByteArray& name, bool& created)
{
    created = false;
    if (symbol* s = container->LookupSymbol(name.constData()))
        return s;
    symbol* s = container->AddNewSymbol(name.constData());
    if (s) {
        s->delimiterUse = NameRequiresDelimiter(name.constData());
        created = true;
    }
    return s;
}

} // namespace

void ZCalcDataSourceManager::OnDataNameChanged(ZData::IDataSource& source, ZData::ZNameChangedEventArgs& args)
{
    // Symbols are keyed by the long name, so a change of another kind of name leaves the table as
    // it is.
    if (args.mWhich != ZData::ZNameChangedEventArgs::Long)
        return;
    HandleNameChanged(source, args.mOldName);
}

// No old name comes with this event; the empty string makes HandleNameChanged find the symbol by
// ID alone.
void ZCalcDataSourceManager::OnQualifierNameChanged(ZData::IDataSource& source) { HandleNameChanged(source, QString()); }

// Finds the record by source ID first, then by bracketed name, entering a new one if the name is
// free. A newly entered symbol has no source ID yet; HandleNameChanged fills it in through
// ReplaceRepositorySymbol.
symbol* ZCalcDataSourceManager::GetDataSourceSymbol(ZData::IDataSource& source)
{
    const ExperimentUID id = source.GetID();
    if (symbol* mapped = mMappedSymbols.value(id, nullptr))
        return mapped;
    const QByteArray name = BracketedName(source.GetQualifiedLongName());
    bool created = false;
    symbol* s = mSymbolContainer.Lookup(name.constData(), true, created);
    if (!s || created || s->dataSourceId == id)
        return s;
    // The name is another source's: this one gets a free copy of its record.
    symbol* copy = ZCalcSymbolContainer::CreateSymbol(name.constData());
    CopySymbolInfo(copy, s);
    // The named symbol keeps its tree and its link to a local symbol; sharing them would give two
    // records a claim on both.
    copy->definition = nullptr;
    copy->link = nullptr;
    copy->dataSourceId = id;
    return copy;
}

// Moves a renamed source from its old record to one under the new name. The old record is taken
// out first, its linked local symbol is renamed in the scopes if need be, and at the end the new
// record is linked to the local symbol and the old one retired.
void ZCalcDataSourceManager::HandleNameChanged(ZData::IDataSource& source, const QString& oldName)
{
    const ExperimentUID id = source.GetID();
    bool detached = false;
    symbol* old = oldName.isEmpty() ? RemoveDataSourceSymbol(id, detached)
                                    : RemoveDataSourceSymbol(id, oldName, detached);
    if (!old)
        return;
    const QString newName = source.GetQualifiedLongName();
    symbol* local = old->link;
    const int scope = GetScopeOfSymbol(local);
    ZCalcScopeContainer* container =
        mParser && scope >= 0 ? mParser->GetCalculationScopeContainer(ScopeType(scope)) : nullptr;
    // Has to follow the removal above: while the ID was still mapped, GetDataSourceSymbol would
    // hand back the old record.
    symbol* newSymbol = GetDataSourceSymbol(source);

    symbol* target = nullptr;
    bool created = false;
    bool undo = false;
    bool memento = false;
    if (container && local) {
        // On a match undo is set, and ReplaceScopedSymbol then pops the memento once the scopes
        // have been changed.
        if (container->MatchesScopedSymbolMemento(local, newName)) {
            target = GetContainedSymbol(container, newName.toUtf8(), created);
            undo = true;
        } else {
            target = GetContainedSymbol(container, newName.toUtf8(), created);
            if (target && !created && target->type == SymbolUndefined && target != local) {
                // The new name is already in the scope, but undefined. The memento is pushed
                // before its type and source ID are overwritten, and
                // RecomputeRecentMementoExpressions follows at the very end.
                memento = container->PushScopedSymbolMemento(local, target);
                target->type = local->type;
                target->dataSourceId = local->dataSourceId;
            }
        }
        // The local name did not change: nothing to rename in the scopes.
        if (target == local)
            target = nullptr;
    }

    if (!newSymbol) {
        // A detached record did not come out of the table, so it is retired; one that did is kept
        // among the deleted symbols.
        if (detached)
            RetireSymbol(old);
        else
            AddDeletedSymbol(old);
        return;
    }
    const bool dependsOn = target && ZCalcNodeHelper::SymbolDependsOnSymbol(target, local, true);
    ReplaceRepositorySymbol(old, newSymbol);
    if (dependsOn) {
        // The dependency is lifted while the scopes swap local for target and put back afterwards,
        // so the swap does not meet a target that depends on the symbol it replaces.
        ZCalcNodeHelper::RemoveSymbolDependency(target, local);
        ReplaceScopedSymbol(scope, local, target, true, undo);
        ZCalcNodeHelper::AddSymbolDependency(target, local);
    } else if (target) {
        // Only a target made just now takes over value and definition; one that existed keeps its
        // own and gets the source ID and the dependencies.
        ReplaceScopedSymbol(scope, local, target, created, undo);
        target->dataSourceId = local->dataSourceId;
        // Each symbol frees its own list, hence the clone. If both pointers were equal, destroying
        // the target's list would free the very list that is cloned next.
        if (HoldsDependencyList(target) && target->dependencies != local->dependencies) {
            ZCalcNodeHelper::DestroySymbolList(target->dependencies);
            target->dependencies = ZCalcNodeHelper::CloneSymbolList(local->dependencies);
        }
    }
    // The key is right only now, after ReplaceRepositorySymbol has copied the source ID into
    // newSymbol.
    mMappedSymbols.insert(newSymbol->dataSourceId, newSymbol);
    if (target) {
        // The old local symbol stands for nothing now; its tree moved over with the rename.
        if (local->definition == target->definition && HoldsDependencyList(local))
            local->definition = nullptr;
        if (local->link == old || local->link == newSymbol)
            local->link = nullptr;
        ZCalcSymbolContainer::LinkSymbols(HandOut(newSymbol), target);
    } else {
        ZCalcSymbolContainer::LinkSymbols(HandOut(newSymbol), local);
    }
    // RetireSymbol takes a linked symbol for reachable and keeps it. With the link cut first, only
    // an entry in mHandedOut still saves the old record from being destroyed.
    old->link = nullptr;
    RetireSymbol(old);
    if (memento && container)
        container->RecomputeRecentMementoExpressions(local, target);
}

void ZCalcDataSourceManager::ReplaceRepositorySymbol(symbol* oldSymbol, symbol* newSymbol)
{
    if (!oldSymbol || !newSymbol)
        return;
    CopySymbolInfo(newSymbol, oldSymbol);
    if (!mParser)
        return;
    HandOut(newSymbol);
    for (ScopeType scope : {ScopeSmoothing, ScopeCalculation, ScopeGlobal})
        if (ZCalcScopeContainer* container = mParser->GetCalculationScopeContainer(scope))
            container->ReplaceSymbol(oldSymbol, newSymbol, false, false);
}

// The scope decides how far the swap reaches: a global symbol is replaced in three containers, a
// calculation symbol in two, a smoothing symbol in one, and a negative scope reaches none.
void ZCalcDataSourceManager::ReplaceScopedSymbol(int scope, symbol* oldSymbol, symbol* newSymbol, bool copy,
                                                 bool useMemento)
{
    if (!oldSymbol || !newSymbol || !mParser)
        return;
    if (copy)
        CopySymbolInfo(newSymbol, oldSymbol);
    QList<ScopeType> scopes;
    switch (scope) {
    case ScopeGlobal: scopes = {ScopeGlobal, ScopeCalculation, ScopeSmoothing}; break;
    case ScopeCalculation: scopes = {ScopeCalculation, ScopeSmoothing}; break;
    case ScopeSmoothing: scopes = {ScopeSmoothing}; break;
    default: break;
    }
    for (ScopeType each : scopes)
        if (ZCalcScopeContainer* container = mParser->GetCalculationScopeContainer(each))
            container->ReplaceSymbol(oldSymbol, newSymbol, useMemento, false);
    // The memento is popped last, and only in the symbol's own scope, not in the other containers
    // visited above.
    if (useMemento && scope >= 0)
        if (ZCalcScopeContainer* own = mParser->GetCalculationScopeContainer(ScopeType(scope)))
            own->PopScopedSymbolMemento(oldSymbol, newSymbol);
}

void ZCalcDataSourceManager::OnBaseUnitChanged(ZData::IDataSource& source, ZData::ZUnitChangedEventArgs&)
{
    // Done before the early returns, so the unit is remembered even for a source with no symbol or
    // no local link.
    RememberBaseUnit(&source);
    symbol* s = mSymbolContainer.Lookup(BracketedName(source.GetQualifiedLongName()).constData());
    if (!s || !s->link || !mParser)
        return;
    ZCalcScopeContainer* container = mParser->GetCalculationScopeContainer(ScopeCalculation);
    if (!container)
        return;
    bool isDefinition = false;
    const int index = container->GetAssignmentExpressionIndex(s->link, true, isDefinition);
    if (index < 0)
        return;
    container->AddToDirtyList(index, false);
    container->NotifyDirtyListeners();
}

void ZCalcDataSourceManager::OnDefaultNumberFormatterChanged(ZData::IDataSource& source,
                                                             ZData::ZNumberFormatterChangedEventArgs&)
{
    symbol* s = mSymbolContainer.Lookup(BracketedName(source.GetQualifiedLongName()).constData());
    if (!s || !s->link || !mParser)
        return;
    const int scope = GetScopeOfSymbol(s->link);
    ZCalcScopeContainer* container = scope >= 0 ? mParser->GetCalculationScopeContainer(ScopeType(scope)) : nullptr;
    if (!container)
        return;
    const int index = container->GetDataSourceExpressionIndex(source.GetID());
    if (index < 0)
        return;
    // Cleared before the expression goes on the dirty list, so that whoever works off that list
    // does not find the old strings.
    if (ZCalcScopedExpression* slot = container->GetScopedExpression(index))
        slot->ClearStrings();
    container->AddToDirtyList(index, true);
}

void ZCalcDataSourceManager::OnDataValueChanged(ZData::ISingleValueDataSource& source,
                                                ZData::ZSingleValueChangedEventArgs& args)
{
    symbol* s = mSymbolContainer.Lookup(BracketedName(source.GetLongName()).constData());
    if (!s)
        return;
    // GetValue reads an imaginary value as NaN.
    s->value = args.mNewValue.GetValue();
    // The value is stored even without a parser; only telling the scopes needs one.
    if (!mParser)
        return;
    for (ScopeType scope : {ScopeSmoothing, ScopeCalculation, ScopeGlobal})
        if (ZCalcScopeContainer* container = mParser->GetCalculationScopeContainer(scope))
            container->SymbolModified(s, ZCalcScopeContainer::ReasonValueChanged, nullptr);
}

void ZCalcDataSourceManager::ReportSymbolLine(int number, const symbol* s, bool mark) const
{
    const QString line = QStringLiteral("%1: %2 ( stype = %3, ftype = %4, value = %5 ) ID = %6")
                             .arg(number)
                             .arg(QString::fromUtf8(s->name))
                             .arg(s->type)
                             .arg(s->funcType)
                             .arg(s->value, 0, 'g')
                             .arg(s->dataSourceId.toString());
    qDebug().noquote() << (mark ? QStringLiteral("*") + line : line);
}

void ZCalcDataSourceManager::ReportSymbols(bool verbose)
{
    if (!verbose) {
        mSymbolContainer.ListSymbols(0);
        return;
    }
    qDebug().noquote() << QStringLiteral("# Mapped symbols found = %1").arg(mMappedSymbols.size());
    int number = 0;
    for (auto it = mMappedSymbols.constBegin(); it != mMappedSymbols.constEnd(); ++it) {
        const symbol* s = it.value();
        if (!s || !s->name)
            continue;
        const symbol* entered = mSymbolContainer.Lookup(s->name);
        // If two sources share the name [A], the table holds one of them; the other's free record
        // is printed with a star, as is a symbol whose name is not entered at all.
        ReportSymbolLine(number++, s, !entered || !(entered->dataSourceId == s->dataSourceId));
    }
    qDebug().noquote() << QStringLiteral("# Deleted symbols found = %1").arg(mDeletedSymbols.Size());
    number = 0;
    for (const symbol* s : mDeletedSymbols.InOrder())
        ReportSymbolLine(number++, s, false);
}

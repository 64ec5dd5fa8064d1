// The sandbox: a copy of a scope that is edited and then carried back.
#include "Model/ZCalcScopeContainer.h"

#include "Language/ZCalcParser.h"
#include "Model/ZCalcExpression.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZCalcScopedExpression.h"
#include "Transactions/ZCalcTransactionInfo.h"

using namespace ZCalcParserLib;

namespace {
// Direction marks are for display; the parser reads the bare text.
QString Bare(QString text)
{
    // The text arrives by value, so stripping the left-to-right and right-to-left marks here
    // leaves the caller's string as it was.
    text.remove(QChar(0x200E));
    text.remove(QChar(0x200F));
    return text;
}

// The tail keeps the equals sign itself: "a=b+1" gives "=b+1", and a text without one gives an
// empty string. That lets two right sides be compared whatever their names are, and another name
// be put in front.
QString AfterFirstEquals(const QString& text)
{
    const int at = text.indexOf(QLatin1Char('='));
    return at < 0 ? QString() : text.mid(at);
}
} // namespace

// An empty source counts as success and leaves this container untouched; that test comes before
// the owner test, so it holds even without an owner.
bool ZCalcScopeContainer::CloneFrom(ZCalcScopeContainer* source)
{
    if (!source)
        return false;
    if (source->IsEmpty())
        return true;
    if (!mOwner)
        return false;
    VerifyExpressionIndex(0, true);
    for (int i = 0; i < source->NumExpressions(); ++i) {
        ZCalcScopedExpression* slot = source->GetScopedExpression(i);
        if (!slot)
            continue;
        ZCalcTransactionInfo transaction(KeepSource);
        // The low four bits of 0x20 are zero, which matches neither cached form in
        // GetExpressionString, so the text is generated fresh for this copy.
        const QString text = slot->GetExpressionString(0x20u);
        // The insert below is given no expression and works on what the owner has just parsed, so
        // clear, parse and insert have to stay together in this order.
        mOwner->ClearParseState(true);
        mOwner->ParseFromString(Bare(text), false);
        // The slot may land at k rather than i. The origin stored on it is still i, its index in
        // the source, and a negative origin later marks a slot that was created in the sandbox.
        const int k = mOwner->InsertExpressionInContainer(mScopeType, i, true, ZData::NullDataSourceID, &transaction);
        if (k >= 0)
            GetScopedExpression(k)->SetOriginIndex(i);
    }
    TrimEmptyExpressions(false, true, true);
    return true;
}

// Sandbox slot 0 with origin 2 yields origins[0], the symbol assigned by target slot 2, and marks
// kept[2]. A slot with a negative origin, or one whose origin slot is gone, appears in neither
// map.
QMap<int, symbol*> ZCalcScopeContainer::FindOriginSymbols(ZCalcScopeContainer* sandbox, ZCalcScopeContainer* target,
                                                          QMap<int, bool>& kept)
{
    QMap<int, symbol*> origins;
    for (int i = 0; i < sandbox->NumExpressions(); ++i) {
        const int o = sandbox->GetScopedExpression(i)->GetOriginIndex();
        ZCalcScopedExpression* originSlot = o >= 0 ? target->GetScopedExpression(o) : nullptr;
        if (!originSlot)
            continue;
        origins.insert(i, originSlot->GetAssignedSymbol(true));
        kept.insert(o, true);
    }
    return origins;
}

// Edits travel as text through the owner's parser. Data source IDs in ids are looked up by sandbox
// index, while newIDs is filled by origin index.
bool ZCalcScopeContainer::ApplyChangesTo(ZCalcScopeContainer* target, const QList<ExperimentUID>& ids,
                                         QMap<int, ExperimentUID>& newIDs)
{
    if (!target || !mOwner)
        return false;
    const int n = NumExpressions();
    const ScopeType scope = target->GetScopeType();
    QMap<int, int> insertedOrigins;
    auto idFor = [&ids](int i) { return i < ids.size() ? ids.at(i) : ZData::NullDataSourceID; };
    auto insertFromText = [&](int i, const QString& text) {
        ZCalcTransactionInfo transaction(RemoveSource);
        mOwner->ClearParseState(true);
        mOwner->ParseFromString(Bare(text), false);
        const int k = mOwner->InsertExpressionInContainer(scope, i, true, idFor(i), &transaction);
        if (k >= 0)
            insertedOrigins.insert(GetScopedExpression(i)->GetOriginIndex(), k);
    };
    if (target->IsEmpty()) {
        target->VerifyExpressionIndex(0, true);
        for (int i = 0; i < n; ++i)
            insertFromText(i, GetScopedExpression(i)->GetExpressionString(0u));
        target->TrimEmptyExpressions(false, true, true);
    } else {
        QMap<int, bool> kept;
        // Origins are indexes into the target as it is now, so they are turned into symbols before
        // the removals below shift its slots. From then on a target slot is found through its
        // symbol.
        const QMap<int, symbol*> originSymbols = FindOriginSymbols(this, target, kept);
        // Walking down from the end keeps the indexes still to be visited stable. With four slots
        // and 0 and 2 kept, slot 3 goes first and then slot 1.
        for (int index = target->NumExpressions() - 1; index >= 0; --index)
            if (!kept.contains(index)) {
                ZCalcTransactionInfo transaction(RemoveSource);
                target->RemoveExpression(index, false, &transaction);
            }
        if (target->NumExpressions() == 0)
            target->VerifyExpressionIndex(0, true);
        else if (!target->IsExpressionEmpty(target->NumExpressions() - 1))
            target->VerifyExpressionIndex(target->NumExpressions(), true);
        // A calculation renamed here is renamed in the real scope too, and its users
        // follow it there; so do the users here, unless a calculation here took the
        // old name again. Otherwise their texts would bring the old name back.
        for (int i = 0; i < n; ++i) {
            ZCalcScopedExpression* slot = GetScopedExpression(i);
            symbol* originSymbol = originSymbols.value(i);
            symbol* renamed = slot->GetOriginIndex() >= 0 ? slot->GetAssignedSymbol(true) : nullptr;
            if (!originSymbol || !renamed || !originSymbol->name || !renamed->name
                || QByteArray(renamed->name) == QByteArray(originSymbol->name))
                continue;
            // The lookup is made in the sandbox with the name the real scope still uses. This loop
            // ends before the next one reads any text, because users of a renamed calculation can
            // sit in any slot.
            symbol* old = LookupSymbol(originSymbol->name);
            bool isDefinition = false;
            if (old && old != renamed && GetAssignmentExpressionIndex(old, true, isDefinition) < 0)
                ReplaceSymbol(old, renamed, false, true);
        }
        for (int i = 0; i < n; ++i) {
            ZCalcScopedExpression* slot = GetScopedExpression(i);
            const int o = slot->GetOriginIndex();
            const QString text = slot->GetExpressionString(0u);
            if (o < 0) {
                insertFromText(i, text);
                continue;
            }
            symbol* originSymbol = originSymbols.value(i);
            bool isDefinition = false;
            ZCalcScopedExpression* targetSlot =
                target->GetScopedExpression(target->GetAssignmentExpressionIndex(originSymbol, true, isDefinition));
            if (!targetSlot || !originSymbol)
                continue;
            const QString targetText = targetSlot->GetExpressionString(0u);
            // Equal texts mean nothing was edited, so the real slot and its data source are left
            // alone.
            if (targetText == text)
                continue;
            const ExperimentUID id = targetSlot->GetDataSourceID();
            symbol* sandboxSymbol = slot->GetAssignedSymbol(true);
            const bool sameName = sandboxSymbol && QByteArray(sandboxSymbol->name) == QByteArray(originSymbol->name);
            ZCalcTransactionInfo transaction(RemoveSource);
            if (sameName || id.isNull()) {
                mOwner->ClearParseState(true);
                mOwner->ParseFromString(Bare(text), false);
                mOwner->SaveExpressionToContainer(scope, i, true, id, &transaction);
                continue;
            }
            // Renamed with a data source: the real slot keeps its name, the data source takes the new one.
            if (AfterFirstEquals(targetText) != AfterFirstEquals(text)) {
                // With "a=b+1" in the target and "c=b+2" here, "a=b+2" is saved and the data
                // source is then told its name is "c". If only the name differs, the save is
                // skipped and just the name is passed on.
                mOwner->ClearParseState(true);
                mOwner->ParseFromString(Bare(QString::fromUtf8(originSymbol->name) + AfterFirstEquals(text)), false);
                mOwner->SaveExpressionToContainer(scope, i, true, id, &transaction);
            }
            if (sandboxSymbol)
                ZCalcExpressionHelper::NotifyNameChanged(id, QString::fromUtf8(sandboxSymbol->name));
        }
    }
    for (int i = 0; i < n; ++i) {
        const int o = GetScopedExpression(i)->GetOriginIndex();
        if (!insertedOrigins.contains(o))
            continue;
        ZCalcScopedExpression* inserted = target->GetScopedExpression(insertedOrigins.value(o));
        const ExperimentUID id = inserted ? inserted->GetDataSourceID() : ExperimentUID();
        // A null ID leaves no entry, so the caller finds only insertions that own a data source.
        if (!id.isNull())
            newIDs.insert(o, id);
    }
    mOwner->ClearParseState(true);
    return true;
}

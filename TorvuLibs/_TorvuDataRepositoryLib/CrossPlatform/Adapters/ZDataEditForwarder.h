/*
 * Passes a whole edit interface on to one object that is looked up at the moment of the call. Each
 * override wraps its arguments in a lambda and gives it to Forward, which asks Derived for the
 * target and runs the lambda on it. Since nothing is cached, relinking an adapter takes effect
 * with the next edit. A derived class changes a single operation by overriding it, and the others
 * go on being forwarded.
 */
#pragma once

#include "DataSets/IDataEdit.h"

// Answers every edit of ZData::IDataEdit but GetDataInfo by handing it, with its arguments,
// to the edit target of Derived, and NoDataConnection without one. Derived names the target
// by a plain member, `Target* EditTarget()` (null when there is nothing to edit), and answers
// GetDataInfo itself. Like ZDataReadForwarder it adds no virtual operation and no data.
template <typename Derived, typename Base, typename Target>
class ZDataEditForwarder : public Base
{
    using Error = ZData::DataError::Enum;

public:
    using Base::Base;

    // The index is passed on as it is, so an adapter whose points are numbered differently from
    // its target's has to override the operations that take one.
    Error SetDataAtIndex(unsigned int index, const ZDataValue& independent, const ZDataValue& dependent) override
    {
        // Capturing by reference works because Forward runs the lambda before it returns; the
        // lambda must not be stored for later.
        return Forward([&](Target& t) { return t.SetDataAtIndex(index, independent, dependent); });
    }
    // Text goes on as text, which leaves its conversion and checking to the target that finally
    // carries out the edit.
    Error SetDataAtIndex(unsigned int index, const ZDataValue& independent, const ZStringValue& dependent) override
    {
        return Forward([&](Target& t) { return t.SetDataAtIndex(index, independent, dependent); });
    }
    Error SetDataByOrderedIndependentValue(const ZDataValue& independent, const ZDataValue& dependent) override
    {
        return Forward([&](Target& t) { return t.SetDataByOrderedIndependentValue(independent, dependent); });
    }
    Error AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent) override
    {
        return Forward([&](Target& t) { return t.AppendDataValue(independent, dependent); });
    }
    Error AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent) override
    {
        return Forward([&](Target& t) { return t.AppendDataValue(independent, dependent); });
    }
    // The vectors are handed on by non-const reference without a copy, so anything the target does
    // to them is seen by the caller.
    Error AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent) override
    {
        return Forward([&](Target& t) { return t.AppendDataRange(independent, dependent); });
    }
    Error InsertDataAtIndex(unsigned int index, const ZDataValue& independent, const ZDataValue& dependent) override
    {
        return Forward([&](Target& t) { return t.InsertDataAtIndex(index, independent, dependent); });
    }
    Error InsertDataAtIndex(unsigned int index, const ZDataValue& independent, const ZStringValue& dependent) override
    {
        return Forward([&](Target& t) { return t.InsertDataAtIndex(index, independent, dependent); });
    }
    Error InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                 QVector<ZDataValue>& dependent) override
    {
        return Forward([&](Target& t) { return t.InsertDataRangeAtIndex(index, independent, dependent); });
    }
    // The call on the target is virtual. In a chain with ranks 0, 5 and 9 an edit given to 9 runs
    // the version of 5, and if that one forwards too, the version of 0 decides the result.
    Error ModifyDataAtIndex(unsigned int index, const ZDataValue& independent, const ZDataValue& dependent) override
    {
        return Forward([&](Target& t) { return t.ModifyDataAtIndex(index, independent, dependent); });
    }
    Error ModifyDataAtIndex(unsigned int index, const ZDataValue& independent, const ZStringValue& dependent) override
    {
        return Forward([&](Target& t) { return t.ModifyDataAtIndex(index, independent, dependent); });
    }
    // Dependent values only.
    Error ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& dependent) override
    {
        return Forward([&](Target& t) { return t.ModifyDataRangeAtIndex(index, dependent); });
    }
    Error ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                 QVector<ZDataValue>& dependent) override
    {
        return Forward([&](Target& t) { return t.ModifyDataRangeAtIndex(index, independent, dependent); });
    }
    Error ClearDataAtIndex(ZData::ZDataIndex index) override
    {
        return Forward([&](Target& t) { return t.ClearDataAtIndex(index); });
    }
    Error ClearDataRangeAtIndex(ZData::ZDataIndex first, ZData::ZDataIndex last) override
    {
        return Forward([&](Target& t) { return t.ClearDataRangeAtIndex(first, last); });
    }
    // At the top of a chain the editor above is null, so a source that does not override this
    // operation answers NoDataConnection.
    Error ClearAllData() override
    {
        return Forward([](Target& t) { return t.ClearAllData(); });
    }
    Error DeleteDataAtIndex(ZData::ZDataIndex index) override
    {
        return Forward([&](Target& t) { return t.DeleteDataAtIndex(index); });
    }
    // The id is the caller's own variable: what the target writes to it arrives directly, and
    // without a target it stays unchanged.
    Error DeleteDataRange(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last, bool keep) override
    {
        return Forward([&](Target& t) { return t.DeleteDataRange(id, first, last, keep); });
    }
    Error RecoverDeletedDataBlock(const ZData::ZDeletedDataTransactionID& id) override
    {
        return Forward([&](Target& t) { return t.RecoverDeletedDataBlock(id); });
    }
    Error ExcludeDataRange(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last) override
    {
        return Forward([&](Target& t) { return t.ExcludeDataRange(id, first, last); });
    }
    Error IncludeDataRange(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last) override
    {
        return Forward([&](Target& t) { return t.IncludeDataRange(id, first, last); });
    }
    Error ReverseIncludeExcludeTransaction(const ExperimentUID& id) override
    {
        return Forward([&](Target& t) { return t.ReverseIncludeExcludeTransaction(id); });
    }

private:
    // A template parameter lets each lambda come in with its own type, without a wrapper such as
    // std::function.
    template <typename Edit>
    Error Forward(Edit edit)
    {
        // The cast needs no run-time check as long as Derived is the class that inherits from this
        // template. If EditTarget is private there, as in ZDataAdapter, Derived must name this
        // template a friend.
        Target* target = static_cast<Derived*>(this)->EditTarget();
        // A target's own result is returned unchanged, so NoDataConnection can mean that this link
        // has no target or that one further up had none.
        return target ? edit(*target) : ZData::DataError::NoDataConnection;
    }
};

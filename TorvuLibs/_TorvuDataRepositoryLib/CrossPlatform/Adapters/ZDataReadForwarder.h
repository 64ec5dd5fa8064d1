/*
 * Passes a chosen set of reads from an adapter on to another object and leaves the rest to the
 * base class, with the choice made at compile time. Each override tests its own bit in Reads: when
 * set, the call goes through Forward, otherwise straight to Base. Forward casts to Derived, takes
 * its guard, asks it for the target, and then runs either the read or the fallback for a missing
 * target. The target is looked up anew on each forwarded read, so Derived may switch it between
 * calls.
 */
#pragma once

#include "DataSets/IDataRead.h"

// The reads of ZData::IDataRead, one bit each, naming those a ZDataReadForwarder passes on.
struct ZDataReads
{
    // The bits are combined into the Reads template argument, so each read needs a bit of its own.
    // The two overloads of a value and a text read have separate bits and can be routed
    // differently.
    enum : quint32 {
        DataInfo = 1u << 0,                 // GetDataInfo
        DataSize = 1u << 1,                 // GetDataSize
        NonPreviewDataSize = 1u << 2,       // GetNonPreviewDataSize
        PreviewDataInfo = 1u << 3,          // GetPreviewDataInfo
        DataAtIndex = 1u << 4,              // GetDataAtIndex, a value
        TextAtIndex = 1u << 5,              // GetDataAtIndex, a text
        DataRange = 1u << 6,                // GetDataRangeAtIndex, values
        TextRange = 1u << 7,                // GetDataRangeAtIndex, texts
        DataBlocks = 1u << 8,               // ReadDataBlocks
        IndependentBlocks = 1u << 9,        // ReadIndependentBlocks
        DataByIndependentVar = 1u << 10,    // GetDataByIndependentVar, a value
        TextByIndependentVar = 1u << 11,    // GetDataByIndependentVar, a text
        CurrentData = 1u << 12,             // GetCurrentDataValue, a value
        CurrentText = 1u << 13,             // GetCurrentDataValue, a text
        CurrentPreviewData = 1u << 14,      // GetCurrentPreviewDataValue, a value
        CurrentPreviewText = 1u << 15,      // GetCurrentPreviewDataValue, a text
        DefaultData = 1u << 16,             // GetDefaultDataValue
        EvaluateAt = 1u << 17,              // EvaluateAt
        IndependentValue = 1u << 18,        // GetIndependentValueAtIndex
        IndependentRange = 1u << 19,        // GetIndependentDataRangeAtIndex
        NearestIndependentIndex = 1u << 20, // GetIndexOfNearestIndependentValue
        IndependentIndex = 1u << 21,        // GetIndexOfIndependentData
        TransformOut = 1u << 22,            // TransformAttributeValueOut
        AbsoluteTime = 1u << 23,            // GetAbsoluteDataTime
        // Both block reads in one mask, 0x300, for a Derived that wants to add or remove them
        // together.
        BlockReads = DataBlocks | IndependentBlocks,
        // Bits 0 to 23, that is 0xFFFFFF. A new read at bit 24 needs this shift raised to 25, or
        // All and masks built from it would leave the new read to Base.
        All = (1u << 24) - 1u,
    };
};

// Answers the reads named in Reads by handing each, with its arguments, to the read target of
// Derived, and leaves every other read to Base. Derived names the target by a plain member,
// `Target* ReadTarget()` (null when there is nothing to read), and may hide `ReadGuard()` with
// its own to hold a lock while the target answers. A virtual would add a slot behind the
// interface's: this class adds no virtual operation and no data, so Base's slots and layout stay.
// Without a target: GetDataInfo null, the sizes 0, GetPreviewDataInfo both 0, the index searches
// 0xFFFFFFFF, TransformAttributeValueOut leaves the value, a block read hands nothing over
// (count 0), every other read NoDataConnection.
template <typename Derived, typename Base, typename Target, quint32 Reads>
class ZDataReadForwarder : public Base
{
    using Error = ZData::DataError::Enum;

public:
    using Base::Base;

    // The answer type is spelled out for Forward because the fallback lambda returns nullptr,
    // which must convert to the pointer type.
    ZData::IDataInfo* GetDataInfo() override
    {
        // The branch not taken is not instantiated. Target therefore needs only the methods whose
        // bits are set, and Base needs a callable version only of those whose bits are clear. The
        // same holds for the overrides below.
        if constexpr (Has(ZDataReads::DataInfo))
            return Forward<ZData::IDataInfo*>([](Target& t) { return t.GetDataInfo(); }, [] { return nullptr; });
        else
            return Base::GetDataInfo();
    }
    unsigned int GetDataSize() override
    {
        if constexpr (Has(ZDataReads::DataSize))
            return Forward<unsigned int>([](Target& t) { return t.GetDataSize(); }, NoSize);
        else
            return Base::GetDataSize();
    }
    unsigned int GetNonPreviewDataSize() override
    {
        if constexpr (Has(ZDataReads::NonPreviewDataSize))
            return Forward<unsigned int>([](Target& t) { return t.GetNonPreviewDataSize(); }, NoSize);
        else
            return Base::GetNonPreviewDataSize();
    }
    // Without a target both outputs are written, so a caller never reads stale sizes from this
    // fallback.
    void GetPreviewDataInfo(unsigned int& size, unsigned int& nonPreviewSize) override
    {
        if constexpr (Has(ZDataReads::PreviewDataInfo))
            Forward<void>([&](Target& t) { t.GetPreviewDataInfo(size, nonPreviewSize); },
                          [&] { size = nonPreviewSize = 0; });
        else
            Base::GetPreviewDataInfo(size, nonPreviewSize);
    }
    // Without a target the value is left as the caller passed it; only the error code tells that
    // nothing was read.
    Error GetDataAtIndex(unsigned int index, ZDataValue& value) override
    {
        if constexpr (Has(ZDataReads::DataAtIndex))
            return Forward<Error>([&](Target& t) { return t.GetDataAtIndex(index, value); }, NoData);
        else
            return Base::GetDataAtIndex(index, value);
    }
    Error GetDataAtIndex(unsigned int index, ZStringValue& text) override
    {
        if constexpr (Has(ZDataReads::TextAtIndex))
            return Forward<Error>([&](Target& t) { return t.GetDataAtIndex(index, text); }, NoData);
        else
            return Base::GetDataAtIndex(index, text);
    }
    // The count is handed on by reference, so the target may change it. Without a target it keeps
    // the requested number, so callers must check the error before using it, unlike in the block
    // reads.
    Error GetDataRangeAtIndex(unsigned int first, unsigned int& count, QVector<ZDataValue>& values) override
    {
        if constexpr (Has(ZDataReads::DataRange))
            return Forward<Error>([&](Target& t) { return t.GetDataRangeAtIndex(first, count, values); }, NoData);
        else
            return Base::GetDataRangeAtIndex(first, count, values);
    }
    Error GetDataRangeAtIndex(unsigned int first, unsigned int& count, QVector<ZStringValue>& texts) override
    {
        if constexpr (Has(ZDataReads::TextRange))
            return Forward<Error>([&](Target& t) { return t.GetDataRangeAtIndex(first, count, texts); }, NoData);
        else
            return Base::GetDataRangeAtIndex(first, count, texts);
    }
    // Goes through the named helper instead of calling Forward here, because the fallback must
    // also zero the count and Derived may need the same path.
    Error ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) override
    {
        if constexpr (Has(ZDataReads::DataBlocks))
            return ForwardDataBlocks(first, count, sink);
        else
            return Base::ReadDataBlocks(first, count, sink);
    }
    Error ReadIndependentBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) override
    {
        if constexpr (Has(ZDataReads::IndependentBlocks))
            return ForwardIndependentBlocks(first, count, sink);
        else
            return Base::ReadIndependentBlocks(first, count, sink);
    }
    // Index and value are both outputs of the target; neither is written when there is no target.
    Error GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZDataValue& value) override
    {
        if constexpr (Has(ZDataReads::DataByIndependentVar))
            return Forward<Error>([&](Target& t) { return t.GetDataByIndependentVar(x, index, value); }, NoData);
        else
            return Base::GetDataByIndependentVar(x, index, value);
    }
    Error GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZStringValue& text) override
    {
        if constexpr (Has(ZDataReads::TextByIndependentVar))
            return Forward<Error>([&](Target& t) { return t.GetDataByIndependentVar(x, index, text); }, NoData);
        else
            return Base::GetDataByIndependentVar(x, index, text);
    }
    Error GetCurrentDataValue(ZDataValue& value) override
    {
        if constexpr (Has(ZDataReads::CurrentData))
            return Forward<Error>([&](Target& t) { return t.GetCurrentDataValue(value); }, NoData);
        else
            return Base::GetCurrentDataValue(value);
    }
    Error GetCurrentDataValue(ZStringValue& text) override
    {
        if constexpr (Has(ZDataReads::CurrentText))
            return Forward<Error>([&](Target& t) { return t.GetCurrentDataValue(text); }, NoData);
        else
            return Base::GetCurrentDataValue(text);
    }
    // Has its own bits apart from the current value, so a Derived can forward one of the two and
    // keep Base's answer for the other.
    Error GetCurrentPreviewDataValue(ZDataValue& value) override
    {
        if constexpr (Has(ZDataReads::CurrentPreviewData))
            return Forward<Error>([&](Target& t) { return t.GetCurrentPreviewDataValue(value); }, NoData);
        else
            return Base::GetCurrentPreviewDataValue(value);
    }
    Error GetCurrentPreviewDataValue(ZStringValue& text) override
    {
        if constexpr (Has(ZDataReads::CurrentPreviewText))
            return Forward<Error>([&](Target& t) { return t.GetCurrentPreviewDataValue(text); }, NoData);
        else
            return Base::GetCurrentPreviewDataValue(text);
    }
    Error GetDefaultDataValue(ZDataValue& value) override
    {
        if constexpr (Has(ZDataReads::DefaultData))
            return Forward<Error>([&](Target& t) { return t.GetDefaultDataValue(value); }, NoData);
        else
            return Base::GetDefaultDataValue(value);
    }
    // Forwarded as a question of its own, not rebuilt from index reads, so any interpolation is up
    // to the target.
    Error EvaluateAt(const ZDataValue& x, ZDataValue& value) override
    {
        if constexpr (Has(ZDataReads::EvaluateAt))
            return Forward<Error>([&](Target& t) { return t.EvaluateAt(x, value); }, NoData);
        else
            return Base::EvaluateAt(x, value);
    }
    Error GetIndependentValueAtIndex(unsigned int index, ZDataValue& value) override
    {
        if constexpr (Has(ZDataReads::IndependentValue))
            return Forward<Error>([&](Target& t) { return t.GetIndependentValueAtIndex(index, value); }, NoData);
        else
            return Base::GetIndependentValueAtIndex(index, value);
    }
    Error GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count, QVector<ZDataValue>& values) override
    {
        if constexpr (Has(ZDataReads::IndependentRange))
            return Forward<Error>([&](Target& t) { return t.GetIndependentDataRangeAtIndex(first, count, values); },
                                  NoData);
        else
            return Base::GetIndependentDataRangeAtIndex(first, count, values);
    }
    // The fallback 0xFFFFFFFF is the largest unsigned int, not a position; compare against it
    // before using the result as an index or adding to it.
    unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool onlyExisting) override
    {
        if constexpr (Has(ZDataReads::NearestIndependentIndex))
            return Forward<unsigned int>(
                [&](Target& t) { return t.GetIndexOfNearestIndependentValue(x, atOrAfter, onlyExisting); }, NoIndex);
        else
            return Base::GetIndexOfNearestIndependentValue(x, atOrAfter, onlyExisting);
    }
    unsigned int GetIndexOfIndependentData(const ZDataValue& x) override
    {
        if constexpr (Has(ZDataReads::IndependentIndex))
            return Forward<unsigned int>([&](Target& t) { return t.GetIndexOfIndependentData(x); }, NoIndex);
        else
            return Base::GetIndexOfIndependentData(x);
    }
    // The value is changed in place, so the empty fallback amounts to an identity transform.
    void TransformAttributeValueOut(ZDataValue& value) override
    {
        if constexpr (Has(ZDataReads::TransformOut))
            Forward<void>([&](Target& t) { t.TransformAttributeValueOut(value); }, [] {});
        else
            Base::TransformAttributeValueOut(value);
    }
    Error GetAbsoluteDataTime(unsigned int index, ZDataValue& value) override
    {
        if constexpr (Has(ZDataReads::AbsoluteTime))
            return Forward<Error>([&](Target& t) { return t.GetAbsoluteDataTime(index, value); }, NoData);
        else
            return Base::GetAbsoluteDataTime(index, value);
    }

protected:
    // The target's block reads as they are, also for a Derived that reads blocks its own way.
    Error ForwardDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink)
    {
        // The target reports through count how much it handed over. Without one, count is set to
        // 0, so a request for 100 comes back as 0 with NoDataConnection and the sink is not
        // called.
        return Forward<Error>([&](Target& t) { return t.ReadDataBlocks(first, count, sink); }, [&] {
            count = 0;
            return NoData();
        });
    }
    // Same contract as ForwardDataBlocks, for the independent values.
    Error ForwardIndependentBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink)
    {
        return Forward<Error>([&](Target& t) { return t.ReadIndependentBlocks(first, count, sink); }, [&] {
            count = 0;
            return NoData();
        });
    }

    // Held while the target answers; nothing here.
    struct NoGuard
    {
    };
    // Not virtual: Forward calls it through Derived, so a member of the same name there hides this
    // one. Whatever that member returns must hold its lock until it is destroyed.
    NoGuard ReadGuard() { return {}; }

private:
    // True when any bit of the argument is in Reads, so a combined mask such as BlockReads would
    // pass with only one of its bits set. The overrides ask for single bits.
    static constexpr bool Has(quint32 read) { return (Reads & read) != 0; }
    // These fallbacks are plain functions, so their names can be passed to Forward in place of a
    // lambda.
    static unsigned int NoSize() { return 0; }
    static unsigned int NoIndex() { return 0xFFFFFFFFu; }
    static Error NoData() { return ZData::DataError::NoDataConnection; }

    // The target's answer to read, or none's without a target.
    template <typename Answer, typename Read, typename None>
    Answer Forward(Read read, None none)
    {
        // Valid only if the object really is a Derived, so a class must name itself as the first
        // template argument. If its ReadTarget is private, it must also befriend this template.
        Derived& self = static_cast<Derived&>(*this);
        // Taken before the target is looked up, so that the lookup and the answer fall under one
        // lock. It lives until the function returns, also across the fallback. A target that reads
        // back through the same adapter takes the guard again, which a non-recursive lock would
        // not survive.
        [[maybe_unused]] auto guard = self.ReadGuard();
        // Asked once and kept in a local, so the null check and the call use the same pointer.
        if (Target* target = self.ReadTarget())
            return read(*target);
        // Runs for void answers too, as returning a void expression is allowed in a void function.
        return none();
    }
};

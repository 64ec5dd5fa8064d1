/*
 * Fits an expression behind the storage interface, so that code written for stored columns can ask
 * a calculated model for a value. EvaluateAt does the real work: it passes the independent value
 * to the expression and reports whether a result came back. The members that read, add, change or
 * delete by index have nothing to act on, so they answer through Refused, return kNoIndex or do
 * nothing. The state is a borrowed expression pointer and an epsilon, and the epsilon is what Save
 * and Open carry.
 */
#pragma once

#include "Storage/IDataStorage.h"

namespace ZCalculationSupport {
class ICalculationExpression;
}

// The dependent storage of a calculated model: no values of its own, it
// evaluates the calculation's expression at the independent value it is given.
// The calculation that creates it keeps the expression alive.
class ZEvaluationCache : public IDataStorage
{
public:
    // The pointer is kept as given and is not deleted here. Null is accepted: EvaluateAt then
    // answers NoDataConnection.
    explicit ZEvaluationCache(ZCalculationSupport::ICalculationExpression* expression);

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    ZData::DataStorageType::Enum GetStorageType() const override { return ZData::DataStorageType::EvaluationCache; }
    bool IsComputed() const override { return true; }
    bool IsTextStorage() const override { return false; }
    bool HasRegularInterval() const override { return false; }
    double GetRegularInterval() const override { return 0.0; }
    bool IsSortedAscending() override { return false; }
    void ConvertAllPreviewDataToKeptData(unsigned int&, unsigned int&) override {}
    void DeleteAllPreviewData(unsigned int&, unsigned int&) override {}
    double GetEpsilon() const override { return mEpsilon; }
    // The epsilon is held for callers and for Save; EvaluateAt does not use it.
    void SetEpsilon(double epsilon) override { mEpsilon = epsilon; }
    // The caller owns the new object. It has no expression and there is no setter for one, so
    // EvaluateAt on the clone answers NoDataConnection.
    IDataStorage* Clone() override { return new ZEvaluationCache(nullptr); }
    void ClearCache() override {}
    // A requested size is ignored and GetDataSize stays 0, so a loop over the entries runs zero
    // times.
    void SetDataSize(unsigned int) override {}
    unsigned int GetDataSize() const override { return 0; }
    unsigned int GetNonPreviewDataSize() const override { return 0; }
    // Reads by index are refused without touching the output arguments, so a caller must check the
    // error code before using them.
    ZData::DataError::Enum GetDataAtIndex(unsigned int, ZDataValue&) const override { return Refused(); }
    ZData::DataError::Enum GetDataAtIndex(unsigned int, ZStringValue&) const override { return Refused(); }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int, unsigned int&, QVector<ZDataValue>&) const override
    {
        return Refused();
    }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int, unsigned int&, QVector<ZStringValue>&) const override
    {
        return Refused();
    }
    // With no stored entries there is nothing to match, so every lookup by value gives kNoIndex.
    quint32 GetIndexOfData(const ZDataValue&) override { return kNoIndex; }
    quint32 GetIndexOfData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetIndexOfAnyData(const ZDataValue&) override { return kNoIndex; }
    // Read by the tests; the core never asks.
    quint32 GetIndexOfAnyData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetNearestIndexOfAnyData(const ZDataValue&, bool, bool) override { return kNoIndex; }
    // Sets found as well as returning kNoIndex, so a caller may test either one.
    quint32 FindIndexForValue(const ZDataValue&, bool& found) override
    {
        found = false;
        return kNoIndex;
    }
    // From here on, each call that would write or remove entries is refused and leaves the object
    // unchanged.
    ZData::DataError::Enum AddData(const ZDataValue&) override { return Refused(); }
    ZData::DataError::Enum AddData(const ZStringValue&) override { return Refused(); }
    ZData::DataError::Enum AddDataRange(QVector<ZDataValue>&) override { return Refused(); }
    ZData::DataError::Enum AddDataRange(QVector<ZStringValue>&) override { return Refused(); }
    ZData::DataError::Enum AddRawDataRange(double*, double*, int, int, unsigned int) override { return Refused(); }
    ZData::DataError::Enum InsertDataAtIndex(unsigned int, const ZDataValue&) override { return Refused(); }
    ZData::DataError::Enum InsertDataAtIndex(unsigned int, const ZStringValue&) override { return Refused(); }
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int, QVector<ZDataValue>&) override { return Refused(); }
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override { return Refused(); }
    ZData::DataError::Enum SetIntervalEndValue(const ZDataValue&, bool) override { return Refused(); }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int, const ZDataValue&) override { return Refused(); }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int, const ZStringValue&) override { return Refused(); }
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int, QVector<ZDataValue>&) override { return Refused(); }
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override { return Refused(); }
    // This returns nothing and so cannot report a refusal; CanOffsetValues is how a caller learns
    // that an offset has no effect.
    void OffsetValues(double) override {}
    bool CanOffsetValues() const override { return false; }
    double GetCurrentValueOffset() const override { return 0.0; }
    ZData::DataError::Enum DeleteDataAtIndex(unsigned int) override { return Refused(); }
    ZData::DataError::Enum DeleteDataRange(unsigned int, unsigned int) override { return Refused(); }
    // Value is emptied first and holds a result only when NoError is returned.
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override;
    ZData::DataError::Enum ExcludeDataRange(unsigned int, unsigned int, QVector<IncludeExcludeRecoveryRec>&) override
    {
        return Refused();
    }
    ZData::DataError::Enum IncludeDataRange(unsigned int, unsigned int, QVector<IncludeExcludeRecoveryRec>&) override
    {
        return Refused();
    }
    // No exclusion marks are kept, in line with the refusals of ExcludeDataRange and
    // IncludeDataRange.
    bool HasExcludedData() const override { return false; }
    bool HasExcludedDataInRange(unsigned int, unsigned int) const override { return false; }
    bool HasNonExcludedDataInRange(unsigned int, unsigned int) const override { return false; }

    // Offered with the cache's interface; nothing here asks for it yet.
    ZCalculationSupport::ICalculationExpression* GetExpression() const { return mExpression; }

private:
    // One shared answer for unsupported calls. It differs from the NoDataConnection and
    // InvalidValue that EvaluateAt returns, so a caller can tell an unsupported call from a failed
    // evaluation.
    static ZData::DataError::Enum Refused() { return ZData::DataError::InvalidOperation; }

    // Holds until SetEpsilon or Open replaces it. Open does not fall back to this number but to
    // ZData::MaxMeasurementResolution when the element has no epsilon.
    double mEpsilon = 1e-7;
    ZCalculationSupport::ICalculationExpression* mExpression;
};

#pragma once

#include "Adapters/ZDataAdapter.h"
#include "Identifiers/ExperimentUID.h"
#include "Tokens/ZDataToken.h"

#include "Threads/ZMutex.h"

// Marks the values that a selection covers with the selected bit on their
// way down the chain. Reads from several threads pass one at a time; a read
// that waits too long for its turn gives up. Lock order: this adapter, the
// selection manager, a selection set.
class ZSelectionAdapter : public ZDataAdapter
{
public:
    static constexpr unsigned int kRank = 10;
    static constexpr int kLockTimeoutMs = 1000;

    ZSelectionAdapter(ExperimentUID selectionID, ZDataToken token, ExperimentUID scopeID);
    // Waits for a read in progress.
    ~ZSelectionAdapter() override;

    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override;
    using ZDataAdapter::GetCurrentDataValue;
    using ZDataAdapter::GetDataAtIndex;
    using ZDataAdapter::GetDataByIndependentVar;
    using ZDataAdapter::GetDataRangeAtIndex;

    // The bundle makes a new one for each input: never copied.
    ZDataAdapter* CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::Selection; }
    ZAdapterToken GetAdapterToken() const override { return PlainAdapterToken(ZData::DataAdapterType::Selection); }
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 0; }
    bool PreservesRegularInterval() override { return true; }

    void SetUseSelectionScope(bool use) { mUseSelectionScope = use; }
    // Part of the operations this class offers; only the tests call it today.
    bool GetUseSelectionScope() const { return mUseSelectionScope; }
    ExperimentUID GetSelectionID() const { return mSelectionID; }

private:
    void MarkValue(unsigned int index, ZDataValue& value);
    void MarkRange(unsigned int first, QVector<ZDataValue>& values);

    ExperimentUID mSelectionID;
    ExperimentUID mScopeID;
    ZDataToken mToken;
    bool mUseSelectionScope = false;
    ZMutex* mMutex;
};

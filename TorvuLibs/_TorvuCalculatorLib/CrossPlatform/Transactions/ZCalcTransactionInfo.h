#pragma once

#include "Transactions/ICalculationTransactionInfo.h"

#include <QList>

// The record of one edit transaction; made by the caller, filled by the scope container.
class ZCalcTransactionInfo : public ZCalcParserLib::ICalculationTransactionInfo
{
public:
    explicit ZCalcTransactionInfo(ZCalcParserLib::PreferredSourceBehavior behavior) : mBehavior(behavior) {}

    void SetBehavior(ZCalcParserLib::PreferredSourceBehavior behavior) override { mBehavior = behavior; }
    void SetNameChangeBehavior(ZCalcParserLib::PreferredNameChangeBehavior behavior) override
    {
        mNameChangeBehavior = behavior;
    }
    void SetScope(ZCalcParserLib::ScopeType scope) override { mScope = scope; }
    void SetScopeExpressionIndex(int index) override { mScopeExpressionIndex = index; }
    // Part of the transaction record's interface; no transaction recycles a deleted symbol today.
    void SetRecylingDeletedSymbol(bool recycling) override { mRecyclingDeletedSymbol = recycling; }
    void SetUsesPreviouslyMorphedID(bool uses) override { mUsesPreviouslyMorphedID = uses; }
    // Part of the transaction record's interface; nothing sets it today.
    void SetRenameIsPending(bool pending) override { mRenameIsPending = pending; }
    void SetDependentExpressionChanged(bool changed) override { mDependentExpressionChanged = changed; }
    int AddSourceChange(const ExperimentUID& old, const ExperimentUID& replacement) override;
    int AddInvalidatedSymbol(symbol* sym, const ExperimentUID& id) override;
    // Part of the operations this class offers; only the tests call it today.
    int AddPendingDataSourceID(const ExperimentUID& id) override;

    ZCalcParserLib::PreferredSourceBehavior GetBehavior() const override { return mBehavior; }
    ZCalcParserLib::PreferredNameChangeBehavior GetNameChangeBehavior() const override { return mNameChangeBehavior; }
    // Part of the operations this class offers; only the tests call it today.
    ZCalcParserLib::ScopeType GetScope() const override { return mScope; }
    int GetScopeExpressionIndex() const override { return mScopeExpressionIndex; }
    bool GetRecylingDeletedSymbol() const override { return mRecyclingDeletedSymbol; }
    // Part of the operations this class offers; only the tests call it today.
    bool GetUsesPreviouslyMorphedID() const override { return mUsesPreviouslyMorphedID; }
    bool GetRenameIsPending() const override { return mRenameIsPending; }
    bool GetDependentExpressionChanged() const override { return mDependentExpressionChanged; }
    bool IsAReversalTransaction() const override { return mBehavior == ZCalcParserLib::ReverseChanges; }
    // Part of the transaction record's interface; nothing counts the changes today.
    int NumSourcesChanged() const override { return mOldDataSourceIDs.size(); }
    // Part of the operations this class offers; only the tests call it today.
    ExperimentUID GetOldDataSourceID(int index) const override;
    ExperimentUID GetNewDataSourceID(int index) const override;
    ExperimentUID GetCorrespondingDataSourceID(const ExperimentUID& id) const override;
    // Part of the transaction record's interface; nothing counts them today.
    int NumInvalidatedSources() const override { return mInvalidatedSymbols.size(); }
    ExperimentUID GetInvalidatedDataSourceID(symbol* sym) const override;
    // Part of the transaction record's interface; nothing counts them today.
    int NumPendingDataSources() const override { return mPendingDataSourceIDs.size(); }
    bool OwnsPendingDataSourceID(const ExperimentUID& id) const override { return mPendingDataSourceIDs.contains(id); }

private:
    ZCalcParserLib::PreferredSourceBehavior mBehavior;
    ZCalcParserLib::PreferredNameChangeBehavior mNameChangeBehavior = ZCalcParserLib::NameChangeKeepReferences;
    ZCalcParserLib::ScopeType mScope = ZCalcParserLib::ScopeType(-1);
    int mScopeExpressionIndex = -1;
    bool mRecyclingDeletedSymbol = false;
    bool mUsesPreviouslyMorphedID = false;
    bool mRenameIsPending = false;
    bool mDependentExpressionChanged = false;
    QList<ExperimentUID> mOldDataSourceIDs;
    QList<ExperimentUID> mNewDataSourceIDs;
    QList<symbol*> mInvalidatedSymbols;
    QList<ExperimentUID> mInvalidatedDataSourceIDs;
    QList<ExperimentUID> mPendingDataSourceIDs;
};

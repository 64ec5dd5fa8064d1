#pragma once

#include "Language/ZCalcParserLib.h"

namespace ZCalcParserLib {

// What to do with the data sources that a change of a calculation makes obsolete.
enum PreferredSourceBehavior {
    KeepSource = 0,
    RemoveSource = 1,
    RemoveSourceRecoverably = 2,
    ReverseChanges = 3,
    KeepSourceAsBadAssignment = 4
};

// What happens to references when a definition changes its symbol's name.
enum PreferredNameChangeBehavior {
    NameChangeKeepReferences = 0,
    NameChangeUpdateReferences = 1
};

// The record of one edit: the caller states the behaviour, the scope container notes what it did.
class ICalculationTransactionInfo
{
public:
    virtual ~ICalculationTransactionInfo() = default;

    virtual void SetBehavior(PreferredSourceBehavior behavior) = 0;
    virtual void SetNameChangeBehavior(PreferredNameChangeBehavior behavior) = 0;
    virtual void SetScope(ScopeType scope) = 0;
    virtual void SetScopeExpressionIndex(int index) = 0;
    virtual void SetRecylingDeletedSymbol(bool recycling) = 0;
    virtual void SetUsesPreviouslyMorphedID(bool uses) = 0;
    virtual void SetRenameIsPending(bool pending) = 0;
    virtual void SetDependentExpressionChanged(bool changed) = 0;
    virtual int AddSourceChange(const ExperimentUID& old, const ExperimentUID& replacement) = 0;
    virtual int AddInvalidatedSymbol(symbol* sym, const ExperimentUID& id) = 0;
    virtual int AddPendingDataSourceID(const ExperimentUID& id) = 0;
    virtual PreferredSourceBehavior GetBehavior() const = 0;
    virtual PreferredNameChangeBehavior GetNameChangeBehavior() const = 0;
    virtual ScopeType GetScope() const = 0;
    virtual int GetScopeExpressionIndex() const = 0;
    virtual bool GetRecylingDeletedSymbol() const = 0;
    virtual bool GetUsesPreviouslyMorphedID() const = 0;
    virtual bool GetRenameIsPending() const = 0;
    virtual bool GetDependentExpressionChanged() const = 0;
    virtual bool IsAReversalTransaction() const = 0;
    virtual int NumSourcesChanged() const = 0;
    virtual ExperimentUID GetOldDataSourceID(int index) const = 0;
    virtual ExperimentUID GetNewDataSourceID(int index) const = 0;
    virtual ExperimentUID GetCorrespondingDataSourceID(const ExperimentUID& id) const = 0;
    virtual int NumInvalidatedSources() const = 0;
    virtual ExperimentUID GetInvalidatedDataSourceID(symbol* sym) const = 0;
    virtual int NumPendingDataSources() const = 0;
    virtual bool OwnsPendingDataSourceID(const ExperimentUID& id) const = 0;
};

} // namespace ZCalcParserLib

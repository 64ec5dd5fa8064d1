#pragma once

#include "Selections/ZSelectionSet.h"

#include <QList>
#include <QMap>
#include "Threads/ZMutex.h"
#include <QVector>

namespace ZData {
class IDataRead;
}

// The process-wide registry of selections: it creates them within scopes,
// knows the scope and set of every selection id, routes updates, starts the
// worker of a set and keeps index ranges in step with deleted points and
// their undo. Lock order: manager, then set; no event is raised while the
// manager's mutex is held.
class ZSelectionManager : public ISavable
{
public:
    // Creates the manager unless it exists.
    static void Initialize();
    // The manager, created on first use.
    static ZSelectionManager* Instance();
    // Destroys the manager.
    static void Shutdown();

    // Forgets every selection and its set; scopes and recovery records stay.
    void Reset();
    void DeleteSelectionMap();

    void CreateSelectionScope(const ExperimentUID& scopeID);
    ZSelectionScope* GetSelectionScope(const ExperimentUID& scopeID) const;
    bool SelectionScopeExists(const ExperimentUID& scopeID) const;

    ExperimentUID CreateSelection(const ZDataToken& token, ExperimentUID scopeID);
    ZSelectionSet* CreateSelectionSet(ExperimentUID selectionID, const ZDataToken& token, ExperimentUID scopeID);
    ZSelectionSet* GetSelectionSet(ExperimentUID selectionID) const;
    ZSelection GetSelection(const ExperimentUID& selectionID) const;
    ExperimentUID GetSelectionScopeIDFromSelectionID(ExperimentUID selectionID) const;
    QVector<ZSelectionSet*> GetSelectionSetList(const ZDataToken& token, ExperimentUID scopeID) const;
    bool DataHasSelections(const ZDataToken& token, ExperimentUID scopeID) const;
    // Part of the operations this class offers; only the tests call it today.
    ExperimentUID GetSelectionIDFromSelectionSet(ZSelectionSet* set) const;

    void UpdateSelection(const ZSelection& selection, bool force, bool notify, const ZSelectionResult& result);
    void SelectionActivationChanged(ZSelection& selection);
    void UpdateSelections(const ZSelection& first, const ZSelection& second, ZData::IDataRead* firstRead,
                          ZData::IDataRead* secondRead);
    void DeleteSelection(const ExperimentUID& selectionID);
    void DeleteAllSelectionsForSelectionID(const ExperimentUID& selectionID);

    // Over every set of the token within the scope. The sets are asked while
    // the manager's mutex is held, so that none is deleted under a reader.
    bool IsDataSelected(const ZDataToken& token, ExperimentUID scopeID, unsigned int index, const ZDataValue& value);
    void CheckDataRangeSelected(const ZDataToken& token, ExperimentUID scopeID, unsigned int startIndex,
                                QVector<ZDataValue>& values, bool addOnly);
    // The set of one selection, asked under the manager's mutex; the values
    // lose the selection bit when the selection has no set.
    bool IsDataSelected(const ExperimentUID& selectionID, unsigned int index, const ZDataValue& value);
    void CheckDataRangeSelected(const ExperimentUID& selectionID, unsigned int startIndex,
                                QVector<ZDataValue>& values, bool addOnly);
    // Whether the set of that selection, or any set of the token within the
    // scope, holds an active selection; asked under the manager's mutex.
    bool AnySelectionsActive(const ExperimentUID& selectionID) const;
    bool AnySelectionsActive(const ZDataToken& token, ExperimentUID scopeID) const;
    bool IsDataWithinSelectedDataRange(const ExperimentUID& selectionID, const ZDataValue& value) const;
    bool IsDataWithinSameSelectionSegment(const ExperimentUID& selectionID, unsigned int a, unsigned int b) const;
    bool IsDataWithinSameSelectionSegment(const ZDataToken& token, ExperimentUID scopeID, unsigned int a,
                                          unsigned int b);

    // Points first..last of the selection's data were deleted: index ranges
    // after them shift, ranges over them shrink or go. recoveryID names the
    // record that undoes it (all zero when nothing was recorded).
    void AdjustSelectionsForDataDeletion(ExperimentUID& recoveryID, const ZDataToken& token,
                                         const ExperimentUID& callerID, unsigned int first, unsigned int last,
                                         ExperimentUID selectionID);
    // Puts back the selections of that record; an unknown id does nothing.
    void RecoverSelectionsForDataUndeletion(ExperimentUID recoveryID);
    // Read by the tests; the core never asks.
    int GetNumberOfRecoveryRecords() const;

    // "SelectionScopeID": the id of the last scope in id order.
    void Save(QDomElement& element) override;
    // Selections are not restored from a document.
    void Open(QDomElement& element) override;

private:
    struct RecoveryRecord
    {
        ExperimentUID mRecoveryID;
        ZSelectionSetKey mKey;
        ZSelectionList mSavedSelections;
        ExperimentUID mCallerID;
        ExperimentUID mSelectionID;
    };

    ZSelectionManager() = default;
    ~ZSelectionManager() override;

    QVector<ZSelectionSet*> SetsOfLocked(const ZDataToken& token, const ExperimentUID& scopeID) const;

    mutable ZMutex mMutex;
    QMap<ExperimentUID, ZSelectionScope*> mScopes;
    QMap<ExperimentUID, ZSelectionInfo> mSelections;
    QList<RecoveryRecord*> mRecoveryRecords;

    static ZSelectionManager* sInstance;
};

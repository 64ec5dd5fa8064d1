#pragma once

#include "Events/ZEvent.h"
#include "Selections/ZSelection.h"
#include "Selections/ZSelectionEventArgs.h"

#include "Threads/ZMutex.h"

class ZDataInput;
class ZSelectionThread;

// Names the data of a selection set.
class ZSelectionSetKey : public ISavable
{
public:
    ZSelectionSetKey() = default;
    explicit ZSelectionSetKey(const ZDataToken& token) : mToken(token) {}

    const ZDataToken& GetDataToken() const { return mToken; }

    // "SelectionDataToken": the token's bytes as Base64.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

private:
    ZDataToken mToken;
};

// The selections of one piece of data: the user's selection and the internal
// ones the worker derived from it. Events are raised on the calling thread,
// never while the set's mutex is held.
class ZSelectionSet : public ISavable
{
public:
    explicit ZSelectionSet(const ZSelectionSetKey& key);
    ~ZSelectionSet() override;
    ZSelectionSet(const ZSelectionSet&) = delete;
    ZSelectionSet& operator=(const ZSelectionSet&) = delete;

    ZEvent<ZSelectionSet&, ZData::ZSelectionEventArgs&> SelectionAddedEvent;
    ZEvent<ZSelectionSet&, ZData::ZSelectionUpdatedEventArgs&> SelectionUpdatedEvent;
    ZEvent<ZSelectionSet&, ZData::ZSelectionEventArgs&> SelectionActivationChangedEvent;
    ZEvent<ZSelectionSet&, ZData::ZSelectionEventArgs&> SelectionRemovedEvent;

    const ZSelectionSetKey& GetKey() const { return mKey; }

    // Appends unless the id is held; announces a non-internal selection when asked, held or not.
    bool AddSelection(const ZSelection& selection, bool notify);
    void UpdateSelection(const ZSelection& selection, bool force, bool notify, const ZSelectionResult& result);
    void RemoveSelection(const ExperimentUID& id);
    void DeleteInternalSelections(const ExperimentUID& parentID);
    void DeleteAllSelectionsInSet();

    ZSelection GetSelection(const ExperimentUID& id) const;
    ExperimentUID GetSelectionID() const;
    void GetListOfSelections(ZSelectionList& list) const;
    void GetListOfAllSelections(ZSelectionList& list) const;
    int GetNumberOfSelectionsInSet() const;
    bool AnySelectionsActive() const;
    // Part of the operations this class offers; only the tests call it today.
    ZSelection FindMatchingSelection(const ZDataToken& token) const;

    bool IsDataSelected(unsigned int index, const ZDataValue& value);
    void CheckDataRangeSelected(unsigned int startIndex, QVector<ZDataValue>& values, bool addOnly);
    bool IsDataIndexSelected(unsigned int index);
    bool IsDataWithinSelectedDataRange(const ZDataValue& value) const;
    bool IsDataWithinSameSelectionSegment(unsigned int a, unsigned int b) const;
    bool CheckForMatchingDataRange(ZSelection& selection) const;

    // Maps every selection's indices through the input's reference indices.
    void UpdateSelectionIndicesForInput(ZDataInput* input);

    ZSelectionThread* GetSelectionThread() const { return mThread; }
    // Takes ownership.
    void SetSelectionThread(ZSelectionThread* thread);
    bool StopSelectionThread();

    void NotifySelectionAdded(const ZSelection& newSelection, const ZSelection& oldSelection);
    void NotifySelectionUpdated(const ZSelection& newSelection, const ZSelection& oldSelection,
                                const ZSelectionResult& result);
    void NotifySelectionActivationChanged(const ZSelection& newSelection, const ZSelection& oldSelection);
    void NotifySelectionRemoved(const ExperimentUID& id, const ZDataToken& token, const ZSelection& selection);
    void NotifyActivationChanged(const ZSelection& newSelection, const ZSelection& oldSelection);

    // One "Selection" child per selection.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

private:
    ZSelectionSetKey mKey;
    ZSelectionList mSelections;
    mutable ZMutex mMutex;
    ZSelectionThread* mThread = nullptr;
    ZSelection mPreviousSelection;
};

// Where a selection lives: its scope, the key of its data and its set (owned).
class ZSelectionInfo
{
public:
    ZSelectionInfo();
    ZSelectionInfo(const ExperimentUID& scopeID, const ZSelectionSetKey& key);

    void DeleteSelectionSet();

    ExperimentUID mScopeID;
    ZSelectionSetKey mKey;
    ZSelectionSet* mSet = nullptr;
};

// The selections of the bundles that share a scope id; it repeats their
// updated, activation and removed notifications.
class ZSelectionScope : public ISavable
{
public:
    explicit ZSelectionScope(const ExperimentUID& scopeID) : mScopeID(scopeID) {}

    ZEvent<ZSelectionScope&, ZData::ZSelectionEventArgs&> SelectionAddedEvent;
    ZEvent<ZSelectionScope&, ZData::ZSelectionUpdatedEventArgs&> SelectionUpdatedEvent;
    ZEvent<ZSelectionScope&, ZData::ZSelectionEventArgs&> SelectionActivationChangedEvent;
    ZEvent<ZSelectionScope&, ZData::ZSelectionEventArgs&> SelectionRemovedEvent;

    // Offered with the scope's interface; nothing here asks for it yet.
    bool Contains(const ZSelectionSetKey&) const { return false; }

    // Offered with the scope's interface; the set tells its own listeners.
    void NotifySelectionAdded(const ZSelection& newSelection, const ZSelection& oldSelection);
    void NotifySelectionUpdated(const ZSelection& newSelection, const ZSelection& oldSelection,
                                const ZSelectionResult& result);
    void NotifySelectionActivationChanged(const ZSelection& newSelection, const ZSelection& oldSelection);
    void NotifySelectionRemoved(const ExperimentUID& id, const ZDataToken& token, const ZSelection& selection);

    void Save(QDomElement&) override {}
    void Open(QDomElement&) override {}

private:
    ExperimentUID mScopeID;
};

#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <vector>

// An ordered list of listeners (duplicates allowed) that can be walked while
// the listeners add or remove entries. A walk goes over the entries listed
// when it begins and skips those removed before their turn; entries added
// during the walk wait for the next one.
template <typename T>
class ZListenerList
{
public:
    std::size_t size() const { return mEntries.size(); }
    bool empty() const { return mEntries.empty(); }
    const T& at(std::size_t index) const { return mEntries.at(index).item; }

    void Append(const T& item) { mEntries.push_back(Entry{item, mNextSerial++}); }

    // Index of the first entry that pred accepts, or -1.
    template <typename Pred>
    int IndexOf(Pred pred) const
    {
        for (std::size_t i = 0; i < mEntries.size(); ++i) {
            if (pred(mEntries[i].item))
                return int(i);
        }
        return -1;
    }
    template <typename Pred>
    bool Any(Pred pred) const
    {
        return IndexOf(pred) >= 0;
    }

    T TakeAt(std::size_t index)
    {
        T item = mEntries.at(index).item;
        mEntries.erase(mEntries.begin() + std::ptrdiff_t(index));
        return item;
    }
    // Removes every entry that pred accepts and hands them back in list order.
    template <typename Pred>
    std::vector<T> TakeIf(Pred pred)
    {
        auto kept = std::stable_partition(mEntries.begin(), mEntries.end(),
                                          [&pred](const Entry& e) { return !pred(e.item); });
        std::vector<T> taken;
        for (auto it = kept; it != mEntries.end(); ++it)
            taken.push_back(it->item);
        mEntries.erase(kept, mEntries.end());
        return taken;
    }
    std::vector<T> TakeAll()
    {
        std::vector<T> taken;
        for (const Entry& e : mEntries)
            taken.push_back(e.item);
        mEntries.clear();
        return taken;
    }

    // Calls visit(item) for every entry listed when the walk begins and still
    // listed at its turn, in list order. visit returns false to stop the walk;
    // it must do so if it destroyed this list.
    template <typename Visit>
    void Walk(Visit visit) const
    {
        if (mEntries.empty())
            return;
        const std::vector<Entry> snapshot = mEntries;
        for (const Entry& entry : snapshot) {
            const Entry* listed = StillListed(entry);
            if (!listed)
                continue;
            if (!visit(listed->item))
                return;
        }
    }

private:
    struct Entry
    {
        T item;
        quint64 serial; // increases along the list; an entry stored later never reuses one
    };

    const Entry* StillListed(const Entry& entry) const
    {
        // Serials ascend along the list, so a binary search finds the entry.
        auto it = std::lower_bound(mEntries.begin(), mEntries.end(), entry.serial,
                                   [](const Entry& e, quint64 serial) { return e.serial < serial; });
        if (it != mEntries.end() && it->serial == entry.serial)
            return &*it;
        return nullptr;
    }

    std::vector<Entry> mEntries;
    quint64 mNextSerial = 0;
};

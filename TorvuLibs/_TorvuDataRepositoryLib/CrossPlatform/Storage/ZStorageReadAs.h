#pragma once

#include "Storage/IDataStorage.h"

// Reads of one value kind served through a storage's reads of the other kind:
// numeric storages hand out text and the text storage hands out numbers.
namespace ZStorageReadAs {

template <typename Stored, typename Wanted>
ZData::DataError::Enum Value(const IDataStorage& storage, unsigned int index, Wanted& value)
{
    Stored stored;
    const ZData::DataError::Enum result = storage.GetDataAtIndex(index, stored);
    value = stored;
    return result;
}

template <typename Stored, typename Wanted>
ZData::DataError::Enum Range(const IDataStorage& storage, unsigned int first, unsigned int& count,
                             QVector<Wanted>& values)
{
    QVector<Stored> stored;
    const ZData::DataError::Enum result = storage.GetDataRangeAtIndex(first, count, stored);
    if (result != ZData::DataError::NoError)
        return result;
    values.resize(stored.size());
    for (int i = 0; i < stored.size(); ++i)
        values[i] = stored[i];
    return ZData::DataError::NoError;
}

} // namespace ZStorageReadAs

#pragma once

#include <QString>

namespace ZData {

// The result of the data operations; 15 and 17 are used beyond the named codes
// (a set, run or aggregated set not found; an operation the kind does not offer).
struct DataError
{
    enum Enum : qint32 {
        NoError = 0,
        UnitializedStorage = 1,
        InvalidIndex = 2,
        DataIsReadOnly = 3,
        StorageBufferError = 4,
        ValueNotFound = 5,
        InputIndexInvalid = 6,
        InputValueOutOfRange = 7,
        NoDataConnection = 8,
        FileSystemError = 9,
        InvalidOperation = 10,
        UndefinedResult = 11,
        InvalidValue = 12,
        StorageBufferOverflow = 13,
        TransactionIDNotFound = 14,
        DataSetNotFound = 15,
        NotOffered = 17,
    };
    static const QString names[18];
};

} // namespace ZData

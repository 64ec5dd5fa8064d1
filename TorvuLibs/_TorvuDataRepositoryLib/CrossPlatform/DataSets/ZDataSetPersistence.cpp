/*
 * Writes a data set to XML elements and reads it back in four forms: the full set with its
 * segments, its attributes alone, its symbol alone, and its undo records. The full form builds on
 * the attribute form and adds one child element per segment. Readers go by element and attribute
 * names shared with the writers, and mostly fall back to defaults or skip an entry when something
 * is missing. Opening the full form replaces the segments under the write lock, whereas opening
 * transactions adds to the undo stack already there.
 */
#include "DataSets/ZDataSet.h"

#include "DataSets/ZDataSegment.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataSetContainer.h"
#include "Storage/ZDataCache.h"
#include "Statistics/ZDataStats.h"
#include "Storage/ZIntervalCache.h"
#include "Symbols/ZDataSymbol.h"
#include "Threads/ZRecursiveReadWriteLock.h"
#include "Xml/DomUtils.h"

#include <QDebug>
#include <QDomDocument>

using ZData::DataError;
using StorageType = ZData::DataStorageType;
using Record = ZDataSet::ModifiedDataTransactionRecord;

namespace {

// These names are the stored format. Changing one makes elements written under the old name look
// absent to the readers below.
const QString kName = QStringLiteral("Name");
const QString kIndVarType = QStringLiteral("DataSetIndVarType");
const QString kSetID = QStringLiteral("DataSetID");
const QString kGroupNumber = QStringLiteral("DataGroupNumber");
const QString kGroup = QStringLiteral("DataGroup");
const QString kReadOnly = QStringLiteral("DataSetReadOnly");
const QString kZeroOffset = QStringLiteral("ZeroOffsetValue");
const QString kDeleted = QStringLiteral("DataHasBeenDeleted");
const QString kSymbol = QStringLiteral("DataSymbol");
const QString kSegment = QStringLiteral("DataSegmentElement");
const QString kStatistics = QStringLiteral("Statistics");
// The two older colour names are only looked for, not written; finding either one keeps the colour
// read from the file.
const QString kOldColor = QStringLiteral("Color");
const QString kOldRGBColor = QStringLiteral("RGBColor");

const QString kRecord = QStringLiteral("TransactionRecord");
const QString kRecordType = QStringLiteral("TransactionRecordType");
const QString kRecordID = QStringLiteral("TransactionRecordID");
const QString kOffset = QStringLiteral("OffsetTransaction");
const QString kDependentOffset = QStringLiteral("CurrentDependentDataOffset");
const QString kIndependentOffset = QStringLiteral("CurrentIndependentDataOffset");
const QString kExclusion = QStringLiteral("ExclusionTransaction");
const QString kRun = QStringLiteral("ExclusionRecoveryRecord");
const QString kRunAction = QStringLiteral("RecoveryAction");
const QString kRunBegin = QStringLiteral("RecoveryBeginIndex");
const QString kRunEnd = QStringLiteral("RecoveryEndIndex");
const QString kDeletion = QStringLiteral("DeletionTransaction");
const QString kRestoreIndex = QStringLiteral("RestoreIndex");
const QString kRestoreCount = QStringLiteral("RestoreCount");
const QString kIndependentColumn = QStringLiteral("IndependentStorageElement");
const QString kDependentColumn = QStringLiteral("DependentStorageElement");
const QString kStorageType = QStringLiteral("StorageType");
const QString kCacheCount = QStringLiteral("CacheDataCount");

using RunNameDelegate = ZTwoArgDelegate<ZDataSet, ZDataSet, ZData::IDataParameterControl&,
                                        ZData::ZDataParameterValueChangedEventArgs&>;

// An unsigned attribute; absent or not a number gives the default.
quint32 ReadUnsigned(const QDomElement& element, const QString& key, quint32 fallback = 0)
{
    bool ok = false;
    // Text with a minus sign is not an unsigned number either, so -5 gives the fallback, while 12
    // gives 12.
    const uint value = element.attribute(key).toUInt(&ok);
    return ok ? value : fallback;
}

int ReadInteger(const QDomElement& element, const QString& key, int fallback = 0)
{
    bool ok = false;
    const int value = element.attribute(key).toInt(&ok);
    return ok ? value : fallback;
}

QDomElement AppendChild(QDomElement& parent, const QString& tag)
{
    // The element has to come from the parent's own document. QDomElement is a handle to shared
    // data, so writing to the returned copy changes the tree.
    QDomElement child = parent.ownerDocument().createElement(tag);
    parent.appendChild(child);
    return child;
}

} // namespace

// ---- the full form ----

void ZDataSet::Save(QDomElement& element)
{
    // The attributes go on the set's own element and each segment gets a child of its own, in list
    // order, which Open relies on to restore the sequence.
    SaveAttributes(element);
    for (ZDataSegment* segment : mSegments) {
        QDomElement child = AppendChild(element, kSegment);
        segment->Save(child);
    }
}

void ZDataSet::Open(QDomElement& element)
{
    OpenAttributes(element);
    ZRecursiveWriteLocker locker(mLock);

    // A completed segment outside the list belongs to no one else and is deleted here. One inside
    // the list is handled with the list, so deleting it here too would free it twice.
    if (mCompletedSegment && !mSegments.contains(mCompletedSegment))
        delete mCompletedSegment;
    mCompletedSegment = mReceivingSegment = nullptr;
    // The first old segment is held back until it is known whether the document supplies any
    // usable one.
    ZDataSegment* aside = mSegments.isEmpty() ? nullptr : mSegments.takeFirst();
    qDeleteAll(mSegments);
    mSegments.clear();

    for (QDomElement child = element.firstChildElement(kSegment); !child.isNull();
         child = child.nextSiblingElement(kSegment)) {
        // The segment starts without storages, and its own Open is expected to make them from the
        // element, which is why both are checked afterwards.
        ZDataSegment* segment = CreateSegment(nullptr, nullptr);
        segment->Open(child);
        // A segment whose storages could not be made cannot be read or written.
        if (!segment->GetDependentStorage() || !segment->GetIndependentStorage()) {
            qWarning().noquote() << QStringLiteral("ZDataSet::Open: segment %1 of set %2 has no usable storages")
                                        .arg(mSegments.size())
                                        .arg(mSetID.toString());
            delete segment;
            // Only the unusable segment is lost; reading goes on with the next one.
            continue;
        }
        mSegments.append(segment);
    }

    // The list must not end up empty, since last() is called on it below. Loaded segments win,
    // then the old first segment without its points, then a new one with two buffer storages.
    if (!mSegments.isEmpty()) {
        delete aside;
    } else if (aside) {
        aside->ClearAllData();
        mSegments.append(aside);
    } else {
        const double epsilon = ZData::MaxMeasurementResolution / 10.0;
        IDataStorage* independent =
            ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::String, 10, epsilon, false, false);
        IDataStorage* dependent =
            ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::String, 10, epsilon, false, false);
        mSegments.append(CreateSegment(dependent, independent));
    }
    // Both pointers name the last segment, so the set comes back unbuffered whatever its state
    // before, and the next frame makes a second buffer.
    mReceivingSegment = mCompletedSegment = mSegments.last();
    // Start indexes follow from the segments actually kept, so a skipped one leaves no gap.
    AdjustSegmentIndexes();
    const QDomElement statistics = element.firstChildElement(kStatistics);
    if (!statistics.isNull()) {
        auto* stats = new ZDataStats;
        QDomElement child = statistics;
        stats->Open(child);
        // The old statistics are replaced only when the element has some; otherwise they stay.
        delete mStatistics;
        mStatistics = stats;
    }
}

// ---- the attribute form ----

void ZDataSet::SaveAttributes(QDomElement& element)
{
    element.setAttribute(kName, mName);
    DomUtils::WriteInt(element, kIndVarType, int(mIndependentVariableType));
    element.setAttribute(kSetID, mSetID.toString());
    DomUtils::WriteInt(element, kGroupNumber, mDataGroupNumber);
    DomUtils::WriteInt(element, kGroup, int(mDataGroup));
    DomUtils::WriteBool(element, kReadOnly, mReadOnly);
    DomUtils::WriteDouble(element, kZeroOffset, mZeroOffsetValue);
    DomUtils::WriteBool(element, kDeleted, mDataHasBeenDeleted);
    // The symbol element is written even without a symbol, and OpenAttributes then makes one for a
    // set that has none.
    QDomElement symbol = AppendChild(element, kSymbol);
    if (mSymbol)
        mSymbol->Save(symbol);
}

void ZDataSet::OpenAttributes(QDomElement& element)
{
    // A missing name, identifier or number is read as empty or 0 and replaces the present value.
    // The three attributes tested with hasAttribute below instead keep what the set already holds.
    mName = element.attribute(kName);
    mSetID = ExperimentUID(element.attribute(kSetID));
    mDataGroupNumber = ReadUnsigned(element, kGroupNumber);
    mDataGroup = ZData::DataParameter::DataGroup::Enum(ReadInteger(element, kGroup));
    mIndependentVariableType = ZData::IndependentVariableType::Enum(ReadInteger(element, kIndVarType));
    if (element.hasAttribute(kReadOnly))
        DomUtils::ReadBool(element, kReadOnly, mReadOnly);
    if (element.hasAttribute(kZeroOffset))
        DomUtils::ReadDouble(element, kZeroOffset, mZeroOffsetValue);
    if (element.hasAttribute(kDeleted))
        DomUtils::ReadBool(element, kDeleted, mDataHasBeenDeleted);

    QDomElement symbol = element.firstChildElement(kSymbol);
    if (!symbol.isNull()) {
        // Only a set without a symbol takes the next one of the shared sequence; an existing
        // symbol is read over in place.
        if (!mSymbol) {
            mSymbol = new ZDataSymbol;
            *mSymbol = ZDataSymbol::NextSymbol();
        }
        mSymbol->Open(symbol);
        // Only older files name a colour on the set's own element; it then stays.
        const bool oldColour = !element.firstChildElement(kOldColor).isNull() || element.hasAttribute(kOldRGBColor);
        // This has to follow the symbol's Open, or the colour from the file would replace the
        // container's preferred one.
        if (mContainer && mContainer->GetUsePreferredColor() && !oldColour)
            mSymbol->SetColor(mContainer->GetNewDataSetColor());
    }

    // Only a set that belongs to a data group listens for run name changes, and only if a
    // parameter control exists. The group has to be read before this test.
    if (mDataGroup != ZData::DataParameter::DataGroup::None)
        if (ZData::IDataParameterControl* control = ZData::RunParameterControl())
            control->RunNameChanged.Subscribe(RunNameDelegate(this, &ZDataSet::OnRunNameChanged));
}

// ---- the symbol form ----

void ZDataSet::SaveSymbolAttributes(QDomElement& element)
{
    DomUtils::WriteInt(element, kGroupNumber, mDataGroupNumber);
    QDomElement symbol = AppendChild(element, kSymbol);
    if (mSymbol)
        mSymbol->Save(symbol);
}

void ZDataSet::OpenSymbolAttributes(QDomElement& element)
{
    mDataGroupNumber = ReadUnsigned(element, kGroupNumber);
    QDomElement symbol = element.firstChildElement(kSymbol);
    // Without a symbol element just the group number changes, and no symbol of the sequence is
    // used up.
    if (symbol.isNull())
        return;
    if (!mSymbol)
        mSymbol = new ZDataSymbol;
    // Every call takes one symbol of the shared sequence.
    *mSymbol = ZDataSymbol::NextSymbol();
    // Read after the sequence symbol has been assigned, so that what the element holds takes
    // precedence over it.
    mSymbol->Open(symbol);
}

// ---- the transactions form ----

void ZDataSet::SaveTransactions(QDomElement& element)
{
    // Records are written from the bottom of the stack up and pushed in the same order on opening,
    // so the newest is undone first again.
    for (const Record* undo : mUndoStack) {
        QDomElement record = AppendChild(element, kRecord);
        DomUtils::WriteInt(record, kRecordType, unsigned(undo->mType));
        record.setAttribute(kRecordID, undo->mID.toString());
        if (const OffsetDataTransactionRecord* offset = undo->GetOffsetRecord()) {
            QDomElement child = AppendChild(record, kOffset);
            // The attribute's name carries the direction: an offset of 2.5 on the values is stored
            // under the dependent name, on the times under the independent one, and no separate
            // flag is written.
            DomUtils::WriteDouble(child, offset->mDependent ? kDependentOffset : kIndependentOffset, offset->mOffset);
        } else if (const IncludeExcludeTransactionRecord* runs = undo->GetIncludeExcludeRecord()) {
            QDomElement child = AppendChild(record, kExclusion);
            // Each run keeps its action with its first and last index, in recorded order.
            for (const IncludeExcludeRecoveryRec& run : runs->mRecords) {
                QDomElement entry = AppendChild(child, kRun);
                DomUtils::WriteInt(entry, kRunAction, run.mAction);
                DomUtils::WriteInt(entry, kRunBegin, run.mFirst);
                DomUtils::WriteInt(entry, kRunEnd, run.mLast);
            }
        } else if (const DeletedDataTransactionRecord* deletion = undo->GetDeletedRecord()) {
            QDomElement child = AppendChild(record, kDeletion);
            DomUtils::WriteInt(child, kRestoreIndex, deletion->mRestoreIndex);
            DomUtils::WriteInt(child, kRestoreCount, deletion->mRestoreCount);
            QDomElement independent = AppendChild(child, kIndependentColumn);
            SaveTransactionStorage(independent, deletion->mIndependent);
            QDomElement dependent = AppendChild(child, kDependentColumn);
            SaveTransactionStorage(dependent, deletion->mDependent);
        }
    }
}

void ZDataSet::SaveTransactionStorage(QDomElement& element, TransactionStorage* entry)
{
    // A missing storage leaves the column element empty. Its type then reads back as -1, while the
    // element itself is still there, as OpenTransactions requires.
    if (!entry)
        return;
    DomUtils::WriteInt(element, kStorageType, int(entry->mType));
    // Data and interval caches are saved with their contents. An index cache needs no more than
    // its count, and for other types just the type number is written.
    if ((entry->mType == StorageType::DataCache || entry->mType == StorageType::IntervalCache) && entry->mStorage)
        entry->mStorage->Save(element);
    else if (entry->mType == StorageType::IndexCache)
        DomUtils::WriteInt(element, kCacheCount, entry->mCount);
}

void ZDataSet::OpenTransactions(QDomElement& element)
{
    for (QDomElement child = element.firstChildElement(kRecord); !child.isNull();
         child = child.nextSiblingElement(kRecord)) {
        // A record without a readable type is treated as a deletion and must then pass the checks
        // for one.
        const int type = ReadInteger(child, kRecordType, Record::Deletion);
        const ExperimentUID id(child.attribute(kRecordID));
        Record* undo = nullptr;
        if (type == Record::Offset) {
            QDomElement offset = child.firstChildElement(kOffset);
            double value = 0.0;
            if (!offset.isNull()) {
                auto* record = new OffsetDataTransactionRecord;
                // If both names were present, the dependent one would win. With neither, the
                // record is dropped, since the direction of the offset is unknown.
                if (offset.hasAttribute(kDependentOffset)) {
                    record->mDependent = true;
                    DomUtils::ReadDouble(offset, kDependentOffset, value);
                } else if (offset.hasAttribute(kIndependentOffset)) {
                    record->mDependent = false;
                    DomUtils::ReadDouble(offset, kIndependentOffset, value);
                } else {
                    delete record;
                    record = nullptr;
                }
                if (record) {
                    record->mOffset = value;
                    undo = new Record(id, record);
                }
            }
        } else if (type == Record::IncludeExclude) {
            QDomElement exclusion = child.firstChildElement(kExclusion);
            if (!exclusion.isNull()) {
                auto* record = new IncludeExcludeTransactionRecord;
                for (QDomElement run = exclusion.firstChildElement(kRun); !run.isNull();
                     run = run.nextSiblingElement(kRun)) {
                    const quint32 action = ReadUnsigned(run, kRunAction);
                    // An entry with another action is left out, but the rest of its record is
                    // kept. A record left with no runs is still pushed.
                    if (action != 1 && action != 2)
                        continue;
                    IncludeExcludeRecoveryRec entry;
                    entry.mAction = action;
                    entry.mFirst = ReadUnsigned(run, kRunBegin);
                    entry.mLast = ReadUnsigned(run, kRunEnd);
                    record->mRecords.append(entry);
                }
                undo = new Record(id, record);
            }
        } else if (type == Record::Deletion) {
            QDomElement deletion = child.firstChildElement(kDeletion);
            // Looking for a child of a null element just gives another null element, so the three
            // can be fetched first and tested together.
            QDomElement independent = deletion.firstChildElement(kIndependentColumn);
            QDomElement dependent = deletion.firstChildElement(kDependentColumn);
            // Both columns have to be present, because a deletion is restored as pairs of time and
            // value.
            if (!deletion.isNull() && !independent.isNull() && !dependent.isNull()) {
                auto* record = new DeletedDataTransactionRecord(ReadUnsigned(deletion, kRestoreIndex));
                // A missing count stands for one deleted point, a missing restore index for 0.
                record->mRestoreCount = ReadUnsigned(deletion, kRestoreCount, 1);
                record->mIndependent = new TransactionStorage;
                record->mDependent = new TransactionStorage;
                OpenTransactionStorage(independent, record->mIndependent);
                OpenTransactionStorage(dependent, record->mDependent);
                undo = new Record(id, record);
            }
        }
        // Incomplete records and unknown types leave undo null and are passed over, so the stack
        // never receives a null entry.
        if (undo)
            mUndoStack.push(undo);
    }
}

void ZDataSet::OpenTransactionStorage(QDomElement& element, TransactionStorage* entry)
{
    if (!entry)
        return;
    // The entry owns its storage. Clearing pointer and count right away keeps a freed storage or
    // an old count from surviving if the type below turns out unknown.
    delete entry->mStorage;
    entry->mStorage = nullptr;
    entry->mCount = 0;
    // The fallback of -1 matches none of the storage types tested, so an absent type ends in the
    // last branch and not in whichever type has the number 0.
    const int type = ReadInteger(element, kStorageType, -1);
    if (type == StorageType::DataCache || type == StorageType::IntervalCache) {
        // The object is made from the stored type first, and then reads its contents from the same
        // element that carries the type.
        IDataStorage* storage = type == StorageType::DataCache ? static_cast<IDataStorage*>(new ZDataCache)
                                                               : new ZIntervalCache;
        storage->Open(element);
        entry->mType = type;
        entry->mStorage = storage;
    } else if (type == StorageType::IndexCache) {
        entry->mType = type;
        entry->mCount = ReadUnsigned(element, kCacheCount);
    } else {
        // Marks an entry without storage; SaveTransactionStorage writes just this number for it.
        entry->mType = -1;
    }
}

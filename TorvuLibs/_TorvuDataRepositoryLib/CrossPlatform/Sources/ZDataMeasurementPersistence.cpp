/*
 * Stores a measurement in an XML element and restores it. Saving writes the base source, the group
 * and two flags, then the data sets marked for saving, and finally two maps of snapshot numbers.
 * Opening reads in the same order and replaces what the object held, so the list and both maps are
 * emptied before they are filled. The two directions meet only in the names defined at the top.
 */
#include "Sources/ZDataMeasurement.h"

#include "DataSets/ZDataSet.h"
#include "Xml/DomUtils.h"

#include <QDomDocument>

#include <utility>

namespace {

// These names are the stored format. Renaming one makes older elements unreadable without an
// error, because Open takes a missing attribute or child as zero, false or empty.
const QString kDataGroup = QStringLiteral("DataGroup");
const QString kNeverPreviews = QStringLiteral("DataMeasNeverPreviews");
const QString kExpectsFramedData = QStringLiteral("DataMeasExpectsFramedData");
const QString kDataSet = QStringLiteral("DataSet");
const QString kScopeMap = QStringLiteral("NextScopeSnapshotMap");
const QString kFFTMap = QStringLiteral("NextFFTSnapshotMap");
const QString kMapEntry = QStringLiteral("NextSnapshotElement");
const QString kKeyGroup = QStringLiteral("KeyDataGroupType");
const QString kKeyNumber = QStringLiteral("KeyDataGroupNumber");
const QString kNumber = QStringLiteral("DataGroupNumber");

} // namespace

void ZDataMeasurement::Save(QDomElement& element)
{
    ZDataSource::Save(element);
    element.setAttribute(kDataGroup, mDataGroup);
    DomUtils::WriteBool(element, kNeverPreviews, mNeverPreviews);
    DomUtils::WriteBool(element, kExpectsFramedData, mExpectsFramedData);
    if (ShouldSaveDataSets()) {
        QList<ExperimentUID> ids;
        GetDataSetIDList(ids, ZData::DataSetFilter::AllSets);
        for (const ExperimentUID& id : ids) {
            // An id without a set, or a set that is not to be saved, is passed over and so will
            // not exist after Open.
            ZDataSet* set = GetDataSet(id);
            if (!set || !set->IsSaved())
                continue;
            QDomElement child = element.ownerDocument().createElement(kDataSet);
            set->Save(child);
            element.appendChild(child);
        }
    }
    // Written even when the data sets are not, so the numbering survives without them.
    SaveGroupTypeNumToSnapshotNumMaps(element);
}

void ZDataMeasurement::Open(QDomElement& element)
{
    ZDataSource::Open(element);
    mDataGroup = element.attribute(kDataGroup).toInt();
    // Reset first, so that a flag from before this call cannot survive if the element has no value
    // for it.
    mNeverPreviews = false;
    DomUtils::ReadBool(element, kNeverPreviews, mNeverPreviews);
    mExpectsFramedData = false;
    DomUtils::ReadBool(element, kExpectsFramedData, mExpectsFramedData);
    // Without this, opening into a measurement that already has sets would append to them.
    ClearDataSetList();
    for (QDomElement child = element.firstChildElement(kDataSet); !child.isNull();
         child = child.nextSiblingElement(kDataSet)) {
        auto* set = new ZDataSet(this);
        // The set is filled before it joins the list, so the list receives it with its content in
        // place.
        set->Open(child);
        AddDataSetToList(set);
    }
    OpenGroupTypeNumToSnapshotNumMaps(element);
}

void ZDataMeasurement::SaveGroupTypeNumToSnapshotNumMaps(QDomElement& element) const
{
    const std::pair<const QString*, const QMap<ZGroupDataTypeAndNumber, unsigned int>*> maps[] = {
        {&kScopeMap, &mNextScopeSnapshotNumbers}, {&kFFTMap, &mNextFFTSnapshotNumbers}};
    for (const auto& map : maps) {
        // An empty map leaves no element behind; Open clears both maps first and reads a missing
        // element as an empty map.
        if (map.second->isEmpty())
            continue;
        QDomElement child = element.ownerDocument().createElement(*map.first);
        SaveGroupTypeNumToSnapshotNumMap(child, *map.second);
        element.appendChild(child);
    }
}

void ZDataMeasurement::OpenGroupTypeNumToSnapshotNumMaps(QDomElement& element)
{
    mNextScopeSnapshotNumbers.clear();
    mNextFFTSnapshotNumbers.clear();
    QDomElement scope = element.firstChildElement(kScopeMap);
    if (!scope.isNull())
        OpenGroupTypeNumToSnapshotNumMap(scope, mNextScopeSnapshotNumbers);
    QDomElement fft = element.firstChildElement(kFFTMap);
    if (!fft.isNull())
        OpenGroupTypeNumToSnapshotNumMap(fft, mNextFFTSnapshotNumbers);
}

void ZDataMeasurement::SaveGroupTypeNumToSnapshotNumMap(QDomElement& element,
                                                        const QMap<ZGroupDataTypeAndNumber, unsigned int>& map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QDomElement entry = element.ownerDocument().createElement(kMapEntry);
        // The signed group is written as its unsigned bit pattern: -1 becomes 4294967295. Open
        // reads it with toUInt and casts back to -1, where toInt would fail and give 0.
        entry.setAttribute(kKeyGroup, QString::number(quint32(it.key().mDataGroup)));
        entry.setAttribute(kKeyNumber, QString::number(it.key().mGroupNumber));
        entry.setAttribute(kNumber, QString::number(it.value()));
        element.appendChild(entry);
    }
}

void ZDataMeasurement::OpenGroupTypeNumToSnapshotNumMap(QDomElement& element,
                                                        QMap<ZGroupDataTypeAndNumber, unsigned int>& map)
{
    for (QDomElement entry = element.firstChildElement(kMapEntry); !entry.isNull();
         entry = entry.nextSiblingElement(kMapEntry)) {
        const ZGroupDataTypeAndNumber key{qint32(entry.attribute(kKeyGroup).toUInt()),
                                          entry.attribute(kKeyNumber).toUInt()};
        // insert replaces the value of an equal key, so of duplicate entries the last one counts.
        map.insert(key, entry.attribute(kNumber).toUInt());
    }
}

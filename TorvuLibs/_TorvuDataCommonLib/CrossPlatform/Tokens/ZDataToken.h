#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Identifiers/ExperimentUID.h"
#include "Units/ZUnitType.h"
#include "Xml/ISavable.h"

#include <QByteArray>
#include <QString>

class QMimeData;

// Names a piece of repository data: a source, one of its data sets (or the
// null set for the source as a whole), the source's kind and the wanted unit.
class ZDataToken : private ISavable
{
public:
    constexpr ZDataToken() noexcept {}
    constexpr ZDataToken(const ExperimentUID& sourceID, const ExperimentUID& dataSetID,
                         ZData::DataSourceType::Enum sourceType, ZData::UnitType::Enum unit) noexcept
        : mSourceID(sourceID), mDataSetID(dataSetID), mSourceType(sourceType), mUnit(unit)
    {
    }
    explicit ZDataToken(const QMimeData& mimeData);
    ZDataToken(const ZDataToken& other) = default;
    ZDataToken& operator=(const ZDataToken& other) = default;
    ~ZDataToken() override = default;

    const ExperimentUID& GetDataSourceID() const { return mSourceID; }
    void SetDataSourceID(const ExperimentUID& id) { mSourceID = id; }
    const ExperimentUID& GetDataSetID() const { return mDataSetID; }
    void SetDataSetID(const ExperimentUID& id) { mDataSetID = id; }
    ZData::DataSourceType::Enum GetDataSourceType() const { return mSourceType; }
    // Lets the tests build tokens of any source type; the product sets it at construction.
    void SetDataSourceType(ZData::DataSourceType::Enum type) { mSourceType = type; }
    ZData::UnitType::Enum GetUnitOfMeasure() const { return mUnit; }
    void SetUnitOfMeasure(ZData::UnitType::Enum unit) { mUnit = unit; }

    bool IsGeneralToken() const;
    ZDataToken ToGeneralToken() const;
    // The source type does not take part.
    bool operator==(const ZDataToken& other) const;
    bool operator!=(const ZDataToken& other) const { return !(*this == other); }

    // Changes the unit when it is the current one or convertible to it.
    bool SetCompatibleUnitOfMeasure(ZData::UnitType::Enum unit);

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    QByteArray ToArray() const;
    static ZDataToken FromArray(const QByteArray& bytes);

    void SaveAsMimeData(QMimeData& mimeData) const;
    void SaveAsIndependentMimeData(QMimeData& mimeData) const;
    void SaveAsMimeData(QMimeData& mimeData, const QString& format) const;
    bool LoadFromMimeData(const QMimeData& mimeData);
    bool LoadFromIndependentMimeData(const QMimeData& mimeData);
    bool LoadFromMimeData(const QMimeData& mimeData, const QString& format);
    static bool IsConstantOrDataMeasurementType(const QMimeData& mimeData);
    static ZData::DataSourceType::Enum GetMimeDataSourceType(const QMimeData& mimeData);

    static const ZDataToken EMPTY_TOKEN;
    // Drawn once per run; the source id of the repository's wildcard token.
    static const ExperimentUID WildCardDataSourceID;
    static const QString sMimeTypeName;
    static const QString sIndependentMimeTypeName;

private:
    ExperimentUID mSourceID;
    ExperimentUID mDataSetID;
    ZData::DataSourceType::Enum mSourceType = ZData::DataSourceType::Undefined;
    ZData::UnitType::Enum mUnit = ZData::UnitType::None;
};

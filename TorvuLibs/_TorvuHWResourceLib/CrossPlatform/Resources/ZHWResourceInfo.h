/*
 * Lookups for hardware texts, icon names, resource paths and measurement units, answered by string
 * tag, by ID or by enum value. Its state is a set of maps keyed by tag or by integer type, and
 * their texts come from Initialize(), so name queries depend on that having run. The text getters
 * are const, while the two unit maps have non-const getters because a first call may still have to
 * build them. Shared use goes through Instance(), though the public constructors also allow
 * separate objects.
 */
#pragma once

#include "Enumerations/ZGenericMeasurementType.h"
#include "Enumerations/ZInterfaceType.h"
#include "Units/ZUnitType.h"
#include "Zelka/AccessoryDeviceType.h"
#include "Zelka/OutputDeviceType.h"

#include <QList>
#include <QMap>
#include <QString>
#include <memory>

// Entry of the two lazily built unit maps, holding the enum values as plain integers. The zero
// defaults matter because QMap::value() returns a default-constructed entry for an unknown key.
struct UnitTypeInfo
{
    qint32 unitType = 0;
    qint32 genericMeasurementType = 0;
};

// Because the edges are inclusive, a width is right - left + 1: {10, 20, 19, 29} spans 10 by 10.
// The default rectangle therefore covers the single point (0, 0) and isn't empty.
struct ZHWChannelHitRect
{
    qint32 rect[4] = {0, 0, 0, 0}; // left, top, right, bottom, edges inclusive
    qint32 channelID = 0;
};

struct ZHWInterfaceConnectionDiagram
{
    ZData::InterfaceType::Enum interfaceType = ZData::InterfaceType::NoInterface;
    QString imagePath;
    QList<ZHWChannelHitRect> channelHitRects;
};

// The process-wide hardware texts (from the "DatasheetStrings_<lang>.txt"
// tables) and resource locations.
//
// Initialize() writes the maps on the thread that loads the catalogue; the
// lazily built unit maps are written on first use. One lock guards both, so a
// lookup never sees a map half written.
class ZHWResourceInfo
{
public:
    static ZHWResourceInfo* Instance();

    ZHWResourceInfo();
    // Explicit, so that a QString can't turn silently into a whole resource object where one is
    // expected.
    explicit ZHWResourceInfo(const QString& stringTableFile);

    void Initialize();
    void BuildStringMaps();

    QString GetSensorDataSheetPath() const;
    QString GetFirmwarePath() const;
    QString GetHardwareImagePath() const;

    QString GetSensorIconFileName(int sensorID) const;
    QString GetPholexSensorIconString(int id) const;
    QString GetInterfaceIconString(int interfaceType, int variant) const;
    QString GetOutputIconFileName(Zelka::OutputDeviceType::Enum type) const;
    QString GetAccessoryIconFileName(Zelka::AccessoryDeviceType::Enum type) const;

    QString GetLocalizedSensorName(const QString& tag) const;
    QString GetEnglishSensorName(const QString& tag) const;
    QString GetLocalizedSensorName(int sensorID) const;
    QString GetLocalizedSensorListName(int sensorID) const;
    QString GetLocalizedSensorMeasurementName(const QString& tag) const;
    QString GetEnglishSensorMeasurementName(const QString& tag) const;
    QString GetLocalizedSensorMeasurementName(int sensorID, int measurementID) const;
    QString GetLocalizedMeasurementSymbolName(const QString& tag) const;
    QString GetLocalizedUnitName(const QString& tag) const;
    QString GetEnglishUnitName(const QString& tag) const;
    QString GetLocalizedUnitName(ZData::UnitType::Enum type) const;
    QString GetLocalizedGenericMeasurementName(const QString& tag) const;
    QString GetLocalizedGenericMeasurementName(ZData::GenericMeasurementType::Enum type) const;
    QString GetLocalizedInterfaceName(const QString& tag) const;
    QString GetLocalizedInterfaceName(ZData::InterfaceType::Enum type) const;
    QString GetLocalizedDescription(const QString& tag) const;

    bool GetGenericMeasurementTypeOfTypeTag(const QString& tag, ZData::GenericMeasurementType::Enum& type) const;

    // Returned by reference, not as a copy, so a caller that keeps the result depends on this
    // object staying alive.
    const QMap<QString, UnitTypeInfo>& GetUnitStringToUnitTypeInfoMap();
    const QMap<QString, UnitTypeInfo>& GetTypeStringToUnitTypeInfoMap();
    bool GetUnitTypeForSensorAndMeasurementID(int sensorID, int measurementID, ZData::UnitType::Enum& unitType);
    bool GetUnitTypeForGenericMeasurementType(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum& unitType);
    bool GetInterfaceConnectionDiagram(ZData::InterfaceType::Enum type, ZHWInterfaceConnectionDiagram& diagram) const;

    // The fixed (interface type, tag) rows behind the interface-type names.
    static const QList<QPair<int, QString>>& InterfaceTypeTags();

    QMap<qint32, QString> mInterfaceTypeNames;
    QMap<qint32, QString> mGenericMeasurementTags;
    // English texts are held beside the localized ones for units, sensors and measurements, the
    // three kinds that have a GetEnglish getter.
    QMap<QString, QString> mEnglishUnitStrings;
    QMap<QString, QString> mEnglishSensorStrings;
    QMap<QString, QString> mEnglishMeasurementStrings;
    QMap<QString, QString> mLocalizedUnitStrings;
    QMap<QString, QString> mLocalizedSensorStrings;
    QMap<QString, QString> mLocalizedMeasurementStrings;
    QMap<QString, QString> mLocalizedGenericMeasurementStrings;
    QMap<QString, QString> mLocalizedSymbolStrings;
    QMap<QString, QString> mLocalizedInterfaceStrings;
    QMap<QString, QString> mLocalizedDescriptionStrings;
    QMap<QString, UnitTypeInfo> mUnitStringToUnitTypeInfo;
    QMap<QString, UnitTypeInfo> mTypeStringToUnitTypeInfo;
    QString mDatasheetFolderName;
    QString mMissingTextMarker;
    QString mStringTableFile;

    // Being static, this is destroyed at program exit at the latest, so destructors of other
    // static objects shouldn't rely on Instance().
    static std::unique_ptr<ZHWResourceInfo> sInstance;

private:
    QString Marked(const QString& key) const;
    // The found flag is needed because an empty QString alone can't tell a missing key from an
    // empty text.
    static QString Lookup(const QMap<QString, QString>& map, const QString& key, bool* found);
    bool ParseStringTable(const QString& path, bool localized, bool english);
    void BuildUnitStringMap();
    void BuildTypeStringMap();

};

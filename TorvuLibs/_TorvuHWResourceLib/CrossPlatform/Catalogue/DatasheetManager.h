#pragma once

#include "Catalogue/DatasheetSummaryItem.h"
#include "Catalogue/NameValuePairVector.h"
#include "Enumerations/ZUKTimingConfiguration.h"
#include "Units/ZUnitType.h"

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <vector>

// A value that went through 16.16 fixed point, rounded back to five decimals
// (0.0999908 gives 0.1).
double AdjustFixedRoundingError(QString text);

// The process-wide datasheet catalogue "datasheets.xml": loaded once, then
// asked for sensor, interface and output datasheets, names, tags and units.
//
// Threads: every operation of the manager holds one recursive lock while it
// reads the document or fills its caches, so the load and the group caches
// never race with a lookup. The elements it hands out are handles into the
// document, as callers expect; after the load they are only read.
class DatasheetManager
{
public:
    static DatasheetManager* instance();

    DatasheetManager();

    // Catalogue and lookups.
    void SetLocale(const QString& locale);
    int SummarizeSensors();
    bool GetDatasheet(int sensorID, QDomElement& datasheet);
    bool GetInterfaceDatasheet(int interfaceType, QDomElement& datasheet);
    bool GetOutputDatasheet(int outputDeviceType, QDomElement& datasheet);
    QDomElement GetInterfacesDOMElement();
    const DatasheetSummaryItem* FindSummaryItem(int sensorID);
    int FindIconID(int sensorID);
    int FindPholexIconID(int sensorID);
    int FindMatchingAlternateSensorID(int sensorID) const;

    // Groups and summaries.
    bool IsSensorInGroup(int sensorID, int group);
    bool IsSensorInGroup(const DatasheetSummaryItem* item, int group);
    bool IsInterfaceInGroup(int interfaceID, int group);
    bool IsOutputInGroup(int outputID, int group);
    void GetSensorSummary(int group, std::vector<DatasheetSummaryItem>& items);
    void GetSensorSummary(int group, NameValuePairVector& pairs);
    void GetInterfaceSummary(int group, NameValuePairVector& pairs);
    int GetNumberOfBLECharacteristics(int interfaceType);

    // Timers.
    bool GetTimerTypes(const QList<unsigned int>& sensorIDs, QList<unsigned int>& timerIDs);
    bool GetTimerInfo(int timerID, QString& name, QStringList& measurementNames, QVector<bool>& measurementVisible,
                      QStringList& constantNames, QVector<double>& constantValues);
    bool GetUKTimerInfo(int timerID, ZData::UKTimingConfigurationType::Enum configuration,
                        ZData::UKTimingConfigurationEnableMeasurementMask::Enum enableMask, QString& name,
                        QStringList& measurementNames, QVector<bool>& measurementEnabled, QStringList& constantNames,
                        QVector<double>& constantValues);
    bool GetTimerConstantsInfo(int timerID, QVector<int>& constantIDs, QStringList& constantNames,
                               QStringList& unitNames, QVector<double>& values);

    // Ordered writer and reports.
    bool SaveAttrOrderedDatasheet(const QString& path, const QDomElement& element);
    bool SaveAttrOrderedDatasheet(const QString& path);
    bool DumpMeasurementInfo();
    bool DumpUnitGroupInfo();

    // Raw datasheets.
    bool ImportRawDS(const QString& fileName, const QByteArray& image, QDomElement& sensor);
    static QString MakeTagFromName(const QString& name);
    bool ConvertSdsToXml(const QString& path);
    bool BuildSdsFilesFromXmlFile();
    bool ExportRawDS(int, QByteArray&);
    // Folder BuildSdsFilesFromXmlFile writes to (a setting of the build machine).
    void SetSdsOutputFolder(const QString& folder);

    // Names and tags.
    QString GetSensorNameTagFromID(int sensorID);
    QString GetSensorListNameTagFromID(int sensorID);
    QString GetMeasurementNameTagFromID(int sensorID, int measurementID);
    QString GetUnitTypeTagFromID(int sensorID, int measurementID);
    int GetGenericMeasurementTypeFromTag(const QString& tag);
    QString GetGenericMeasurementTagFromType(int type);
    bool GetGenericMeasurementLists(QStringList& tags, QList<int>& types);

    // Units.
    int GetUnitTypeFromUnitTag(const QString& unitTag);
    QString GetUnitTagFromUnitType(int unitType);
    int GetUnitGroupTypeFromTag(const QString& groupTag);
    int GetUnitGroupTypeFromUnitTypeTag(const QString& unitTag);
    bool GetUnitNameIDListsFromGroupTag(const QString& groupTag, QStringList& unitTags, QList<int>& unitTypes);
    bool GetMeasurementIdUnitGroupLists(QList<int>& genericTypes, QStringList& groupTags, bool everyMeasurement);
    bool GetUnitScaleAndOffset(ZData::UnitType::Enum from, ZData::UnitType::Enum to, double& scale, double& offset);

    // Validation.
    bool ValidateDatasheet();

    // Selectable and default units.
    bool GetSelectableUnitTypesFromUnitTag(const QString& unitTag, const QString& selectionTag,
                                           QVector<ZData::UnitType::Enum>& units, ZData::UnitType::Enum& defaultUnit);
    bool GetUnitFormatTypesFromSensorMeasurement(int sensorID, int measurementID, ZData::UnitType::Enum& metric,
                                                 ZData::UnitType::Enum& usCustomary);

    QString mLocale;
    QString mDatasheetPath;
    QDomDocument mDatasheetDoc;
    std::vector<DatasheetSummaryItem> mSummaryItems;
    std::vector<std::vector<qint32>> mSensorGroups;
    std::vector<std::vector<qint32>> mInterfaceGroups;
    std::vector<std::vector<qint32>> mOutputGroups;

    static std::unique_ptr<DatasheetManager> sInstance;

private:
    enum class GroupKind { Sensor, Interface, Output };
    bool IsInGroup(GroupKind kind, int id, int group);
    QDomElement Section(const QString& name) const;
    QDomElement FindSensorMeasurement(int sensorID, int measurementID) const;
    void SortSummary(int group, std::vector<DatasheetSummaryItem>& items);
    template <typename AddMeasurement>
    void VisitTimer(int timerID, QString& name, AddMeasurement add);

    QString mSdsOutputFolder;
    // Lookups before the first summary find no sensor; that is said once.
    bool mSummarized = false;
    bool mUnsummarizedReported = false;
};

#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The application's own numbering of measured quantities (standard
// measurement ids) and units (standard unit ids: family * 256 + index), the
// conversions within a unit family, the string-table keys of unit names, and
// the sensor, measurement and unit names of the user's language read from
// "datasheet.lang".
//
// Lookups that miss add a default entry, as the import of old files relies on;
// one mutex covers construction and every lookup, since the data-engine thread
// and the import's pool thread both use the manager.
class MeasurementUnitManager
{
public:
    using IdPair = std::pair<int, int>;
    using ScaleOffset = std::pair<double, double>;

    static MeasurementUnitManager* getInstance();

    // Fills the tables and loads the translations in the language set now.
    MeasurementUnitManager();
    ~MeasurementUnitManager();
    MeasurementUnitManager(const MeasurementUnitManager&) = delete;
    MeasurementUnitManager& operator=(const MeasurementUnitManager&) = delete;

    ScaleOffset getScaleOffsetPairForStandardUnitId(int unitId);
    int getStandardMeasurementIdFromSensor(int sensorId, int measurementNumber);
    bool getStandardMeasurementIdFromSensor(int sensorId, int measurementNumber, IdPair& ids);
    // Part of the operations this class offers; only the tests call it today.
    int getStandardMeasurementIdFromUnitString(std::string unit);
    int getStandardUnitIdFromUnitString(std::string unit);
    IdPair getStandardMeasurementAndUnitFromUnitString(std::string unit);
    // Part of the operations this class offers; only the tests call it today.
    bool getStandardMeasurementIdFromUnitString(std::string unit, int& measurementId);
    bool getStandardUnitIdFromUnitString(std::string unit, int& unitId);
    int getStandardUnitIdFromStandardMeasurementId(int measurementId);
    bool getStandardUnitIdFromStandardMeasurementId(int measurementId, int& unitId);
    int getStandardMeasurementIdFromMeasurementName(std::string name);
    bool getStandardMeasurementIdFromMeasurementName(std::string name, int& measurementId);
    int getStandardUnitNameTranslationKey(int unitId);
    IdPair getStandardMeasurementIdAndUnitId(int sensorId, int measurementNumber, std::string measurementName,
                                             std::string unitString);
    // (unit id, string-table key) of every member of the unit's family, in family order.
    std::vector<IdPair> getUnitFamilyForStandardUnitId(int unitId);

    // Rebuilds the four translation maps from "datasheet.lang", in the
    // language of the user's setting or the given one.
    void initializeTranslationMaps();
    void initializeTranslationMaps(int primaryLanguage, int subLanguage);
    std::string getSensorNameTranslationForSensorId(int sensorId);
    std::string getMeasurementNameTranslationForSensorIdAndMeasId(int sensorId, int measurementNumber);
    std::string getUnitNameTranslationForSensorIdAndMeasId(int sensorId, int measurementNumber);
    // Part of the operations this class offers; only the tests call it today.
    std::string getUnitNameTranslationForEnglishName(std::string englishUnitName);

    // Table sizes, for the checks of the fixed tables.
    // Read by the tests; the core never asks.
    size_t GetUnitScaleOffsetCount() const { return mUnitScaleOffsets.size(); }
    size_t GetMeasurementDefaultUnitCount() const { return mMeasurementDefaultUnits.size(); }
    size_t GetSensorMeasurementCount() const { return mSensorMeasurementIds.size(); }
    size_t GetUnitStringCount() const { return mUnitStringIds.size(); }
    size_t GetStandardUnitCount() const { return mStandardUnitIds.size(); }
    size_t GetUnitNameKeyCount() const { return mUnitNameTranslationKeys.size(); }
    size_t GetMeasurementNameCount() const { return mMeasurementNameIds.size(); }

    static MeasurementUnitManager* sInstance;

private:
    void FillTables();
    void LoadTranslations(int primaryLanguage, int subLanguage);
    int UnitNameKey(int unitId);

    unsigned char* mLangFileData = nullptr;
    uint64_t mLangFileSize = 0;
    std::map<int, ScaleOffset> mUnitScaleOffsets;
    std::map<int, int> mMeasurementDefaultUnits;
    std::map<IdPair, IdPair> mSensorMeasurementIds;
    std::map<std::string, IdPair> mUnitStringIds;
    std::vector<int> mStandardUnitIds;
    std::map<std::string, std::string> mUnitNameTranslations;
    std::map<IdPair, std::string> mMeasurementNameTranslations;
    std::map<IdPair, std::string> mSensorUnitNameTranslations;
    std::map<int, std::string> mSensorNameTranslations;
    std::map<int, int> mUnitNameTranslationKeys;
    std::map<std::string, int> mMeasurementNameIds;

    std::recursive_mutex mMutex;
};

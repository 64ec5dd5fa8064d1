#pragma once

#include "viewmodels/BundleOwnerViewModel.h"

#include "Tokens/ZDataToken.h"

#include <QMap>
#include <QString>

namespace ZData {
class IDataBundlenD;
} // namespace ZData

namespace Zelka {
class ISensor;
class IZelka;
class SensorEventArgs;
} // namespace Zelka

// The map's request functions: the page's "Function" codes.
enum class GISMapViewModelFunction : int
{
    ConnectToGPSMeasurement = 1,
    ConnectToData = 2,
    ReadData = 3,
    ReadAllData = 4,
    BuildRunMap = 5,
    GetCurrentLocation = 6
};

// The plot symbol of a run on the map; any other value draws none.
struct GISMapViewSymbol
{
    enum Enum : qint32 { None = -1, Circle = 0, Diamond = 1, Square = 2 };
};

// The map display (view-model kind 13): a run's GPS track (longitude on
// input 0, latitude on input 1) with an attached measurement on input 2 of one
// n-input bundle, a plot symbol per run, the current position, and notices of
// GPS sensors coming and going. Lives on the data-engine thread.
class GISMapViewModel : public BundleOwnerViewModel
{
public:
    explicit GISMapViewModel(ExperimentUID id);
    ~GISMapViewModel() override;

    void HandleRequest(const rapidjson::Value& params, JSONDocument& reply) override;
    // The run-symbol map and the current symbol; the bundle is not saved.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    void OnDataSetAdded(ZData::IDataMeasurement& measurement, ZData::ZDataSetAddedEventArgs& args) override;
    void OnDataSetDeleted(ZData::IDataMeasurement& measurement, ZData::ZDataSetDeletedEventArgs& args) override;

    void CreateDataBundle();
    void ConnectToGPSMeasurement(unsigned int runNumber, JSONDocument& reply);
    void ConnectToData(const ExperimentUID& measurementID, int unitType, unsigned int runNumber, JSONDocument& reply);
    // A track page into result; false (result holding "DataError") when it fails.
    bool ReadData(unsigned int runNumber, unsigned int begin, unsigned int count, rapidjson::Value& result,
                  JSONDocument& reply);
    void ReadData(unsigned int runNumber, unsigned int begin, unsigned int count, JSONDocument& reply);
    void ReadAllData(unsigned int runNumber, JSONDocument& reply);
    void BuildRunMap(const ExperimentUID& measurementID, JSONDocument& reply);
    void GetCurrentLocation(JSONDocument& reply);

    static QString GetDataSymbolStringName(qint32 symbol);
    static qint32 NextDataSymbol(qint32 symbol);

    virtual void OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    virtual void OnBundleDataSetChanged(ZData::IDataBundle& bundle, ZData::ZInputDataSetChangedEventArgs& args);
    void OnDataStatsChanged(ZData::IDataBundle& bundle, ZData::ZDataStatsEventArgs& args);
    void OnSensorConnected(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnSensorDisconnected(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);

    // Read access for the tests and benchmarks.
    ZData::IDataBundlenD* GetDataBundle() const { return mBundle; }
    // Read by the tests; the core never asks.
    const QMap<quint32, qint32>& GetRunSymbolMap() const { return mRunSymbols; }
    qint32 GetCurrentRunSymbol() const { return mCurrentRunSymbol; }

    static const char* const JSONKey_IsConnected;
    static const char* const JSONKey_Longitude;
    static const char* const JSONKey_LongitudeFormatted;
    static const char* const JSONKey_Latitude;
    static const char* const JSONKey_LatitudeFormatted;
    static const char* const JSONKey_AttachedMeasurementValue;
    static const char* const JSONKey_AttachedMeasurmentFormatted;
    static const char* const JSONKey_ValueIsEmpty;
    static const char* const JSONKey_BeginDataIndex;
    static const char* const JSONKey_ReadCount;
    static const char* const JSONKey_Data;
    static const char* const JSONKey_HasMoreData;
    static const char* const JSONKey_PreviewData;

    static const char* const JSEvent_GPSSensorConnected;
    static const char* const JSEvent_GPSSensorDisconnected;
    static const char* const JSEvent_StatisticsComplete;

private:
    // False when a member is of another JSON type than the request takes.
    bool Dispatch(int function, const rapidjson::Value& params, JSONDocument& reply);
    bool HandleConnectToGPSMeasurement(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleConnectToData(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleReadData(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleReadAllData(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleBuildRunMap(const rapidjson::Value& params, JSONDocument& reply);
    void SubscribeDataChanged(bool subscribe);
    // Connects the GPS measurements of the sensor to inputs 0 and 1; values
    // are read into longitude and latitude when given and the sensor is connected.
    void ConnectGPSInputs(Zelka::ISensor* sensor, const ExperimentUID& runGroupID, double* longitude,
                          double* latitude);
    unsigned int RunOfInput(unsigned int input) const;
    QString GPSEventText(Zelka::ISensor* sensor, int connected) const;

    ZData::IDataBundlenD* mBundle = nullptr;
    qint32 mCurrentRunSymbol = GISMapViewSymbol::Circle;
    QMap<quint32, qint32> mRunSymbols;
};

/*
 * Supplies a map page with a GPS track and one attached measurement, run by run. A single bundle
 * holds three inputs: longitude, latitude and the attached values. Requests connect these inputs
 * to a run and read the rows back as JSON, while changes in the bundle, its statistics and the GPS
 * sensors go out as page events. The bundle's connections are shared by all of this, so a method
 * that moves them for its own use must put them back. A table of symbols per run, saved with the
 * document, gives each listed run its marker.
 */
#include "viewmodels/GISMapViewModel.h"

#include "Enumerations/ZSensorID.h"
#include "JSON/JSONHelper.h"
#include "request/EventManager.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"

#include "Bundles/IDataBundlenD.h"
#include "DataSets/IDataInfo.h"
#include "Events/ZDelegate.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/IRepository.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ISensorMeasurement.h"
#include "Sources/ZDataMeasurementEventArgs.h"
#include "Statistics/ZDataStatsEventArgs.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <limits>

const char* const GISMapViewModel::JSONKey_IsConnected = "IsConnected";
const char* const GISMapViewModel::JSONKey_Longitude = "Longitude";
const char* const GISMapViewModel::JSONKey_LongitudeFormatted = "LongitudeFormatted";
const char* const GISMapViewModel::JSONKey_Latitude = "Latitude";
const char* const GISMapViewModel::JSONKey_LatitudeFormatted = "LatitudeFormatted";
const char* const GISMapViewModel::JSONKey_AttachedMeasurementValue = "AttachedMeasurementValue";
const char* const GISMapViewModel::JSONKey_AttachedMeasurmentFormatted = "AttachedMeasurementFormatted";
const char* const GISMapViewModel::JSONKey_ValueIsEmpty = "IsValueEmpty";
const char* const GISMapViewModel::JSONKey_BeginDataIndex = "BeginDataIndex";
const char* const GISMapViewModel::JSONKey_ReadCount = "ReadCount";
const char* const GISMapViewModel::JSONKey_Data = "Data";
const char* const GISMapViewModel::JSONKey_HasMoreData = "HasMoreData";
const char* const GISMapViewModel::JSONKey_PreviewData = "PreviewData";

const char* const GISMapViewModel::JSEvent_GPSSensorConnected = "GPSSensorConnected";
const char* const GISMapViewModel::JSEvent_GPSSensorDisconnected = "GPSSensorDisconnected";
const char* const GISMapViewModel::JSEvent_StatisticsComplete = "StatisticsComplete";

namespace {

using Map = GISMapViewModel;
using Delegates = BundleDelegates<Map>;
using SensorDelegate = ZTwoArgDelegate<Map, Map, Zelka::IZelka&, Zelka::SensorEventArgs&>;

// These names are the stored format: Save writes them and Open looks for them. Renaming one would
// drop the symbols of documents already saved. kCurrentRunSymbol serves as both element and
// attribute name.
const char* const kRunSymbolMap = "RunSymbolMap";
const char* const kRunAndSymbol = "RunAndSymbol";
const char* const kRunNumber = "RunNumber";
const char* const kRunSymbol = "RunSymbol";
const char* const kCurrentRunSymbol = "CurrentRunSymbol";

// Positions of the inputs in the bundle. The constructor adds exactly three inputs, and the arrays
// in ReadData and ReadAllData are indexed in the same order.
const unsigned int kLongitude = 0;
const unsigned int kLatitude = 1;
const unsigned int kAttached = 2;
const unsigned int kInputCount = 3;
// A row with this attribute on any input is no track point.
const unsigned int kSkippedRow = 0x400;
// The row count ReadAllData passes to get a complete run. No column reaches this size, so
// HasMoreData comes out false for such a read.
const unsigned int kWholeRun = 0x7FFFFFFF;

// The GPS sensors and which of their measurements give longitude and latitude.
struct GPSSensor
{
    int mSensorID;
    int mLongitude;
    int mLatitude;
};
// The last two numbers are measurement IDs within the sensor, longitude first: the weather sensor
// has longitude in 6 and latitude in 5, the other two in 1 and 0.
const GPSSensor kGPSSensors[] = {{ZData::SensorID::WeatherPositionSensor, 6, 5},
                                 {ZData::SensorID::GPSSensor, 1, 0},
                                 {ZData::SensorID::FallbackGPSSensor, 1, 0}};

// The result points into the static table and must not be freed. Null means no sensor was given or
// its ID is not in the table.
const GPSSensor* GPSSensorOf(const Zelka::ISensor* sensor)
{
    if (!sensor)
        return nullptr;
    for (const GPSSensor& gps : kGPSSensors)
        if (gps.mSensorID == sensor->GetSensorID())
            return &gps;
    return nullptr;
}

bool IsEventSensor(const Zelka::ISensor* sensor)
{
    // Connecting sensors are taken only of the GPS sensors.
    return sensor && ZData::SensorID::IsGPSSensor(sensor->GetSensorID());
}

QString Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces);
}

// Anything but a TorvuMeasurement, null included, gives 0.0. A caller that must tell this from a
// real reading has to check beforehand.
double ReadOneValue(Zelka::IMeasurement* measurement)
{
    auto* torvu = dynamic_cast<TorvuMeasurement*>(measurement);
    return torvu ? torvu->ReadOneValue() : 0.0;
}

// Null may be passed in, since dynamic_cast of a null pointer gives null. The result is also null
// for a measurement that does not come from a sensor.
Zelka::IMeasurement* HardwareOf(ZData::IDataMeasurement* measurement)
{
    auto* sensor = dynamic_cast<ZData::ISensorMeasurement*>(measurement);
    return sensor ? sensor->GetMeasurement() : nullptr;
}

bool IsPresent(const ZDataValue& value)
{
    return value.IsValid();
}

// An empty cell becomes NaN, so that it cannot be mistaken for a real 0, which is a possible
// coordinate.
double NumberOf(const ZDataValue& value)
{
    return value.IsEmpty() ? std::numeric_limits<double>::quiet_NaN() : value.GetValue();
}

// Translates a run number into the ID of its data group, which TokenFor takes as the set ID.
// Without run control the ID is null.
ExperimentUID RunGroup(unsigned int runNumber)
{
    ZData::IDataParameterControl* runs = ZData::RunParameterControl();
    return runs ? runs->GetUniqueRunGroupID(runNumber) : ExperimentUID();
}

// The reverse way, from a data set to its run number. 0 is returned without run control.
unsigned int RunOfSet(const ExperimentUID& setID)
{
    ZData::IDataParameterControl* runs = ZData::RunParameterControl();
    return runs ? runs->GetCorrespondingRunNumber(setID) : 0;
}

// Callers get a token in either case and need no null check: without a repository one is built
// from the same parts, with an undefined source type.
ZDataToken TokenFor(const ExperimentUID& sourceID, const ExperimentUID& setID, ZData::UnitType::Enum unit)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository ? repository->GetDataToken(sourceID, setID, unit)
                      : ZDataToken(sourceID, setID, ZData::DataSourceType::Undefined, unit);
}

// The number routine for finite values; Qt's own E form otherwise, which the page's script cannot read.
QString ENumber(double value)
{
    // A finite value gets nine decimals, so 12.5 becomes 1.250000000E+01. NaN and infinity take
    // the other branch because Qt would print them as nan and inf, which are not script literals.
    return qIsFinite(value) ? QString::number(value, 'E', 9) : EventManager::FormatJavascriptNumber(value);
}

} // namespace

// The three inputs are added before any bundle event is subscribed, so setting them up does not
// reach the handlers of this class. The hardware events are subscribed even if no bundle could be
// made; their handlers test for that.
GISMapViewModel::GISMapViewModel(ExperimentUID id) : BundleOwnerViewModel(id, ViewModelType::GISMap, "GISMapViewModel")
{
    CreateDataBundle();
    if (mBundle) {
        // Empty tokens reserve the positions 0 to 2, so that later calls can connect any one input
        // without the others.
        for (unsigned int input = 0; input < kInputCount; ++input)
            mBundle->AddDataInput(ZDataToken::EMPTY_TOKEN);
        SetupToHandleRunAndDataSetEvents(mBundle, 0);
        SetupToHandleNumberFormattedEvents(mBundle);
        SubscribeDataChanged(true);
        mBundle->InputDataSetChangedEvent.Subscribe(Delegates::DataSet(this, &Map::OnBundleDataSetChanged));
        mBundle->StatisticsChangedEvent.Subscribe(Delegates::Stats(this, &Map::OnDataStatsChanged));
    }
    if (Zelka::IZelka* hardware = Zelka::Hardware()) {
        hardware->SensorConnected.Subscribe(SensorDelegate(this, &Map::OnSensorConnected));
        hardware->SensorDisconnected.Subscribe(SensorDelegate(this, &Map::OnSensorDisconnected));
    }
}

// Takes back the constructor's subscriptions first and releases the bundle last, as unsubscribing
// still needs it. An event that arrived after destruction would otherwise call into a dead object.
GISMapViewModel::~GISMapViewModel()
{
    if (mBundle) {
        ClearHandlingOfRunAndDataSetEvents(mBundle);
        ClearHandlingOfNumberFormattedEvents(mBundle);
        SubscribeDataChanged(false);
        mBundle->InputDataSetChangedEvent.Unsubscribe(Delegates::DataSet(this, &Map::OnBundleDataSetChanged));
        mBundle->StatisticsChangedEvent.Unsubscribe(Delegates::Stats(this, &Map::OnDataStatsChanged));
    }
    if (Zelka::IZelka* hardware = Zelka::Hardware()) {
        hardware->SensorConnected.Unsubscribe(SensorDelegate(this, &Map::OnSensorConnected));
        hardware->SensorDisconnected.Unsubscribe(SensorDelegate(this, &Map::OnSensorDisconnected));
    }
    // The bundle was created by the repository and goes back to it; it is not deleted here.
    if (mBundle)
        if (ZData::IRepository* repository = ZData::Repository())
            repository->ReleaseBundleInterface(mBundle);
    mBundle = nullptr;
    mRunSymbols.clear();
}

// Leaves mBundle null without a repository. The other methods test the pointer, so the view model
// then still answers, without data.
void GISMapViewModel::CreateDataBundle()
{
    ZData::IRepository* repository = ZData::Repository();
    mBundle = repository ? repository->CreateDataBundlenD(this) : nullptr;
    if (!mBundle)
        return;
    mBundle->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interleaved);
    // All inputs cut to their common length.
    mBundle->SetRealignmentMode(1);
    // Previews are kept in a window of one row. ReadData reports them apart from the recorded
    // rows, as PreviewData.
    mBundle->SetUsePreviewData(true);
    mBundle->SetPreviewWindowSize(1);
}

// Kept apart from the other subscriptions because ReadAllData switches this one off and on again
// around its temporary move of the inputs.
void GISMapViewModel::SubscribeDataChanged(bool subscribe)
{
    if (!mBundle)
        return;
    const Delegates::DataChanged changed(this, &Map::OnBundleDataChanged);
    if (subscribe)
        mBundle->BundleDataChangedEvent.Subscribe(changed);
    else
        mBundle->BundleDataChangedEvent.Unsubscribe(changed);
}

// A symbol without a name, such as None for a run that has no entry, gives an empty text.
QString GISMapViewModel::GetDataSymbolStringName(qint32 symbol)
{
    switch (symbol) {
    case GISMapViewSymbol::Circle:
        return QStringLiteral("circle");
    case GISMapViewSymbol::Diamond:
        return QStringLiteral("diamond");
    case GISMapViewSymbol::Square:
        return QStringLiteral("square");
    default:
        return QString();
    }
}

// Steps through the symbols in a circle: after Square comes Circle again. A larger number, which
// an opened document might hold, also leads back to Circle. Adding one relies on the symbols being
// numbered without gaps and Square being the last.
qint32 GISMapViewModel::NextDataSymbol(qint32 symbol)
{
    return symbol >= GISMapViewSymbol::Square ? GISMapViewSymbol::Circle : symbol + 1;
}

// ---- persistence ----

void GISMapViewModel::Save(QDomElement& element)
{
    // New elements have to be created by the document that owns the target element.
    QDomDocument document = element.ownerDocument();
    QDomElement map = document.createElement(QLatin1String(kRunSymbolMap));
    // One child per run, with the run number and the symbol's number as attributes.
    for (auto it = mRunSymbols.constBegin(); it != mRunSymbols.constEnd(); ++it) {
        QDomElement entry = document.createElement(QLatin1String(kRunAndSymbol));
        entry.setAttribute(QLatin1String(kRunNumber), QString::number(it.key()));
        entry.setAttribute(QLatin1String(kRunSymbol), QString::number(it.value()));
        map.appendChild(entry);
    }
    element.appendChild(map);
    // The symbol for the next new run is stored too, so the sequence goes on after reopening
    // instead of starting over.
    QDomElement current = document.createElement(QLatin1String(kCurrentRunSymbol));
    current.setAttribute(QLatin1String(kCurrentRunSymbol), QString::number(mCurrentRunSymbol));
    element.appendChild(current);
}

// Entries are merged into the table: a run that is already there is overwritten and others stay.
// An attribute that is missing or not a number reads as 0. Without the current-symbol element the
// present value is kept.
void GISMapViewModel::Open(QDomElement& element)
{
    const QDomElement map = element.firstChildElement(QLatin1String(kRunSymbolMap));
    for (QDomElement entry = map.firstChildElement(QLatin1String(kRunAndSymbol)); !entry.isNull();
         entry = entry.nextSiblingElement(QLatin1String(kRunAndSymbol)))
        mRunSymbols[entry.attribute(QLatin1String(kRunNumber)).toUInt()] =
                entry.attribute(QLatin1String(kRunSymbol)).toInt();
    const QDomElement current = element.firstChildElement(QLatin1String(kCurrentRunSymbol));
    if (!current.isNull())
        mCurrentRunSymbol = current.attribute(QLatin1String(kCurrentRunSymbol)).toInt();
}

// ---- requests ----

void GISMapViewModel::HandleRequest(const rapidjson::Value& params, JSONDocument& reply)
{
    // Dispatch returns false if a parameter was refused, and AnswerRequest receives that result
    // through the callback.
    AnswerRequest(params, reply, [&](int function) { return Dispatch(function, params, reply); });
}

// A code outside the enumeration falls through the switch and returns true with nothing added to
// the reply.
bool GISMapViewModel::Dispatch(int function, const rapidjson::Value& params, JSONDocument& reply)
{
    using Function = GISMapViewModelFunction;
    switch (Function(function)) {
    case Function::ConnectToGPSMeasurement: return HandleConnectToGPSMeasurement(params, reply);
    case Function::ConnectToData: return HandleConnectToData(params, reply);
    case Function::ReadData: return HandleReadData(params, reply);
    case Function::ReadAllData: return HandleReadAllData(params, reply);
    case Function::BuildRunMap: return HandleBuildRunMap(params, reply);
    case Function::GetCurrentLocation: GetCurrentLocation(reply); return true;
    }
    return true;
}

// A wrongly typed run number returns false. A missing one returns true but connects nothing, so
// the reply gets no result.
bool GISMapViewModel::HandleConnectToGPSMeasurement(const rapidjson::Value& params, JSONDocument& reply)
{
    // Each member of another type than its own refuses the request.
    ParamReader read(params);
    const rapidjson::Value* run = read.Find(JSONKey_RunNumber, ParamType::UInt);
    if (read.Refused())
        return false;
    if (run)
        ConnectToGPSMeasurement(run->GetUint(), reply);
    return true;
}

// The run and the unit type must both be there for anything to happen; if one is missing the
// request passes without a result. The measurement ID is optional and stays null if it is absent
// or unreadable.
bool GISMapViewModel::HandleConnectToData(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    const rapidjson::Value* run = read.Find(JSONKey_RunNumber, ParamType::UInt);
    const rapidjson::Value* unit = read.Find(JSONKey_MeasurementUnitType, ParamType::Int);
    if (read.Refused())
        return false;
    if (!unit || !run)
        return true;
    // An id of another type names no measurement.
    ExperimentUID measurementID;
    ParamReader::IdOf(read.Optional(JSONKey_MeasurementEUID, ParamType::String), measurementID);
    ConnectToData(measurementID, unit->GetInt(), run->GetUint(), reply);
    return true;
}

// All three numbers are needed before rows are read. A missing one is passed over, a wrongly typed
// one refuses the request.
bool GISMapViewModel::HandleReadData(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    const rapidjson::Value* run = read.Find(JSONKey_RunNumber, ParamType::UInt);
    const rapidjson::Value* begin = read.Find(JSONKey_BeginDataIndex, ParamType::UInt);
    const rapidjson::Value* count = read.Find(JSONKey_ReadCount, ParamType::UInt);
    if (read.Refused())
        return false;
    if (begin && count && run)
        ReadData(run->GetUint(), begin->GetUint(), count->GetUint(), reply);
    return true;
}

bool GISMapViewModel::HandleReadAllData(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    const rapidjson::Value* run = read.Find(JSONKey_RunNumber, ParamType::UInt);
    if (read.Refused())
        return false;
    if (run)
        ReadAllData(run->GetUint(), reply);
    return true;
}

// Id fails both for an absent and for a refused parameter, so the return value asks Refused: an
// absent ID is accepted and no map is built.
bool GISMapViewModel::HandleBuildRunMap(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    ExperimentUID id;
    if (read.Id(JSONKey_MeasurementEUID, id))
        BuildRunMap(id, reply);
    return !read.Refused();
}

// Points the longitude and latitude inputs at the sensor's own measurements for the given run. The
// two output pointers may be null; they are written only for a connected sensor, so callers must
// preset them. An unknown sensor or a missing bundle changes nothing. Alignment is not paused
// here, that is left to the caller.
void GISMapViewModel::ConnectGPSInputs(Zelka::ISensor* sensor, const ExperimentUID& runGroupID, double* longitude,
                                       double* latitude)
{
    const GPSSensor* gps = GPSSensorOf(sensor);
    if (!gps || !mBundle)
        return;
    for (Zelka::IMeasurement* measurement : sensor->Measurements(false)) {
        if (!measurement)
            continue;
        const int id = measurement->GetID();
        if (id != gps->mLongitude && id != gps->mLatitude)
            continue;
        // Measurements with other IDs were skipped above, so one that is not the longitude is the
        // latitude.
        const bool isLongitude = id == gps->mLongitude;
        mBundle->ConnectInputToData(isLongitude ? kLongitude : kLatitude,
                                    TokenFor(measurement->GetExperimentUID(), runGroupID, measurement->GetUnitType()));
        double* value = isLongitude ? longitude : latitude;
        if (value && sensor->IsSensorConnected())
            *value = ReadOneValue(measurement);
    }
}

// Connects the track to the first GPS sensor found and answers with its present position.
void GISMapViewModel::ConnectToGPSMeasurement(unsigned int runNumber, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    const ExperimentUID runGroup = RunGroup(runNumber);
    Zelka::ISensor* found = nullptr;
    Zelka::ISensor* fallback = nullptr;
    if (Zelka::IZelka* hardware = Zelka::Hardware())
        for (Zelka::ISensor* sensor : hardware->GetSensors()) {
            // The first sensor that passes the GPS test wins. A sensor with the fallback ID is
            // remembered beside it and used only if none was found.
            if (!found && IsEventSensor(sensor))
                found = sensor;
            else if (!fallback && sensor && sensor->GetSensorID() == ZData::SensorID::FallbackGPSSensor)
                fallback = sensor;
        }
    Zelka::ISensor* sensor = found ? found : fallback;
    rapidjson::Value result(rapidjson::kObjectType);
    // With no sensor or no bundle the inputs keep their connections and the page just learns that
    // nothing is connected.
    if (!sensor || !mBundle) {
        JSONHelper::WriteBool(result, JSONKey_IsConnected, false, allocator);
        reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
        return;
    }
    // Paused so that the two inputs are not aligned in between, when one is already on the new
    // sensor or run and the other is still on the old one.
    mBundle->PauseAlignment();
    double longitude = 0.0;
    double latitude = 0.0;
    ConnectGPSInputs(sensor, runGroup, &longitude, &latitude);
    mBundle->ResumeAlignment(false);
    const bool connected = sensor->IsSensorConnected();
    // The position is written only for a connected sensor; otherwise the members are absent and
    // the preset 0.0 values are not sent.
    if (connected) {
        JSONHelper::WriteDouble(result, JSONKey_Longitude, longitude, allocator);
        JSONHelper::WriteDouble(result, JSONKey_Latitude, latitude, allocator);
    }
    JSONHelper::WriteBool(result, JSONKey_IsConnected, connected, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// Puts a measurement on the attached input and brings the track along to the same run. The reply
// names the run and its symbol. Without a bundle no result is added.
void GISMapViewModel::ConnectToData(const ExperimentUID& measurementID, int unitType, unsigned int runNumber,
                                    JSONDocument& reply)
{
    if (!mBundle)
        return;
    auto& allocator = reply.GetAllocator();
    const ExperimentUID runGroup = RunGroup(runNumber);
    const ZDataToken token = TokenFor(measurementID, runGroup, ZData::UnitType::Enum(unitType));
    const int tokenMode = mBundle->GetGenericTokenMode();
    // Mode 0 applies just while the inputs are connected; the previous mode is restored at the
    // end.
    mBundle->SetGenericTokenMode(0);
    mBundle->PauseAlignment();
    mBundle->ConnectInputToData(kAttached, token);
    // The run is taken from the data set the input really got, not from the request. If there is
    // none, 0 is reported and the symbol lookup normally finds nothing.
    ZData::IDataInfo* set = mBundle->GetInputDataInfo(kAttached);
    const unsigned int run = set ? set->GetDataGroupNumber() : 0;
    const qint32 symbol = mRunSymbols.value(run, GISMapViewSymbol::None);
    // The track moves to the run shown.
    for (unsigned int input : {kLongitude, kLatitude}) {
        // Source and unit of the input stay as they are; only the run in the token changes.
        const ZDataToken current = mBundle->GetDataTokenForInput(input);
        mBundle->ConnectInputToData(input, TokenFor(current.GetDataSourceID(), runGroup, current.GetUnitOfMeasure()));
    }
    mBundle->ResumeAlignment(false);
    mBundle->SetGenericTokenMode(tokenMode);
    rapidjson::Value result(rapidjson::kObjectType);
    JSONHelper::WriteUint(result, JSONKey_RunNumber, run, allocator);
    JSONHelper::WriteQString(result, JSONKey_DataSymbol, GetDataSymbolStringName(symbol), allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// Reads the rows begin to begin + count from the inputs as they are connected now. runNumber does
// not choose the data, it is merely repeated in the reply, so the caller must have connected that
// run. Returns false with a DataError in the result if the attached input is not connected or a
// read fails. Attaching result to the reply is left to the caller.
bool GISMapViewModel::ReadData(unsigned int runNumber, unsigned int begin, unsigned int count,
                               rapidjson::Value& result, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    result.SetObject();
    if (!mBundle || mBundle->GetNumberOfInputs() < kInputCount || !mBundle->IsInputConnectedToData(kAttached)) {
        JSONHelper::WriteInt(result, JSONKey_DataError, ZData::DataError::NoDataConnection, allocator);
        return false;
    }
    ZData::IDataInfo* set = mBundle->GetInputDataInfo(kLongitude);
    // Decides whether a failed read counts as an error: for a run without data it does not, and
    // the page gets an empty list instead.
    const bool hasData = set && set->HasData();
    QVector<ZDataValue> values[kInputCount];
    QVector<ZStringValue> texts[kInputCount];
    // A numeric column's texts are its values formatted with the input's formatter, as the
    // bundle's text read would give them: the values are then read once, not twice.
    bool formatHere[kInputCount] = {};
    ZNumberFormatter formatters[kInputCount];
    for (unsigned int input = 0; input < kInputCount; ++input) {
        const ZData::DataError::Enum valueError =
                mBundle->GetDataRangeAtIndexFromInput(input, begin, count, values[input]);
        // For a numeric column this one read is enough, and its formatter is fetched in place of
        // texts. Any other column needs a second read for the texts, and the outcome of that one
        // decides about the error.
        const ZData::IDataMeasurement* source = mBundle->GetDataMeasurementAccess(input);
        formatHere[input] = source && source->GetDataType() == ZData::DataType::Numeric;
        ZData::DataError::Enum error = valueError;
        if (formatHere[input])
            formatters[input] = mBundle->GetCurrentNumberFormatterForInput(input);
        else
            error = mBundle->GetDataRangeAtIndexFromInput(input, begin, count, texts[input]);
        if (error != ZData::DataError::NoError && hasData) {
            JSONHelper::WriteInt(result, JSONKey_DataError, ZData::DataError::NoDataConnection, allocator);
            return false;
        }
    }
    // Only rows present in all three columns can be points: with 100, 100 and 80 values, 80 rows
    // are used.
    const int rows = std::min({values[0].size(), values[1].size(), values[2].size()});
    // The rows of this table follow the input order, so kKeys[input] fits values[input].
    static const char* const kKeys[kInputCount][2] = {
            {JSONKey_Longitude, JSONKey_LongitudeFormatted},
            {JSONKey_Latitude, JSONKey_LatitudeFormatted},
            {JSONKey_AttachedMeasurementValue, JSONKey_AttachedMeasurmentFormatted}};
    // The points, the bulk of the reply, are written straight: "Data" is two objects deep.
    JSONDocument::ValueWriter& points = reply.WriteValue(2);
    points.StartArray();
    // One object is reused for all rows, which is why an empty cell has to clear it below; it
    // would otherwise repeat the text of an earlier cell.
    ZStringValue formatted;
    for (int row = 0; row < rows; ++row) {
        const ZDataValue* value[kInputCount] = {&values[0].at(row), &values[1].at(row), &values[2].at(row)};
        // The attributes are combined first, so the mark on a single input is enough to drop the
        // row.
        if ((value[0]->GetAttributes() | value[1]->GetAttributes() | value[2]->GetAttributes()) & kSkippedRow)
            continue;
        points.StartObject();
        for (unsigned int input = 0; input < kInputCount; ++input) {
            points.Key(kKeys[input][0]);
            // An empty cell is passed on as NaN, and the IsValueEmpty flag below tells the page
            // about such rows.
            points.Double(NumberOf(*value[input]));
            points.Key(kKeys[input][1]);
            if (formatHere[input]) {
                if (value[input]->IsEmpty())
                    formatted.SetEmpty();
                else
                    formatted.FormatDataValue(*value[input], formatters[input]);
                points.Text(formatted.GetText());
                continue;
            }
            // The text column may be shorter than the values; the missing texts are sent as empty
            // ones.
            points.Text(row < texts[input].size() ? texts[input].at(row).GetText() : QString());
        }
        points.Key(JSONKey_ValueIsEmpty);
        // True as soon as one of the three values is missing, not only the attached one.
        points.Bool(!(IsPresent(*value[0]) && IsPresent(*value[1]) && IsPresent(*value[2])));
        points.EndObject();
    }
    points.EndArray();
    // Stands in the result for the points already written; it is added below under "Data".
    rapidjson::Value mark = reply.Mark(points);
    // A preview is sent only if all three inputs have one, because a position without its value,
    // or the reverse, makes no point.
    if (mBundle->InputHasPreviewData(kLongitude) && mBundle->InputHasPreviewData(kLatitude)
        && mBundle->InputHasPreviewData(kAttached)) {
        ZDataValue preview[kInputCount];
        for (unsigned int input = 0; input < kInputCount; ++input)
            mBundle->GetCurrentPreviewValue(input, preview[input]);
        rapidjson::Value object(rapidjson::kObjectType);
        JSONHelper::WriteDouble(object, JSONKey_Longitude, NumberOf(preview[kLongitude]), allocator);
        JSONHelper::WriteDouble(object, JSONKey_Latitude, NumberOf(preview[kLatitude]), allocator);
        JSONHelper::WriteDouble(object, JSONKey_AttachedMeasurementValue, NumberOf(preview[kAttached]), allocator);
        JSONHelper::WriteBool(object, JSONKey_ValueIsEmpty,
                              !(IsPresent(preview[0]) && IsPresent(preview[1]) && IsPresent(preview[2])), allocator);
        JSONHelper::WriteJSONValue(result, JSONKey_PreviewData, object, allocator);
    }
    JSONHelper::WriteJSONValue(result, JSONKey_Data, mark, allocator);
    // A full page means there may be more. Asking for 100 rows and getting 100 gives true, getting
    // 60 gives false. The values read are counted and not the points written, since skipped rows
    // would otherwise end the paging too early. A run that ends exactly with the page costs one
    // more, empty read.
    JSONHelper::WriteBool(result, JSONKey_HasMoreData, hasData && unsigned(values[kLongitude].size()) >= count,
                          allocator);
    JSONHelper::WriteUint(result, JSONKey_RunNumber, runNumber, allocator);
    return true;
}

// The result is added whether or not the read succeeded, so the page also receives the DataError.
void GISMapViewModel::ReadData(unsigned int runNumber, unsigned int begin, unsigned int count, JSONDocument& reply)
{
    rapidjson::Value result(rapidjson::kObjectType);
    ReadData(runNumber, begin, count, result, reply);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, reply.GetAllocator());
}

// Answers with a complete run and its extremes, even if another run is being shown. The inputs are
// moved to the requested run, read, and put back, while the data-changed event is switched off. An
// exit between these steps would leave the page without events or on the wrong run, so the early
// return comes before them.
void GISMapViewModel::ReadAllData(unsigned int runNumber, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    if (!mBundle || mBundle->GetNumberOfInputs() < kInputCount) {
        JSONHelper::WriteInt(result, JSONKey_DataError, ZData::DataError::NoDataConnection, allocator);
        reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
        return;
    }
    // The tokens to go back to. They also supply the source and unit for the tokens of the
    // requested run.
    ZDataToken remembered[kInputCount];
    for (unsigned int input = 0; input < kInputCount; ++input)
        remembered[input] = mBundle->GetDataTokenForInput(input);
    // The temporary realignment raises no page event.
    SubscribeDataChanged(false);
    const ExperimentUID runGroup = RunGroup(runNumber);
    bool moved[kInputCount] = {};
    ZDataToken tokens[kInputCount];
    for (unsigned int input = 0; input < kInputCount; ++input) {
        tokens[input] = TokenFor(remembered[input].GetDataSourceID(), runGroup, remembered[input].GetUnitOfMeasure());
        // Remembers which inputs have to move, so that just those are reconnected and later
        // restored.
        moved[input] = !(tokens[input] == remembered[input]);
    }
    // Inputs already on the run keep their aligned rows.
    const bool realign = moved[0] || moved[1] || moved[2];
    if (realign) {
        mBundle->PauseAlignment();
        for (unsigned int input = 0; input < kInputCount; ++input)
            if (moved[input])
                mBundle->ConnectInputToData(input, tokens[input]);
        // The new alignment must be finished at this point because the rows are read right after
        // it. ResumeAlignment follows only once the old tokens are back.
        mBundle->CompleteAlignment(0xFFFFFFFFu, false);
    }
    ReadData(runNumber, 0, kWholeRun, result, reply);

    QList<ZPhysicalQuantity> statistics;
    // Asked while the inputs are still on the requested run; after the restore the figures would
    // belong to the run shown. Entry 0 is taken as the minimum and entry 1 as the maximum, and a
    // missing one becomes NaN.
    mBundle->GetImmediateStats(kAttached, statistics);
    const double minimum = statistics.size() > 0 ? NumberOf(statistics.at(0)) : qQNaN();
    const double maximum = statistics.size() > 1 ? NumberOf(statistics.at(1)) : qQNaN();
    ZNumberFormatter formatter = mBundle->GetCurrentNumberFormatterForInput(kAttached);
    JSONHelper::WriteDouble(result, JSONKey_MinValue, minimum, allocator);
    JSONHelper::WriteQString(result, JSONKey_MinValueFormatted, formatter.FormatString(minimum), allocator);
    JSONHelper::WriteDouble(result, JSONKey_MaxValue, maximum, allocator);
    JSONHelper::WriteQString(result, JSONKey_MaxValueFormatted, formatter.FormatString(maximum), allocator);

    // The old tokens go back before alignment resumes, and the event is subscribed again after
    // that, so the page hears nothing of the detour.
    if (realign) {
        for (unsigned int input = 0; input < kInputCount; ++input)
            if (moved[input])
                mBundle->ConnectInputToData(input, remembered[input]);
        mBundle->ResumeAlignment(false);
    }
    SubscribeDataChanged(true);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// Lists the runs for which both the track and the given measurement have a data set, with name and
// symbol. Runs seen here for the first time receive a symbol, so the call can change the state
// that Save writes.
void GISMapViewModel::BuildRunMap(const ExperimentUID& measurementID, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value list(rapidjson::kArrayType);
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* track = repository && mBundle && mBundle->GetNumberOfInputs() >= kInputCount
                                             ? mBundle->GetDataMeasurementAccess(kLongitude)
                                             : nullptr;
    // An empty ID and the NullDataSourceID both mean that no measurement was given. The list then
    // stays empty, but it is still sent.
    ZData::IDataMeasurement* given = repository && !measurementID.isNull() && measurementID != ZData::NullDataSourceID
                                             ? repository->GetDataMeasurement(measurementID)
                                             : nullptr;
    if (track && given) {
        QList<ZData::IDataInfo*> trackSets;
        QList<ZData::IDataInfo*> givenSets;
        track->GetDataSetList(trackSets, ZData::DataSetFilter::NormalSets);
        given->GetDataSetList(givenSets, ZData::DataSetFilter::NormalSets);
        for (ZData::IDataInfo* set : qAsConst(trackSets)) {
            if (!set)
                continue;
            const quint32 run = set->GetDataGroupNumber();
            ZData::IDataInfo* match = nullptr;
            // Sets are matched by their run number, and the first match is taken.
            for (ZData::IDataInfo* candidate : qAsConst(givenSets))
                if (candidate && candidate->GetDataGroupNumber() == run) {
                    match = candidate;
                    break;
                }
            if (!match)
                continue;
            // A run keeps the symbol it has, so repeated calls do not change the map. If the
            // current symbol is Diamond, a new run gets Diamond and the next new one Square.
            if (!mRunSymbols.contains(run)) {
                mRunSymbols.insert(run, mCurrentRunSymbol);
                mCurrentRunSymbol = NextDataSymbol(mCurrentRunSymbol);
            }
            rapidjson::Value entry(rapidjson::kObjectType);
            // The name comes from the given measurement's set, not from the track's.
            JSONHelper::WriteQString(entry, JSONKey_RunName, match->GetName(), allocator);
            JSONHelper::WriteQString(entry, JSONKey_DataSymbol, GetDataSymbolStringName(mRunSymbols.value(run)),
                                     allocator);
            JSONHelper::WriteUint(entry, JSONKey_RunNumber, run, allocator);
            list.PushBack(entry, allocator);
        }
    }
    rapidjson::Value result(rapidjson::kObjectType);
    JSONHelper::WriteJSONValue(result, JSONKey_RunList, list, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// Reads the position from the hardware now, without using recorded rows. Both inputs must belong
// to hardware measurements; otherwise the coordinates are 0.0 and IsConnected is false, so the
// page has to look at the flag first.
void GISMapViewModel::GetCurrentLocation(JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    ZData::IDataMeasurement* longitudeSource = mBundle ? mBundle->GetSensorMeasurementAccess(kLongitude) : nullptr;
    ZData::IDataMeasurement* latitudeSource = mBundle ? mBundle->GetSensorMeasurementAccess(kLatitude) : nullptr;
    Zelka::IMeasurement* longitude = HardwareOf(longitudeSource);
    Zelka::IMeasurement* latitude = HardwareOf(latitudeSource);
    const bool connected = longitude && latitude;
    rapidjson::Value result(rapidjson::kObjectType);
    JSONHelper::WriteDouble(result, JSONKey_Longitude, connected ? ReadOneValue(longitude) : 0.0, allocator);
    JSONHelper::WriteDouble(result, JSONKey_Latitude, connected ? ReadOneValue(latitude) : 0.0, allocator);
    JSONHelper::WriteBool(result, JSONKey_IsConnected, connected, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// ---- events ----

unsigned int GISMapViewModel::RunOfInput(unsigned int input) const
{
    // 0 stands for no bundle as well as for an input whose set has no run.
    return mBundle ? RunOfSet(mBundle->GetDataTokenForInput(input).GetDataSetID()) : 0;
}

// Reports the changed rows only when the three inputs are on the same run. While they are moved
// one after another they can differ for a moment, and the page would then read rows mixed from two
// runs.
void GISMapViewModel::OnBundleDataChanged(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs& args)
{
    if (!mBundle || mBundle->GetNumberOfInputs() < kInputCount || !mBundle->IsInputConnectedToData(kAttached))
        return;
    const unsigned int run = RunOfInput(kLongitude);
    if (run != RunOfInput(kLatitude) || run != RunOfInput(kAttached))
        return;
    RaiseEvent(QLatin1String(JSEvent_DataInterfaceDataChanged),
               QStringLiteral("%1:%2, %3:%4, %5:%6")
                       .arg(QLatin1String(JSONKey_FirstDataIndex), QString::number(args.mFirstIndex),
                            QLatin1String(JSONKey_LastDataIndex), QString::number(args.mLastIndex),
                            QLatin1String(JSONKey_RunNumber), QString::number(run)));
}

// Lets the track follow when the attached input changes its run. The new connections concern
// inputs 0 and 1, and the test of the input index makes the handler ignore their events, so it
// does not call itself in a circle.
void GISMapViewModel::OnBundleDataSetChanged(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& args)
{
    if (args.mInputIndex != kAttached || !mBundle)
        return;
    const unsigned int run = args.mDataInfo ? args.mDataInfo->GetDataGroupNumber() : 0;
    mBundle->PauseAlignment();
    for (unsigned int input : {kLongitude, kLatitude}) {
        ZData::IDataInfo* set = mBundle->GetInputDataInfo(input);
        // An input already on this run is left alone, which spares a needless connection.
        if (set && set->GetDataGroupNumber() == run)
            continue;
        const ZDataToken current = mBundle->GetDataTokenForInput(input);
        mBundle->ConnectInputToData(input, TokenFor(current.GetDataSourceID(), RunGroup(run), current.GetUnitOfMeasure()));
    }
    mBundle->ResumeAlignment(false);
}

// Passes on the extremes of the attached input as soon as they are computed; statistics of the
// track inputs are ignored. As in ReadAllData, a missing entry becomes NaN.
void GISMapViewModel::OnDataStatsChanged(ZData::IDataBundle&, ZData::ZDataStatsEventArgs& args)
{
    if (args.mInfo.mInputValue != int(kAttached) || !mBundle)
        return;
    const QList<ZPhysicalQuantity>& statistics = args.mInfo.mStatistics;
    const double minimum = statistics.size() > 0 ? NumberOf(statistics.at(0)) : qQNaN();
    const double maximum = statistics.size() > 1 ? NumberOf(statistics.at(1)) : qQNaN();
    ZNumberFormatter formatter = mBundle->GetCurrentNumberFormatterForInput(kAttached);
    // The text is escaped before the quotes are added, since the reverse order would escape the
    // enclosing quotes as well.
    const auto quoted = [](const QString& text) {
        return QLatin1Char('"') + EventManager::EscapeJavascriptString(text) + QLatin1Char('"');
    };
    // The first arg call fills %1 to %8 and the second %9 and %10, so a new pair means renumbering
    // both.
    RaiseEvent(QLatin1String(JSEvent_StatisticsComplete),
               QStringLiteral("%1:%2, %3:%4, %5:%6, %7:%8, %9:%10")
                       .arg(QLatin1String(JSONKey_RunNumber), QString::number(RunOfSet(args.mInfo.mDataSetID)),
                            QLatin1String(JSONKey_MinValue), ENumber(minimum), QLatin1String(JSONKey_MaxValue),
                            ENumber(maximum), QLatin1String(JSONKey_MinValueFormatted),
                            quoted(formatter.FormatString(minimum)))
                       .arg(QLatin1String(JSONKey_MaxValueFormatted), quoted(formatter.FormatString(maximum))));
}

// The sensor must not be null; both callers test it first. The flag goes out as 1 or 0 here, while
// the replies carry a Boolean.
QString GISMapViewModel::GPSEventText(Zelka::ISensor* sensor, int connected) const
{
    return QStringLiteral("%1:\"%2\", %3:%4")
            .arg(QLatin1String(JSONKey_SensorEUID), Braced(sensor->GetUniqueID()),
                 QLatin1String(JSONKey_IsConnected), QString::number(connected));
}

// A new GPS sensor is taken only while the longitude input is free, so a second one does not
// replace the first. It is connected with a null run ID and without output pointers, because the
// event sends no position.
void GISMapViewModel::OnSensorConnected(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    if (!args.mSensor || !mBundle || mBundle->IsInputConnectedToData(kLongitude) || !IsEventSensor(args.mSensor))
        return;
    ConnectGPSInputs(args.mSensor, ExperimentUID(), nullptr, nullptr);
    RaiseEvent(QLatin1String(JSEvent_GPSSensorConnected), GPSEventText(args.mSensor, 1));
}

// Compares the sensor behind the longitude input with the one removed, by unique ID, so losing any
// other sensor leaves the track alone. The attached input keeps its connection.
void GISMapViewModel::OnSensorDisconnected(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    if (!args.mSensor || !mBundle)
        return;
    Zelka::IMeasurement* hardware = HardwareOf(mBundle->GetSensorMeasurementAccess(kLongitude));
    Zelka::ISensor* owner = hardware ? hardware->GetSensor() : nullptr;
    if (!owner || owner->GetUniqueID() != args.mSensor->GetUniqueID())
        return;
    mBundle->ConnectInputToData(kLongitude, ZDataToken::EMPTY_TOKEN);
    mBundle->ConnectInputToData(kLatitude, ZDataToken::EMPTY_TOKEN);
    RaiseEvent(QLatin1String(JSEvent_GPSSensorDisconnected), GPSEventText(args.mSensor, 0));
}

// The new run takes the current symbol, replacing an entry left under the same number, and the
// sequence moves on. The base class is told afterwards, when the table already knows the run.
void GISMapViewModel::OnDataSetAdded(ZData::IDataMeasurement& measurement, ZData::ZDataSetAddedEventArgs& args)
{
    mRunSymbols[args.mGroupNumber] = mCurrentRunSymbol;
    mCurrentRunSymbol = NextDataSymbol(mCurrentRunSymbol);
    ViewModelBase::OnDataSetAdded(measurement, args);
}

// Forgets the run's symbol but does not step the sequence back, so the next new run continues with
// the current symbol. The number is read before the base class handles the deletion.
void GISMapViewModel::OnDataSetDeleted(ZData::IDataMeasurement& measurement, ZData::ZDataSetDeletedEventArgs& args)
{
    if (args.mDataSet)
        mRunSymbols.remove(args.mDataSet->GetDataGroupNumber());
    ViewModelBase::OnDataSetDeleted(measurement, args);
}

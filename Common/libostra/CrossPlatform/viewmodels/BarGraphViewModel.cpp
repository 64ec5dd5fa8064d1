/*
 * Serves a bar graph whose bars are rows: input 1 of a data bundle holds the values, and
 * mLabelBundle holds the x-axis texts under the same row numbers. HandleRequest picks a method by
 * function number, parameters are checked before the work starts, and other functions go to
 * GraphViewModel. Rows can be read or set once _SetIndependentAxis has made the label bundle. Data
 * events add generated labels when bars outnumber labels, and the end of a recording takes the
 * preview bar's label away. The ids of the two default measurements are static, so bar graphs
 * share them.
 */
#include "viewmodels/BarGraphViewModel.h"

#include "request/JSONRPCInterface.h"
#include "support/LocaleManager.h"
#include "engine/DataEngineHelper.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"

#include "Bundles/IDataBundlenD.h"
#include "Bundles/ZBundleEventArgs.h"
#include "DataSets/IDataInfo.h"
#include "Events/ZDelegate.h"
#include "ExperimentControl/IExperimentControl.h"
#include "ExperimentControl/ZExperimentControlEventArgs.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"

#include <QDomDocument>
#include <QDomElement>
#include <QtDebug>

#include <cfloat>

// Null until DefaultMeasurement makes a measurement or Open reads an id, and null again after
// ResetSharedDataMeasurementIDs.
ExperimentUID BarGraphViewModel::sDefaultUEDMeasurementX;
ExperimentUID BarGraphViewModel::sDefaultUEDMeasurementY;

const char* const BarGraphViewModel::JSEvent_XAxisLabelsChanged = "XAxisLabelsUpdated";
const char* const BarGraphViewModel::JSONKey_DataIndex = "DataIndex";
const char* const BarGraphViewModel::JSONKey_UEDStringValueX = "UEDStringValueX";
const char* const BarGraphViewModel::JSONKey_UEDStringValueY = "UEDStringValueY";
const char* const BarGraphViewModel::JSONKey_XDataStrings = "XDataStrings";
const char* const BarGraphViewModel::JSONKey_YDataStrings = "YDataStrings";
const char* const BarGraphViewModel::JSONKey_YDataValues = "YDataValues";
const char* const BarGraphViewModel::JSONKey_XMeasurementItem = "XMeasurementItem";
const char* const BarGraphViewModel::JSONKey_YMeasurementItem = "YMeasurementItem";
const char* const BarGraphViewModel::JSONKey_GhostBarVisible = "GhostBarVisible";

namespace {

using Bar = BarGraphViewModel;
using Graph = GraphViewModel;
using DataChangedDelegate = ZTwoArgDelegate<Graph, Graph, ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&>;
using LabelsChangedDelegate = ZTwoArgDelegate<Bar, Bar, ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&>;

// Strings of the language tables the bar graph names its defaults and labels with.
const int kLabelMeasurementName = 20659;
const int kValueMeasurementName = 20660;
const int kValueMeasurementUnit = 11100;
const int kLabelPattern = 20663;

// Each input keeps its own aligned length.
const int kOwnLengthPerInput = 2;
const int kNDimensionalBundle = 2;
const auto kMissingGhostBarVisible = ViewModelErrorCode::Enum(33);

const char* const kDefaultX = "DefaultMeasurementEUIDX";
const char* const kDefaultY = "DefaultMeasurementEUIDY";
const char* const kDefaultXAttribute = "MeasEUIDX";
const char* const kDefaultYAttribute = "MeasEUIDY";

QString Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces);
}

// The value must be a string; callers check the type first, because RapidJSON's GetString requires
// it.
ExperimentUID IdOf(const rapidjson::Value& value)
{
    return ExperimentUID(QString::fromUtf8(value.GetString(), int(value.GetStringLength())));
}

QString TextOf(const rapidjson::Value& value)
{
    return QString::fromUtf8(value.GetString(), int(value.GetStringLength()));
}

QString Localized(int key)
{
    LocaleManager* locale = LocaleManager::getInstance();
    return locale ? locale->getQStringForKey(key) : QString();
}

ZData::IDataMeasurement* MeasurementOf(const ExperimentUID& id)
{
    // A null id is answered with null without asking the repository, so callers need a single test
    // for "no id", "no repository" and a null answer.
    ZData::IRepository* repository = ZData::Repository();
    return repository && !id.isNull() ? repository->GetDataMeasurement(id) : nullptr;
}

bool IsUserEntered(const ZData::IDataSource* source)
{
    return source && ZData::DataSourceType::IsUserEnteredDataMeasurement(source->GetDataSourceType());
}

// An empty "result" first, so that the error names the function too.
void ConnectError(JSONDocument& reply, BarGraphViewModelFunction function, ViewModelErrorCode::Enum code)
{
    // RapidJSON's AddMember does not look for duplicates, so a result that is already there must
    // be left alone or the reply would hold two.
    if (!reply.HasMember(ViewModelBase::JSONKey_result)) {
        rapidjson::Value result(rapidjson::kObjectType);
        reply.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_result), result, reply.GetAllocator());
    }
    ViewModelBase::SetConnectError(reply, int(function), code);
}

// Reports a data error inside "result", unlike ConnectError. The reply must not have a result yet,
// as this adds one without looking.
void DataErrorResult(JSONDocument& reply, int code)
{
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_DataError), code, reply.GetAllocator());
    reply.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_result), result, reply.GetAllocator());
}

void EmptyResult(JSONDocument& reply)
{
    rapidjson::Value result(rapidjson::kObjectType);
    reply.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_result), result, reply.GetAllocator());
}

// The measurement must not be null. The profile is built with the reply's own allocator, so it can
// be moved into the reply without a copy.
rapidjson::Value Profile(ZData::IDataMeasurement* measurement, rapidjson::Document::AllocatorType& allocator)
{
    rapidjson::Value profile(rapidjson::kObjectType);
    DataEngineHelper::ConstructDataSourceProfile(
            profile, measurement, true, measurement->GetNumberOfDataSets(ZData::DataSetFilter::AllSets) != 0,
            allocator);
    return profile;
}

void Widen(const ZDataValue& value, ZDataValue& minimum, ZDataValue& maximum)
{
    // Two separate tests, because the first value has to set both limits: starting from DBL_MAX
    // and -DBL_MAX, a single 5 makes both of them 5.
    if (value < minimum)
        minimum = value;
    if (value > maximum)
        maximum = value;
}

void WidenByInput(ZData::IDataBundle& bundle, unsigned int input, unsigned int first, unsigned int last,
                  ZDataValue& minimum, ZDataValue& maximum)
{
    QVector<ZDataValue> values;
    // Both ends are included, so first 2 and last 4 ask for three values. When the read fails the
    // limits stay as they were.
    if (bundle.GetDataRangeAtIndexFromInput(input, first, last - first + 1, values) != ZData::DataError::NoError)
        return;
    for (const ZDataValue& value : values)
        Widen(value, minimum, maximum);
}

// The text columns: room from 0 to the last (or one past the last) value.
void WidenByCount(unsigned int count, bool pastLast, ZDataValue& minimum, ZDataValue& maximum)
{
    if (ZDataValue(0.0) < minimum)
        minimum = ZDataValue(0.0);
    // Leaves before count - 1, which would wrap around for an unsigned 0.
    if (count == 0)
        return;
    // Rows count from 0: four texts reach up to 3, or up to 4 with pastLast, which leaves a place
    // for one more bar.
    const ZDataValue top(double(pastLast ? count : count - 1));
    if (top > maximum)
        maximum = top;
}

} // namespace

BarGraphViewModel::BarGraphViewModel(ExperimentUID id) : GraphViewModel(id, ViewModelType::BarGraph)
{
    mLabelPattern = Localized(kLabelPattern);
    // The localized pattern marks the number's place with "%s"; its first occurrence becomes "%1",
    // which GeneratedLabel looks for. "Bar %s" turns into "Bar %1" and label 3 into "Bar 3". A
    // pattern without "%s" is left as it is.
    const int placeholder = mLabelPattern.indexOf(QLatin1String("%s"));
    if (placeholder >= 0)
        mLabelPattern.replace(placeholder, 2, QStringLiteral("%1"));
    mLabelsGenerated = false;
    mLabelBundle = nullptr;
    mGhostBarVisible = true;
    mDisableInitialScaleToFit = true;
    mScaleToFitIncludesZero = true;
}

BarGraphViewModel::~BarGraphViewModel()
{
    if (mLabelBundle) {
        // Names the same object and method as the subscription in _SetIndependentAxis. It comes
        // before the release, so that no label event arrives while the object is being destroyed.
        mLabelBundle->BundleDataChangedEvent.Unsubscribe(
                LabelsChangedDelegate(this, &Bar::OnXAxisStringBundleDataChanged));
        if (ZData::IRepository* repository = ZData::Repository())
            repository->ReleaseBundleInterface(mLabelBundle);
        mLabelBundle = nullptr;
    }
}

QString BarGraphViewModel::GetBundleOwnerDescription() const
{
    return QStringLiteral("BarGraphViewModel");
}

QString BarGraphViewModel::GeneratedLabel(unsigned int n) const
{
    // Replaced, not arg(): a translation may hold other percent signs.
    return QString(mLabelPattern).replace(QLatin1String("%1"), QString::number(n));
}

// Forgets the ids without touching the measurements themselves; the next request for defaults then
// makes new ones.
void BarGraphViewModel::ResetSharedDataMeasurementIDs()
{
    sDefaultUEDMeasurementX = ExperimentUID();
    sDefaultUEDMeasurementY = ExperimentUID();
}

// ---- persistence ----

void BarGraphViewModel::Save(QDomElement& element)
{
    // The ids written are the shared ones, so two bar graphs saved one after the other write the
    // same pair unless it changes in between.
    QDomDocument document = element.ownerDocument();
    QDomElement x = document.createElement(QLatin1String(kDefaultX));
    x.setAttribute(QLatin1String(kDefaultXAttribute), Braced(sDefaultUEDMeasurementX));
    element.appendChild(x);
    QDomElement y = document.createElement(QLatin1String(kDefaultY));
    y.setAttribute(QLatin1String(kDefaultYAttribute), Braced(sDefaultUEDMeasurementY));
    element.appendChild(y);
}

void BarGraphViewModel::Open(QDomElement& element)
{
    // A missing element or an empty attribute leaves the shared id unchanged, so an element
    // without defaults does not wipe ids that are already set.
    const auto read = [&element](const char* name, const char* attribute, ExperimentUID& target) {
        const QDomElement child = element.firstChildElement(QLatin1String(name));
        if (child.isNull())
            return;
        const QString text = child.attribute(QLatin1String(attribute));
        if (!text.isEmpty())
            target = ExperimentUID(text);
    };
    read(kDefaultX, kDefaultXAttribute, sDefaultUEDMeasurementX);
    read(kDefaultY, kDefaultYAttribute, sDefaultUEDMeasurementY);
}

// ---- requests ----

void BarGraphViewModel::HandleRequest(const rapidjson::Value& params, JSONDocument& reply)
{
    int function = 0;
    if (!RequestFunction(params, reply, function))
        return;
    using Function = BarGraphViewModelFunction;
    // Each case returns, so what comes out of the switch is a function the bar graph does not
    // handle itself.
    switch (Function(function)) {
    case Function::ReadData: return HandleReadData(params, reply);
    case Function::SetUEDValue: return HandleSetUEDValue(params, reply);
    case Function::GetXAxisLabels: return GetXAxisLabels(reply);
    case Function::CreateAndConnectDefaultUEDMeasurements:
        return HandleCreateAndConnectDefaultUEDMeasurements(params, reply);
    case Function::CreateNextUEDRun: return CreateNextUEDRun(reply);
    case Function::SetGhostBarVisible: return HandleSetGhostBarVisible(params, reply);
    }
    // 0 and 22 too: the graph answers them with nothing.
    GraphViewModel::HandleRequest(params, reply);
}

void BarGraphViewModel::HandleReadData(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    // A missing member answers nothing, before any of another type refuses the request.
    if (!read.Optional(JSONKey_AxisID, ParamType::Any) || !read.Optional(JSONKey_DataInterfaceID, ParamType::Any)
        || !read.Optional(JSONKey_BeginDataIndex, ParamType::Any))
        return;
    ExperimentUID axis;
    ExperimentUID id;
    // The reader remembers a refusal, so the three members are read in a row and Refused is asked
    // once before any value is used.
    read.RequireId(JSONKey_AxisID, axis);
    read.RequireId(JSONKey_DataInterfaceID, id);
    const std::uint32_t begin = read.RequiredUInt(JSONKey_BeginDataIndex);
    if (read.Refused()) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        return;
    }
    ReadData(axis, id, begin, reply);
}

// A typed Optional gives null for a missing member as well as for one of another type, so the Any
// lookups tell the two apart. A DataIndex sent as text ends in WrongParameterType, an absent one
// in MissingDataIndex. The two ids get no such second look: one of another type counts as missing.
// With several mistakes the first test in the chain names the error.
void BarGraphViewModel::HandleSetUEDValue(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    const rapidjson::Value* axis = read.Optional(JSONKey_AxisID, ParamType::String);
    const rapidjson::Value* index = read.Optional(JSONKey_DataIndex, ParamType::UInt);
    const rapidjson::Value* x = read.Optional(JSONKey_UEDStringValueX, ParamType::String);
    const rapidjson::Value* y = read.Optional(JSONKey_UEDStringValueY, ParamType::String);
    const rapidjson::Value* id = read.Optional(JSONKey_DataInterfaceID, ParamType::String);
    ViewModelErrorCode::Enum code = ViewModelErrorCode::WrongParameterType;
    bool good = false;
    if (!axis)
        code = ViewModelErrorCode::MissingAxisID;
    else if (!read.Optional(JSONKey_DataIndex, ParamType::Any))
        code = ViewModelErrorCode::MissingDataIndex;
    else if (!read.Optional(JSONKey_UEDStringValueX, ParamType::Any)
             || !read.Optional(JSONKey_UEDStringValueY, ParamType::Any))
        code = ViewModelErrorCode::MissingUserEnteredValues;
    else if (!id)
        code = ViewModelErrorCode::MissingDataInterfaceID;
    else
        good = index && x && y;
    if (!good) {
        ConnectError(reply, BarGraphViewModelFunction::SetUEDValue, code);
        return;
    }
    SetUEDValue(IdOf(*axis), index->GetUint(), TextOf(*x), TextOf(*y), IdOf(*id), reply);
}

void BarGraphViewModel::HandleCreateAndConnectDefaultUEDMeasurements(const rapidjson::Value& params,
                                                                     JSONDocument& reply)
{
    ParamReader read(params);
    ExperimentUID area;
    // Both axis members must be present, whatever their type, while the plot area must be a
    // readable id.
    if (!read.Optional(JSONKey_XAxisID, ParamType::Any) || !read.Optional(JSONKEy_YAxisID, ParamType::Any)
        || !ParamReader::IdOf(read.Optional(JSONKey_PlotAreaID, ParamType::String), area)) {
        ConnectError(reply, BarGraphViewModelFunction::CreateAndConnectDefaultUEDMeasurements,
                     ViewModelErrorCode::MissingMeasurementEUID);
        return;
    }
    // An axis id of another type names none.
    ExperimentUID x;
    ExperimentUID y;
    // The answers are ignored on purpose: an id that cannot be read stays null, and the method
    // called below then chooses or makes an axis.
    ParamReader::IdOf(read.Optional(JSONKey_XAxisID, ParamType::String), x);
    ParamReader::IdOf(read.Optional(JSONKEy_YAxisID, ParamType::String), y);
    CreateAndConnectDefaultUEDMeasurements(x, y, area, reply);
}

void BarGraphViewModel::HandleSetGhostBarVisible(const rapidjson::Value& params, JSONDocument& reply)
{
    bool visible = false;
    if (!ParamReader(params).RequireBool(JSONKey_GhostBarVisible, visible)) {
        ConnectError(reply, BarGraphViewModelFunction::SetGhostBarVisible, kMissingGhostBarVisible);
        return;
    }
    SetGhostBarVisible(visible, reply);
}

void BarGraphViewModel::ReadData(ExperimentUID axisID, ExperimentUID dataInterfaceID, unsigned int beginIndex,
                                 JSONDocument& reply)
{
    // An unknown axis is answered with neither result nor error, while an unknown data interface
    // gets a connect error.
    if (!mYAxisInfos.contains(axisID))
        return;
    // value() with a default leaves the map unchanged, where operator[] would insert an entry for
    // an unknown id.
    ZData::IDataBundle* bundle = mBundles.value(dataInterfaceID, nullptr);
    if (!bundle || bundle->GetBundleType() != kNDimensionalBundle) {
        ConnectError(reply, BarGraphViewModelFunction::ReadData, ViewModelErrorCode::UnknownDataInterfaceID);
        return;
    }
    if (!mLabelBundle) {
        ConnectError(reply, BarGraphViewModelFunction::ReadData, ViewModelErrorCode::NoXAxisData);
        return;
    }
    auto& allocator = reply.GetAllocator();
    // The labels decide how many rows are answered, not the values.
    const unsigned int rows = mLabelBundle->GetNonPreviewDataSizeForInput(0);
    // Keeps the unsigned difference from wrapping: with 5 labels, a beginIndex of 3 gives 2 rows
    // and a beginIndex of 7 gives none, which leaves both lists empty.
    const unsigned int count = beginIndex < rows ? rows - beginIndex : 0u;
    // The texts with each row's own read code, and the numbers in one range read: the numbers the
    // texts were formatted from, so that a text column is not parsed twice.
    QVector<ZData::DataError::Enum> codes;
    QVector<ZStringValue> cells;
    QVector<ZDataValue> values;
    // A numeric column whose range read gives every row: each row's text is its value formatted, as
    // the cell read formats it, made here one after another instead of kept per row.
    bool formatHere = false;
    if (count > 0) {
        const ZData::IDataMeasurement* source = bundle->GetDataMeasurementAccess(1);
        if (source && source->GetDataType() == ZData::DataType::Numeric) {
            // The range read may change this count, so it is compared with the wish afterwards. A
            // short answer sends the whole column to the cell read below, because the fast path
            // has no error code per row.
            unsigned int read = count;
            formatHere = bundle->GetDataRangeAtIndexFromInput(1, beginIndex, read, values) == ZData::DataError::NoError
                         && read == count && unsigned(values.size()) == count;
        }
        if (!formatHere) {
            // Clears what the range read may have left, since the cell read fills the same list.
            values.clear();
            if (bundle->ReadCellsAndValuesFromInput(1, beginIndex, count, codes, cells, values)
                != ZData::DataError::NoError)
                values.clear();
        }
    }
    // Asked for once ahead of the loop, as one formatter serves the whole column; the other path
    // has its texts ready and needs none.
    const ZNumberFormatter formatter = formatHere ? bundle->GetCurrentNumberFormatterForInput(1) : ZNumberFormatter();
    ZStringValue formatted;
    // Both lists are written straight, as the tree would write them: each two objects deep.
    JSONDocument::ValueWriter& texts = reply.WriteValue(2);
    JSONDocument::ValueWriter& numbers = reply.WriteValue(2);
    texts.StartArray();
    numbers.StartArray();
    int error = ZData::DataError::NoError;
    bool liveSource = false;
    bool sourceKnown = false;
    const ZStringValue noText;
    for (unsigned int k = 0; k < count; ++k) {
        if (formatHere) {
            // An empty value gives an empty text but still an entry among the numbers. Both lists
            // must stay equally long, because the position in them is what ties a text to its
            // number.
            const ZDataValue& value = values.at(int(k));
            if (value.IsEmpty())
                formatted.SetEmpty();
            else
                formatted.FormatDataValue(value, formatter);
            texts.Text(formatted.GetText());
            numbers.Double(value.GetValue());
            continue;
        }
        const ZStringValue* text = &cells.at(int(k));
        double number = 0.0;
        const ZData::DataError::Enum read = codes.at(int(k));
        if (read == ZData::DataError::NoError) {
            // Without the list of numbers each one is read on its own. The lists start at
            // beginIndex, so entry k belongs to row beginIndex + k.
            if (k < unsigned(values.size())) {
                number = values.at(int(k)).GetValue();
            } else {
                ZDataValue value;
                const ZData::DataError::Enum one = bundle->GetDataFromInput(1, beginIndex + k, value);
                if (one != ZData::DataError::NoError) {
                    error = one;
                    break;
                }
                number = value.GetValue();
            }
        } else if (read == ZData::DataError::InvalidIndex) {
            // This label has no value row: the bar gets an empty text and the number 0, and the
            // loop goes on.
            text = &noText;
        } else if (read == ZData::DataError::NoDataConnection) {
            // The source is looked up at the first row without a connection and the finding is
            // kept for the rest; sourceKnown tells "not asked yet" from "not live".
            if (!sourceKnown) {
                ZData::IDataSource* source = bundle->GetDataSourceAccess(1);
                liveSource = source && !IsUserEntered(source);
                sourceKnown = true;
            }
            // A user-entered source, or none at all, has no value on its way, so here the missing
            // connection is a real error and ends the read.
            if (!liveSource) {
                error = read;
                break;
            }
            // A live bar without a value for this row yet.
            text = &noText;
        } else {
            error = read;
            break;
        }
        texts.Text(text->GetText());
        numbers.Double(number);
    }
    // One failed row gives up the whole answer: the two lists are not marked into the reply, which
    // carries the error code instead.
    if (error != ZData::DataError::NoError) {
        DataErrorResult(reply, error);
        return;
    }
    texts.EndArray();
    numbers.EndArray();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_YDataStrings), reply.Mark(texts), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_YDataValues), reply.Mark(numbers), allocator);
    // The page reads the whole bar list every time.
    result.AddMember(rapidjson::StringRef(JSONKey_NextDataPointIndex), 0, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

void BarGraphViewModel::SetUEDValue(ExperimentUID axisID, unsigned int index, const QString& labelText,
                                    const QString& valueText, ExperimentUID dataInterfaceID, JSONDocument& reply)
{
    // dynamic_cast passes a null pointer through, so one test covers an unknown id and a bundle of
    // another kind.
    auto* bundle = dynamic_cast<ZData::IDataBundlenD*>(mBundles.value(dataInterfaceID, nullptr));
    if (!bundle || !mYAxisInfos.contains(axisID) || !mLabelBundle) {
        DataErrorResult(reply, ZData::DataError::InvalidIndex);
        return;
    }
    // The row number doubles as the data value stored with the text: index 3 is stored with 3.0,
    // as CheckXAxisStrings does for generated labels.
    const ZDataValue row = ZDataValue(double(index));
    // The label is written first, and a value is written only if that succeeded.
    int code = mLabelBundle->SetDataAtIndexForInput(0, index, row, ZStringValue(labelText));
    // A bar of a live measurement keeps its value; only its label changes.
    if (code == ZData::DataError::NoError && IsUserEntered(bundle->GetDataSourceAccess(1)))
        code = bundle->SetDataAtIndexForInput(1, index, row, ZStringValue(valueText));
    if (code != ZData::DataError::NoError) {
        DataErrorResult(reply, code);
        return;
    }
    EmptyResult(reply);
}

void BarGraphViewModel::GetXAxisLabels(JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value labels(rapidjson::kArrayType);
    if (!mLabelBundle) {
        // While the graph is initializing a missing label bundle is expected and is answered with
        // an empty list; later it is an error.
        if (!mInitializing) {
            ConnectError(reply, BarGraphViewModelFunction::GetXAxisLabels, ViewModelErrorCode::NoXAxisData);
            return;
        }
    } else {
        const unsigned int rows = mLabelBundle->GetNonPreviewDataSizeForInput(0);
        for (unsigned int row = 0; row < rows; ++row) {
            ZStringValue text;
            const ZData::DataError::Enum error = mLabelBundle->GetDataFromInput(0, row, text);
            // One unreadable label ends the request with its error code, and the labels gathered
            // so far are dropped.
            if (error != ZData::DataError::NoError) {
                DataErrorResult(reply, error);
                return;
            }
            labels.PushBack(JSONText::Text(text.GetText(), allocator), allocator);
        }
    }
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_XDataStrings), labels, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// The id is one of the two shared statics, passed by reference, so a measurement made here is
// found again by the next graph that asks. labels chooses between the text column for the x axis
// and the numeric one with a unit for the y axis.
ZData::IDataMeasurement* BarGraphViewModel::DefaultMeasurement(ExperimentUID& id, bool labels)
{
    // A shared id whose measurement is gone counts as none: the default is made again.
    if (ZData::IDataMeasurement* existing = MeasurementOf(id))
        return existing;
    ZData::IDataMeasurement* created =
            labels ? DataEngineHelper::CreateUEDMeasurement(Localized(kLabelMeasurementName), QString(), true, true,
                                                            ExperimentUID())
                   : DataEngineHelper::CreateUEDMeasurement(Localized(kValueMeasurementName),
                                                            Localized(kValueMeasurementUnit), false, false,
                                                            ExperimentUID());
    // A failed creation stores a null id, so the next call tries again.
    id = created ? created->GetID() : ExperimentUID();
    return created;
}

// Gives the graph something to plot: an axis that already has a measurement keeps it, otherwise
// the shared default is connected. The x axis is settled before the y axis, and the reply
// describes both measurements together with the axis ids in use.
void BarGraphViewModel::CreateAndConnectDefaultUEDMeasurements(ExperimentUID xAxisID, ExperimentUID yAxisID,
                                                               ExperimentUID plotAreaID, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    ExperimentUID xMeasurementID;
    // An axis that has an id keeps it, and xAxisID is then ignored. A fresh axis takes the id
    // asked for, or a new one when that is null, and leaves xMeasurementID null so that the
    // default is used.
    if (!mXAxisInfo.mAxisID.isNull())
        xMeasurementID = mXAxisInfo.mDataToken.GetDataSourceID();
    else
        mXAxisInfo.mAxisID = xAxisID.isNull() ? ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID()
                                              : xAxisID;

    ZData::IDataMeasurement* xMeasurement = nullptr;
    if (xMeasurementID.isNull()) {
        xMeasurement = DefaultMeasurement(sDefaultUEDMeasurementX, true);
        if (!xMeasurement) {
            ConnectError(reply, BarGraphViewModelFunction::CreateAndConnectDefaultUEDMeasurements,
                         ViewModelErrorCode::UnknownBarGraphMeasurement);
            return;
        }
        // The axis setters are called here with mLock held for writing. The default measurement is
        // made before the lock is taken, and the lock ends with this block.
        ZWriteLocker lock(&mLock);
        _SetIndependentAxis(Braced(xMeasurement->GetID()), int(xMeasurement->GetDefaultUnit()), nullptr);
    } else {
        xMeasurement = MeasurementOf(xMeasurementID);
        // A measurement the axis names but the repository no longer has is an error; it is not
        // replaced by the default, which would silently change what the axis shows.
        if (!xMeasurement) {
            ConnectError(reply, BarGraphViewModelFunction::CreateAndConnectDefaultUEDMeasurements,
                         ViewModelErrorCode::UnknownBarGraphMeasurement);
            return;
        }
    }

    ExperimentUID yID;
    ZData::IDataMeasurement* yMeasurement = nullptr;
    // constFind inserts nothing for an unknown axis. A null or unknown id, like an axis without a
    // measurement, leaves yMeasurementID null and leads to the default.
    const auto named = mYAxisInfos.constFind(yAxisID);
    const ExperimentUID yMeasurementID =
            named == mYAxisInfos.constEnd() ? ExperimentUID() : named->mDataToken.GetDataSourceID();
    if (!yMeasurementID.isNull()) {
        yMeasurement = MeasurementOf(yMeasurementID);
        if (!yMeasurement) {
            ConnectError(reply, BarGraphViewModelFunction::CreateAndConnectDefaultUEDMeasurements,
                         ViewModelErrorCode::UnknownBarGraphMeasurement);
            return;
        }
        yID = yAxisID;
    } else {
        yMeasurement = DefaultMeasurement(sDefaultUEDMeasurementY, false);
        if (!yMeasurement) {
            ConnectError(reply, BarGraphViewModelFunction::CreateAndConnectDefaultUEDMeasurements,
                         ViewModelErrorCode::UnknownBarGraphMeasurement);
            return;
        }
        ZWriteLocker lock(&mLock);
        // The axis id handed over is null rather than yAxisID, so the id to report is the one this
        // call answers.
        yID = _SetDependentAxis(ExperimentUID(), yMeasurement->GetID(), int(yMeasurement->GetDefaultUnit()),
                                plotAreaID, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_XMeasurementItem), Profile(xMeasurement, allocator), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_XAxisID), JSONText::Text(Braced(mXAxisInfo.mAxisID), allocator),
                     allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_YMeasurementItem), Profile(yMeasurement, allocator), allocator);
    result.AddMember(rapidjson::StringRef(JSONKEy_YAxisID), JSONText::Text(Braced(yID), allocator), allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

void BarGraphViewModel::CreateNextUEDRun(JSONDocument& reply)
{
    // first() below needs at least one axis, hence the test.
    if (mYAxisInfos.isEmpty()) {
        ConnectError(reply, BarGraphViewModelFunction::CreateNextUEDRun, ViewModelErrorCode::UnknownMeasurement);
        return;
    }
    // The measurement of the first y axis stands for the graph. Run 0 means that no run was made.
    const unsigned int run = DataEngineHelper::CreateNextUEDRun(mYAxisInfos.first().mDataToken.GetDataSourceID());
    if (run == 0) {
        ConnectError(reply, BarGraphViewModelFunction::CreateNextUEDRun, ViewModelErrorCode::MissingRunNumber);
        return;
    }
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_RunNumber), run, reply.GetAllocator());
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, reply.GetAllocator());
}

void BarGraphViewModel::SetGhostBarVisible(bool visible, JSONDocument& reply)
{
    mGhostBarVisible = visible;
    // Hiding the bar just stores the flag; the axis bounds are looked at again only when it is
    // shown.
    if (visible) {
        const unsigned int labels = mLabelBundle ? mLabelBundle->GetDataSizeForInput(0) : 0u;
        // With 5 labels the last one sits at 4, so a maximum of 5 takes in the place where the
        // ghost bar stands.
        mXAxisInfo.mDataMaximum = ZDataValue(double(labels));
        AxisBoundsChanges changes;
        if (mXAxisInfo.mIndependentData)
            CheckAxisInfoBounds(mXAxisInfo, 0.0, 1.0, changes);
        else
            CheckAxisInfoBounds(mXAxisInfo, 1.0, 0.05, changes);
        // The event is raised only if the check moved a bound, so showing a bar that already fits
        // causes none.
        if (!changes.isEmpty())
            RaiseAxisBoundsChangedEvent(changes);
    }
    EmptyResult(reply);
}

// ---- axes and data interfaces ----

bool BarGraphViewModel::_SetIndependentAxis(const QString& measurementID, int unit, bool* unitChanged)
{
    // The base goes first, because the label bundle is connected with the token mXAxisInfo holds
    // after it.
    const bool changed = GraphViewModel::_SetIndependentAxis(measurementID, unit, unitChanged);
    mXAxisInfo.mAbsolutePadding = true;
    // The label bundle is made once. Later calls just connect its input to the new token, which
    // also keeps the event from being subscribed twice.
    if (mLabelBundle) {
        mLabelBundle->ConnectInputToData(0, mXAxisInfo.mDataToken);
        return changed;
    }
    ZData::IRepository* repository = ZData::Repository();
    mLabelBundle = repository ? repository->CreateDataBundlenD(this) : nullptr;
    if (!mLabelBundle)
        return changed;
    mLabelBundle->SetRealignmentMode(kOwnLengthPerInput);
    // The label bundle shows stored rows alone; the data bundles turn preview on for the ghost
    // bar.
    mLabelBundle->SetUsePreviewData(false);
    mLabelBundle->AddDataInput(mXAxisInfo.mDataToken);
    // Subscribed last, so setting up the bundle does not itself tell the page that labels changed.
    mLabelBundle->BundleDataChangedEvent.Subscribe(LabelsChangedDelegate(this, &Bar::OnXAxisStringBundleDataChanged));
    return changed;
}

ZData::IDataBundle* BarGraphViewModel::CreateSpecificBundle()
{
    ZData::IRepository* repository = ZData::Repository();
    // The answer is null without a repository, which ConfigureSpecificBundle accepts.
    return repository ? repository->CreateDataBundlenD(this) : nullptr;
}

void BarGraphViewModel::ConfigureSpecificBundle(ZData::IDataBundle* bundle)
{
    if (!bundle)
        return;
    bundle->SetUsePreviewData(true);
    // One preview point: the ghost bar.
    bundle->SetPreviewWindowSize(1);
    bundle->SetRealignmentMode(kOwnLengthPerInput);
    // The two empty inputs fix the numbering used throughout: 0 for the labels, 1 for the values.
    // They are added before the inputs are locked and get their real data later.
    bundle->AddDataInput(ZDataToken::EMPTY_TOKEN);
    bundle->AddDataInput(ZDataToken::EMPTY_TOKEN);
    bundle->SetLockAllInputs(true);
    bundle->BundleDataChangedEvent.Subscribe(DataChangedDelegate(this, &Graph::OnBundleDataChanged));
}

void BarGraphViewModel::ConnectToDataInterface(ExperimentUID axisID, unsigned int run, JSONDocument& reply)
{
    // The base runs first, so that the bundle it connects for this run can be found below.
    GraphViewModel::ConnectToDataInterface(axisID, run, reply);
    if (!mLabelBundle)
        return;
    // The labels follow the run shown.
    if (ZData::IDataBundle* bundle = FindExistingBundle(axisID, int(run)))
        mLabelBundle->ConnectInputToData(0, bundle->GetDataTokenForInput(0));
}

// Looks for a bundle that already shows the run. For a live measurement it also takes one that was
// connected before the run existed, which keeps the graph from getting a second bar set for the
// same run.
ZData::IDataBundle* BarGraphViewModel::FindExistingBundle(ExperimentUID axisID, int run)
{
    const auto axis = mYAxisInfos.constFind(axisID);
    if (axis == mYAxisInfos.constEnd())
        return nullptr;
    const ExperimentUID measurementID = axis->mDataToken.GetDataSourceID();
    ZData::IDataMeasurement* measurement = MeasurementOf(measurementID);
    const ZData::DataSourceType::Enum type =
            measurement ? measurement->GetDataSourceType() : ZData::DataSourceType::Undefined;
    const bool live = ZData::DataSourceType::IsSensorMeasurement(type) || ZData::DataSourceType::IsCalculation(type);
    if (ZData::IDataBundle* found = GraphViewModel::FindExistingBundle(axisID, run))
        return found;
    // Just sensor and calculated measurements have bars waiting for a run, and a run number of 0
    // or less names none.
    if (!live || run <= 0)
        return nullptr;
    // The bar made before its run existed takes the run's data set.
    ZData::IDataInfo* dataSet = measurement->GetDataInfo(ZData::DataParameter::DataGroup::Run, unsigned(run));
    if (!dataSet)
        return nullptr;
    for (const ExperimentUID& id : mAxisDataInterfaces.value(axisID)) {
        ZData::IDataBundle* bundle = mBundles.value(id, nullptr);
        // A bundle with a data set on input 1 already shows something and must not be switched to
        // another run.
        if (!bundle || bundle->GetInputDataInfo(1))
            continue;
        ZData::IDataSource* source = bundle->GetDataSourceAccess(1);
        // An axis can hold bundles of other measurements, so the source has to match before the
        // connection is changed.
        if (!source || source->GetID() != measurementID)
            continue;
        bundle->ChangeInputDataConnection(1, dataSet->GetSetID());
        return bundle;
    }
    return nullptr;
}

void BarGraphViewModel::AddRunsForMeasurement(ExperimentUID measurementID, rapidjson::Value& array,
                                              rapidjson::Document::AllocatorType& allocator)
{
    ZData::IDataMeasurement* measurement = MeasurementOf(measurementID);
    if (!measurement)
        return;
    if (ZData::DataSourceType::IsSensorMeasurement(measurement->GetDataSourceType())) {
        QList<ZData::IDataInfo*> sets;
        // The list can hold sets of other groups and null entries, so an empty list is not the
        // test: a set of the Run group is looked for.
        measurement->GetDataSetList(sets, ZData::DataSetFilter::NormalSets);
        bool anyRun = false;
        for (ZData::IDataInfo* set : sets)
            anyRun = anyRun || (set && set->GetDataGroup() == ZData::DataParameter::DataGroup::Run);
        // The page can connect a bar for the coming first run.
        if (!anyRun) {
            if (array.IsArray())
                array.PushBack(1, allocator);
            // Returns without the base, so a sensor with no run yet adds just the 1.
            return;
        }
    }
    GraphViewModel::AddRunsForMeasurement(measurementID, array, allocator);
}

// The caller's margins and prediction bounds are put aside: the base gets no prediction, 0.05 as
// the y margin and 1.0 as the x margin, whatever was asked for.
void BarGraphViewModel::ScaleToFit(const QList<AxisStateInfo>& states, ExperimentUID activeRunID,
                                   PredictionDataBounds* prediction, ExperimentUID lockedAxisID, double yMargin,
                                   double xMargin, JSONDocument& reply)
{
    (void)prediction;
    (void)yMargin;
    (void)xMargin;
    // One bar width above the last label.
    GraphViewModel::ScaleToFit(states, activeRunID, nullptr, lockedAxisID, 0.05, 1.0, reply);
}

bool BarGraphViewModel::InputIsText(ZData::IDataBundle& bundle, unsigned int input) const
{
    ZData::IDataMeasurement* measurement = bundle.GetDataMeasurementAccess(input);
    // IsUserEntered answers false for null, so the data type is not asked of a missing
    // measurement.
    return IsUserEntered(measurement) && measurement->GetDataType() == ZData::DataType::Text;
}

void BarGraphViewModel::GetXAndYMinAndMaxValues(ZData::IDataBundle* bundle, unsigned int first, unsigned int last,
                                                ZDataValue& xMin, ZDataValue& xMax, ZDataValue& yMin,
                                                ZDataValue& yMax)
{
    // An empty limit starts at the far extreme, so the first value read replaces it. A limit that
    // is already set is kept, which lets calls for several bundles widen one common range.
    if (xMin.IsEmpty())
        xMin = ZDataValue(DBL_MAX);
    if (xMax.IsEmpty())
        xMax = ZDataValue(-DBL_MAX);
    if (yMin.IsEmpty())
        yMin = ZDataValue(DBL_MAX);
    if (yMax.IsEmpty())
        yMax = ZDataValue(-DBL_MAX);
    // Comes after the limits are set up, so they are no longer empty even without data. It also
    // keeps last - first + 1 from wrapping in the range read.
    if (!bundle || last < first)
        return;
    // Typed text has no numeric size, so a text column is measured by its row numbers and any
    // other by its values.
    if (InputIsText(*bundle, 1))
        WidenByCount(bundle->GetDataSizeForInput(1), false, yMin, yMax);
    else
        WidenByInput(*bundle, 1, first, last, yMin, yMax);
    // The x range keeps the extra place at its end just while the ghost bar is shown; the y range
    // above does not get one.
    if (InputIsText(*bundle, 0))
        WidenByCount(bundle->GetDataSizeForInput(0), mGhostBarVisible, xMin, xMax);
    else
        WidenByInput(*bundle, 0, first, last, xMin, xMax);
}

// ---- events ----

void BarGraphViewModel::OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args)
{
    // Missing labels are added first, so the base handles the change when the new bars already
    // have their texts.
    CheckXAxisStrings(bundle);
    GraphViewModel::OnBundleDataChanged(bundle, args);
}

void BarGraphViewModel::CheckXAxisStrings(ZData::IDataBundle& bundle)
{
    if (!mLabelBundle)
        return;
    // Bars are counted with the preview row and labels without it, so the ghost bar gets a label
    // as well. With 5 bars and 3 labels, rows 3 and 4 are filled with the labels numbered 4 and 5.
    const unsigned int bars = bundle.GetDataSizeForInput(1);
    const unsigned int labels = mLabelBundle->GetNonPreviewDataSizeForInput(0);
    for (unsigned int row = labels; row < bars; ++row) {
        mLabelBundle->SetDataAtIndexForInput(0, row, ZDataValue(double(row)), ZStringValue(GeneratedLabel(row + 1)));
        // Tells OnRecordingStateChanged that there may be a preview label to remove.
        mLabelsGenerated = true;
    }
}

void BarGraphViewModel::OnXAxisStringBundleDataChanged(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&)
{
    // The event carries an empty text; the labels themselves are fetched with GetXAxisLabels.
    RaiseEvent(QLatin1String(JSEvent_XAxisLabelsChanged), QString());
}

void BarGraphViewModel::OnRecordingStateChanged(ExperimentControls::IExperimentControl& control,
                                                ExperimentControls::ZExperimentControlEventArgs& args)
{
    GraphViewModel::OnRecordingStateChanged(control, args);
    // Any state other than 0 ends here and leaves mLabelsGenerated set for the change that does
    // end the recording.
    if (int(args.mNewState) != 0)
        return;
    if (mLabelsGenerated) {
        const unsigned int current = control.GetCurrentRunID().GetValue();
        // A copy: the deletions raise data events while the walk goes on.
        const QMap<ExperimentUID, ZData::IDataBundle*> bundles = mBundles;
        for (ZData::IDataBundle* item : bundles) {
            auto* bundle = dynamic_cast<ZData::IDataBundlenD*>(item);
            // Rows the user typed keep their labels; the cast also passes over null entries and
            // bundles of another kind.
            if (!bundle || IsUserEntered(bundle->GetDataSourceAccess(1)))
                continue;
            ZData::IDataInfo* set = bundle->GetInputDataInfo(1);
            // Only bundles showing the run that was just recorded are trimmed, so the labels of
            // earlier runs stay whole.
            if (!set || set->GetDataGroup() != ZData::DataParameter::DataGroup::Run
                || set->GetDataGroupNumber() != current)
                continue;
            // The label made for the preview bar goes.
            const unsigned int kept = bundle->GetNonPreviewDataSizeForInput(0);
            // The last stored row goes: with 6 labels that is row 5. Zero is tested first because
            // kept - 1 would wrap, and it is logged like a failed deletion.
            if (kept == 0 || bundle->DeleteDataRangeAtIndexForInput(0, kept - 1, kept - 1) != ZData::DataError::NoError)
                qDebug().noquote() << QStringLiteral("Error deleting last preview bar when stop sampling");
        }
    }
    // Cleared so that a second stop does not take another label away unless new ones were
    // generated in between.
    mLabelsGenerated = false;
}

/*
 * Builds import-model objects from plain arguments and feeds calculation text to a single parser,
 * whose calculation scope is a container this class also holds. Expressions saved through
 * ConvertExpressionString go into that container, and WriteCalculationContainer serialises it as a
 * whole, so writing belongs after the last expression has been converted. The factories keep no
 * record of what they make. Set-up and tear-down follow a fixed order because parser and container
 * refer to each other.
 */
#include "Converters/OTKExperimentConvertBase.h"

#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParser.h"
#include "Model/ICalculationExpressionAccess.h"
#include "Model/ZCalcScopeContainer.h"
#include "Transactions/ZCalcTransactionInfo.h"
#include "Units/ZUnitManager.h"

#include <QDomDocument>

using ImportHelper::DataMeasurement;
using ImportHelper::DataSource;

// The helper is only stored and the destructor leaves it alone, so it has to live as long as
// conversions use it.
OTKExperimentConvertBase::OTKExperimentConvertBase(IOTKConversionHelper* helper, const QString& applicationVersion)
    : mConversionHelper(helper), mApplicationVersion(applicationVersion), mParser(new ZCalcParser())
{
    // The pointer is kept here as well as in the parser, because WriteCalculationContainer and the
    // destructor reach the container directly.
    mContainer = new ZCalcScopeContainer(ZCalcParserLib::ScopeCalculation, true);
    mParser->PrepareContainerManager();
    mParser->SetCalculationScopeContainer(mContainer);
    mParser->AddStandardFunctions();
    mParser->SetCurrentScope(ZCalcParserLib::ScopeCalculation);
    // Lets expressions spell FuncPrevious as "last", in addition to the names the standard set has
    // just registered.
    mParser->AddFunction("last", ZCalcParserLib::FuncPrevious, 2, 1033);
}

OTKExperimentConvertBase::~OTKExperimentConvertBase()
{
    // An expression the parser still stages may refer to the container's
    // symbols: it goes while they live. The container's expressions refer to
    // the parser's symbols: the container goes next, out of the parser's slot
    // so the parser does not reach it.
    mParser->ClearParseState();
    mParser->SetCalculationContainer(ZCalcParserLib::ScopeCalculation, nullptr);
    delete mContainer;
    delete mParser;
}

// Empty until a derived class fills mFileVersion; the constructor here does not set it.
QString OTKExperimentConvertBase::GetFileVersion() const
{
    return mFileVersion;
}

// The version the converter was given, for its owners; nothing asks it today.
QString OTKExperimentConvertBase::GetApplicationVersion() const
{
    return mApplicationVersion;
}

namespace {

// Shared by both factories, so a plain source and a measurement made from the same arguments agree
// in these fields.
void SetCommonFields(DataSource* source, ZData::DataSourceType::Enum type, const QString& name,
                     ZData::GenericMeasurementType::Enum genericType, ZData::UnitType::Enum unit,
                     const ExperimentUID& id)
{
    source->mDataSourceType = type;
    source->mName = name;
    source->mDefaultUnit = unit;
    // Derived from the given unit rather than passed in, so a caller cannot let the two drift
    // apart.
    source->mBaseUnit = ZUnitManager::GetUnitGroupBaseUnit(unit);
    source->mEUID = id;
    source->mGenericMeasurementType = genericType;
    source->mVisible = true;
}

} // namespace

DataSource* OTKExperimentConvertBase::CreateDataSource(ZData::DataSourceType::Enum type, const QString& name,
                                                       ZData::GenericMeasurementType::Enum genericType,
                                                       ZData::UnitType::Enum unit, const ExperimentUID& id)
{
    DataSource* source = nullptr;
    // The concrete class has to be chosen at creation. Type 101 and type 100 have classes of their
    // own; other numbers give a plain DataSource that still records its type.
    if (type == 101)
        source = new ImportHelper::ImmediateCalculationDataSource();
    else if (type == 100)
        source = new ImportHelper::ExperimentalConstantDataSource();
    else
        source = new DataSource();
    SetCommonFields(source, type, name, genericType, unit, id);
    return source;
}

DataMeasurement* OTKExperimentConvertBase::CreateMeasurement(ZData::DataSourceType::Enum type, const QString& name,
                                                             ZData::GenericMeasurementType::Enum genericType,
                                                             ZData::UnitType::Enum unit, bool textData,
                                                             const ExperimentUID& id)
{
    DataMeasurement* measurement = nullptr;
    if (type == 1007) {
        auto* calculation = new ImportHelper::CalculationMeasurement();
        // Set through the derived pointer, before the object is handled as a plain
        // DataMeasurement.
        calculation->SetDataGroupType(ZData::DataParameter::DataGroup::Run);
        measurement = calculation;
    } else if (type == 1001) {
        auto* entered = new ImportHelper::UserEnteredMeasurement();
        entered->mDataSetsTrackRuns = true;
        // The one place textData has an effect: 2 for text, 1 otherwise. For other types the flag
        // is ignored.
        entered->mUserDataType = textData ? 2 : 1;
        measurement = entered;
    } else {
        measurement = new DataMeasurement();
    }
    SetCommonFields(measurement, type, name, genericType, unit, id);
    return measurement;
}

// The interval counts only when the data is periodic and the interval is above zero; periodic data
// with interval 0 gets a set without one. The id, number and name come from the run, which ties
// the set to it.
DataMeasurement::DataSet* OTKExperimentConvertBase::CreateDataSet(DataMeasurement::DataSet::DataKind kind,
                                                                  bool periodic, double interval,
                                                                  ImportHelper::RunParameters::RunInfo& run)
{
    auto* set = (interval > 0.0 && periodic) ? new DataMeasurement::DataSet(kind, interval)
                                             : new DataMeasurement::DataSet(kind);
    set->mDataSetID = run.mDataSetID;
    set->mDataGroupNumber = run.mRunNumber;
    set->mName = run.mName;
    return set;
}

// The result is in seconds whatever the unit, while resultUnit names the unit the value came in: 2
// with unit 257 returns 120 and Minutes, 500 with unit 260 returns 0.5 and Milliseconds. An
// unknown unit drops the value and gives 1.0 with Seconds.
double OTKExperimentConvertBase::ConvertTimeCondition(double value, int unit, ZData::UnitType::Enum& resultUnit)
{
    resultUnit = ZData::UnitType::Seconds;
    switch (unit) {
    case 256: return value;
    case 257: resultUnit = ZData::UnitType::Minutes; return value * 60.0;
    case 258: resultUnit = ZData::UnitType::Hours; return value * 3600.0;
    case 259: resultUnit = ZData::UnitType::Days; return value * 86400.0;
    case 260: resultUnit = ZData::UnitType::Milliseconds; return value * 0.001;
    case 261: resultUnit = ZData::UnitType::Microseconds; return value * 0.000001;
    default: return 1.0;
    }
}

// The item must already be a JSON object and must belong to the given document, whose allocator
// holds the new strings. AddMember does not look for existing keys, so a second call on the same
// item would add the members twice.
bool OTKExperimentConvertBase::AddDisplayItemConfiguration(rapidjson::Value& item, const ExperimentUID& id,
                                                           const QString& measurementName, int unitType,
                                                           const QString& unitName, rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    auto text = [&allocator](const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        // Passing the allocator makes RapidJSON copy the bytes. Without it the value would point
        // into utf8, which is gone once the lambda returns.
        return rapidjson::Value(utf8.constData(), rapidjson::SizeType(utf8.size()), allocator);
    };
    item.AddMember("measurementEUID", text(id.toString()), allocator);
    item.AddMember("measurementName", text(measurementName), allocator);
    item.AddMember("unitName", text(unitName), allocator);
    item.AddMember("unitType", unitType, allocator);
    return true;
}

bool OTKExperimentConvertBase::ConvertExpressionString(const QString& text, int angleMode, int alignmentMode,
                                                       const ExperimentUID& id, ExperimentUID& resultId)
{
    // The parser is shared by all conversions, so both modes are set on each call; otherwise an
    // expression would inherit those of the one before it.
    mParser->SetUsesDegrees(angleMode == 1);
    mParser->SetUsesTimerMode(alignmentMode == 2);
    ZCalcTransactionInfo transaction(ZCalcParserLib::RemoveSource);
    const int index = mParser->SaveParsedExpressionString(text, ZCalcParserLib::ScopeCalculation, -1, false, id,
                                                          &transaction);
    // A negative index means the text was not saved, so there is no expression to look up.
    if (index < 0)
        return false;
    ZCalcScopeContainer* container = mParser->GetCalculationContainer(ZCalcParserLib::ScopeCalculation);
    ZCalcParserLib::ICalculationExpressionAccess* expression = container ? container->GetExpressionAccess(index) : nullptr;
    if (!expression)
        return false;
    // The id is read back from the saved expression instead of being assumed equal to the one
    // passed in.
    resultId = expression->GetExpressionDataSourceID();
    return true;
}

void OTKExperimentConvertBase::WriteHeaderElement(QDomElement& header)
{
    header.setAttribute(QStringLiteral("Version"), mApplicationVersion);
    // With no language known the attribute is left out rather than written empty.
    if (!mLanguage.isEmpty())
        header.setAttribute(QStringLiteral("Language"), mLanguage);
}

void OTKExperimentConvertBase::WriteCalculationContainer(QDomElement& parent)
{
    // A DOM node belongs to the document that creates it, so the element is made by the parent's
    // own document before it is appended there.
    QDomElement container = parent.ownerDocument().createElement(QStringLiteral("Container"));
    mContainer->Save(container);
    parent.appendChild(container);
}

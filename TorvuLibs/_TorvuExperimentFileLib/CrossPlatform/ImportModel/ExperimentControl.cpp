/*
 * Collects the settings of a converted experiment and writes them as an
 * ExperimentSettingsCollection. Setters store the common rate and build start and stop conditions,
 * which the object owns; WriteToDOM then writes these into each settings element. Sensor rates
 * come from the static Interface::sSensorPeriodMap, which Interface::AddSensor fills, so the
 * sensors must be added before WriteToDOM runs and Reset must not come in between. The constructor
 * can also reserve the numbers of converted runs in the Run namespace. Two small static writers
 * add the SelectionManager and CalculationManager elements.
 */
#include "ImportModel/ExperimentControl.h"

#include "Conditions/ConditionBuffers.h"
#include "Conditions/ZCondition.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "ImportModel/TimeBases.h"
#include "Model/ICalculationManager.h"
#include "Namespaces/Namespace.h"
#include "Namespaces/ZNumberedObjectID.h"
#include "Quantities/ZDuration.h"
#include "Quantities/ZPhysicalQuantity.h"
#include "Settings/ZExperimentSettings.h"

#include <QDomDocument>

#include <algorithm>
#include <cmath>

namespace ImportHelper {

namespace {

// Written as the unit beside each sensor rate: the map holds periods in seconds, so 1 / period is
// in hertz.
constexpr int kHertz = 7936;

QString RecordingModeName(int mode)
{
    // The mode is a plain public int, so it is checked before it indexes the name table; a value
    // outside 0 to 5 gives the marker text instead.
    if (mode < 0 || mode > 5)
        return QStringLiteral("***Bad value***");
    return ExperimentControls::RecordingModeNames::names[mode];
}

// Builds an active condition on the given source. The caller owns the result and hands it to one
// of the Replace methods, which keep it.
ZCondition* NewCondition(const ExperimentUID& source, ZData::TriggerMode::Enum mode, double threshold)
{
    auto* condition = new ZCondition(source);
    condition->SetActive(true);
    condition->SetBehavior(mode);
    // The threshold is stored as Unitless, so the number is passed on as given, without a unit
    // conversion.
    condition->SetValueThreshold(ZPhysicalQuantity(threshold, ZData::UnitType::Unitless));
    return condition;
}

} // namespace

// Keeps a reference to the runs, so they must outlive this object. With adjustRunNumbers the run
// numbers are read here, once, so runs added later are not taken into account.
ExperimentControl::ExperimentControl(RunParameters& runs, int settingsCount, bool adjustRunNumbers)
    : mSettingsCount(settingsCount), mRuns(runs)
{
    if (adjustRunNumbers)
        AdjustRunNumberNamespace();
}

ExperimentControl::~ExperimentControl()
{
    delete mStartCondition;
    delete mStopCondition;
}

// Example: for runs 2 and 5 the first loop calls Create five times and the second deletes 1, 3 and
// 4, which leaves 2 and 5 in use. This counts on the Create calls giving out 1 to 5.
void ExperimentControl::AdjustRunNumberNamespace()
{
    QList<unsigned int> numbers;
    mRuns.GetRunNumbers(numbers, true);
    if (numbers.isEmpty())
        return;
    // The largest, not the last listed: later runs must not be numbered again as a converted one.
    const unsigned int last = *std::max_element(numbers.cbegin(), numbers.cend());
    // Numbers are reserved from 1 upwards, so a list of nothing but zeros leaves nothing to do.
    if (last == 0)
        return;
    const QString& ns = Namespaces::Namespace::Run;
    for (unsigned int i = 1; i <= last; ++i)
        Namespaces::ZNumberedObjectID::Create(ns);
    // The numbers no converted run has stay recycled (the three-argument form only drops them).
    for (unsigned int i = 1; i <= last; ++i)
        if (!numbers.contains(i))
            Namespaces::ZNumberedObjectID::FromValue(ns, i).Delete(true);
}

// The rate and unit are stored even when use is false, but WriteToDOM writes them only when it is
// true.
void ExperimentControl::SetCommonSamplingRate(bool use, double rate, ZData::UnitType::Enum unit)
{
    mUseCommonSamplingRate = use;
    mCommonSamplingRate = rate;
    mCommonSamplingRateUnit = unit;
}

// Takes ownership of the new condition. It must not be the one already held, because that one is
// deleted first.
void ExperimentControl::ReplaceStartCondition(ZCondition* condition)
{
    delete mStartCondition;
    mStartCondition = condition;
}

void ExperimentControl::ReplaceStopCondition(ZCondition* condition)
{
    delete mStopCondition;
    mStopCondition = condition;
}

// Stops on the master time rising above the given seconds.
void ExperimentControl::SetStopConditionOnTime(double seconds)
{
    ReplaceStopCondition(NewCondition(MasterTime::sMasterTimeUniqueID, ZData::TriggerMode::IsAbove, seconds));
}

// Starts on the positive edge of the data timer at the given seconds. The same number is set as
// threshold and as offset, and the second argument is ignored.
void ExperimentControl::SetStartConditionOnTime(double seconds, double)
{
    ZCondition* condition = NewCondition(DataTimer::sDataTimerUniqueID, ZData::TriggerMode::PositiveEdge, seconds);
    condition->SetValueOffset(ZPhysicalQuantity(seconds, ZData::UnitType::Unitless));
    ReplaceStartCondition(condition);
}

void ExperimentControl::SetStartConditionOnMeasurement(const ExperimentUID& source, double threshold,
                                                       ZData::TriggerMode::Enum mode, double preTriggerSeconds)
{
    ZCondition* condition = NewCondition(source, mode, threshold);
    condition->SetKeepPreTriggeredData(preTriggerSeconds != 0.0);
    condition->SetOneShot(true);
    if (preTriggerSeconds != 0.0)
        condition->SetDataLength(Conditions::ConditionBuffers(ZDuration(preTriggerSeconds, ZData::UnitType::Seconds),
                                                              ZDuration(0.0, ZData::UnitType::Seconds)));
    ReplaceStartCondition(condition);
}

void ExperimentControl::SetStopConditionOnMeasurement(const ExperimentUID& source, double threshold,
                                                      ZData::TriggerMode::Enum mode)
{
    ZCondition* condition = NewCondition(source, mode, threshold);
    condition->SetOneShot(true);
    ReplaceStopCondition(condition);
}

// Used by the tests; nothing in the core calls it.
void ExperimentControl::WriteToDOM(QDomElement& experimentControl)
{
    QDomDocument document = experimentControl.ownerDocument();
    QDomElement collection = document.createElement(QStringLiteral("ExperimentSettingsCollection"));
    collection.setAttribute(QStringLiteral("ActiveSettingsId"), 1);
    experimentControl.appendChild(collection);

    // The collection names settings 1 as active: there is always at least that one.
    const int count = std::max(mSettingsCount, 1);
    // The settings differ only in their SettingsId. A count of 3 gives ids 1, 2 and 3 with the
    // same mode, rate, conditions and sensors.
    for (int n = 1; n <= count; ++n) {
        QDomElement settings = document.createElement(QStringLiteral("ExperimentSettings"));
        settings.setAttribute(QStringLiteral("SettingsId"), n);
        collection.appendChild(settings);

        QDomElement mode = document.createElement(QStringLiteral("RecordingMode"));
        mode.setAttribute(QStringLiteral("Value"), RecordingModeName(mRecordingMode));
        settings.appendChild(mode);
        if (mUseCommonSamplingRate) {
            QDomElement rate = document.createElement(QStringLiteral("CommonSamplingRate"));
            rate.setAttribute(QStringLiteral("Value"), mCommonSamplingRate);
            rate.setAttribute(QStringLiteral("Units"), mCommonSamplingRateUnit);
            settings.appendChild(rate);
        }
        // Written in both cases, as 1 or 0, whereas the CommonSamplingRate element is there only
        // when the rate is in use.
        QDomElement useCommon = document.createElement(QStringLiteral("UseCommonSamplingRate"));
        useCommon.setAttribute(QStringLiteral("Value"), mUseCommonSamplingRate ? 1 : 0);
        settings.appendChild(useCommon);
        QDomElement tool = document.createElement(QStringLiteral("ToolMode"));
        tool.setAttribute(QStringLiteral("Value"), QStringLiteral("Record"));
        settings.appendChild(tool);

        QDomElement conditions = document.createElement(QStringLiteral("StartStopConditions"));
        settings.appendChild(conditions);
        // Save needs an object, so a condition that was not set is replaced by one on the null
        // data source. It is kept in the member: later passes and calls use it again, and the
        // destructor deletes it.
        if (!mStartCondition)
            mStartCondition = new ZCondition(ZData::NullDataSourceID);
        if (!mStopCondition)
            mStopCondition = new ZCondition(ZData::NullDataSourceID);
        QDomElement start = document.createElement(QStringLiteral("StartCondition"));
        conditions.appendChild(start);
        mStartCondition->Save(start);
        QDomElement stop = document.createElement(QStringLiteral("StopCondition"));
        conditions.appendChild(stop);
        mStopCondition->Save(stop);

        QDomElement sensors = document.createElement(QStringLiteral("SensorSettingsCollection"));
        settings.appendChild(sensors);
        // Becomes the first non-null id in the map. QMap is sorted by key, so the order in which
        // sensors were added has no influence.
        ExperimentUID active;
        for (auto it = Interface::sSensorPeriodMap.constBegin(); it != Interface::sSensorPeriodMap.constEnd(); ++it) {
            if (active.isNull() && !it.key().isNull())
                active = it.key();
            // A period that is no positive number gives no rate (1 / 0 would be an infinite one).
            const double period = it.value();
            // The negated comparison also catches NaN, for which period > 0.0 is false. The second
            // test drops an infinite period, whose rate would be 0.
            if (!(period > 0.0) || !std::isfinite(period))
                continue;
            QDomElement sensor = document.createElement(QStringLiteral("SensorSettings"));
            // A period of 0.5 s gives a rate of 2; the sampling rate and the true rate receive the
            // same value.
            sensor.setAttribute(QStringLiteral("SamplingRate"), 1.0 / period);
            sensor.setAttribute(QStringLiteral("Units"), kHertz);
            sensor.setAttribute(QStringLiteral("TrueSamplingRate"), 1.0 / period);
            sensor.setAttribute(QStringLiteral("TrueUnits"), kHertz);
            sensor.setAttribute(QStringLiteral("SensorUid"), it.key().toString());
            sensors.appendChild(sensor);
        }
        // Written even without sensors; the id is then the text of a null ExperimentUID.
        QDomElement activeSensor = document.createElement(QStringLiteral("ActiveSensorSettings"));
        activeSensor.setAttribute(QStringLiteral("SensorUid"), active.toString());
        settings.appendChild(activeSensor);
    }
}

// Used by the tests; nothing in the core calls it.
void SelectionManager::WriteToDOM(QDomElement& parent)
{
    parent.appendChild(parent.ownerDocument().createElement(QStringLiteral("SelectionManager")));
}

// Used by the tests; nothing in the core calls it.
void Calculator::WriteToDOM(QDomElement& parent)
{
    // The element is appended even when there is no calculation manager; it then stays empty.
    QDomElement element = parent.ownerDocument().createElement(QStringLiteral("CalculationManager"));
    if (ZCalcParserLib::ICalculationManager* manager = ZCalcParserLib::CalculationManager())
        manager->Save(element);
    parent.appendChild(element);
}

} // namespace ImportHelper

// The sampling-options texts of the experiment-control view model.
#include "viewmodels/ExperimentControlViewModel.h"

#include "Enumerations/ZSensorID.h"
#include "hardware/TorvuLibShim.h"
#include "support/LocaleManager.h"

#include "Conditions/ICondition.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Repository/IRepository.h"
#include "Repository/IRepositoryRunControl.h"
#include "Settings/IExperimentSettings.h"
#include "Sources/IDataTimer.h"
#include "Tokens/ZDataToken.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QStringList>
#include <QVector>

using namespace SamplingOptionsText;

namespace {

// The page listens for this event name; UpdateClientState raises it with a fresh snapshot of
// options and runs.
const char* const kSamplingOptionsUpdated = "SamplingOptionsUpdated";

// Works on its own copy of the rate, so the conversion leaves the caller's unit alone. The target
// unit is chosen from the rate itself.
SamplingRate Preferred(SamplingRate rate)
{
    rate.ConvertTo(PreferedSampleRateUnits::Get(rate));
    return rate;
}

// Labels a bare period as seconds: 0.1 becomes a rate of 0.1 s, which Preferred can then turn into
// the unit to show.
SamplingRate Seconds(double period)
{
    return SamplingRate(period, ZData::UnitType::Seconds);
}

// Converts a copy and returns the bare number. A duration whose unit has no conversion to seconds
// comes back with its number unchanged.
double SecondsOf(const ZDuration& duration)
{
    ZDuration seconds(duration);
    if (seconds.GetUnit() != ZData::UnitType::Seconds && seconds.CanConvertTo(ZData::UnitType::Seconds))
        seconds.ConvertTo(ZData::UnitType::Seconds);
    return seconds.GetValue();
}

// "[a, b]" or "[a,b]".
QString List(const QStringList& items, const QString& separator)
{
    return QLatin1Char('[') + items.join(separator) + QLatin1Char(']');
}

// Wraps the texts one by one and keeps their order, so that List can join them into an array of
// string literals.
QStringList QuotedAll(const QStringList& texts)
{
    QStringList quoted;
    for (const QString& text : texts)
        quoted << Quoted(text);
    return quoted;
}

// The texts come back in the order of the keys. Callers pair them by position with a list of
// values, so reordering the keys would attach names to the wrong values.
QStringList LanguageStrings(std::initializer_list<int> keys)
{
    QStringList texts;
    for (int key : keys)
        texts << LocaleManager::getInstance()->getQStringForKey(key);
    return texts;
}

QString Integer(int value)
{
    return QString::number(value);
}

} // namespace

// The shim's name wins if it has one. Without a shim, or with an empty name from it, the sensor's
// own name is used; a null sensor gives an empty text.
QString ExperimentControlViewModel::GetLocalizedSensorName(Zelka::ISensor* sensor)
{
    if (!sensor)
        return QString();
    if (TorvuLibShim* shim = TorvuLibShim::GetInstance()) {
        const QString name = QString::fromStdString(shim->GetSensorName(sensor->GetSensorID()));
        if (!name.isEmpty())
            return name;
    }
    return sensor->GetName();
}

// Gives a suffix only if the hardware reports duplicates of this sensor's ID, as a lone sensor
// needs nothing to tell it apart. The null tests stand in front of the duplicate test because that
// one uses both the hardware and the sensor.
QString ExperimentControlViewModel::GetSensorQualifier(Zelka::ISensor* sensor)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    if (!sensor || !hardware || !shim || !hardware->CheckForDuplicateSensors(sensor->GetSensorID()))
        return QString();
    return shim->GetQualifiedSensorSuffix(sensor);
}

// One photogate timer that is enabled, on and has at least one measurement is enough, so the walk
// ends at the first hit. No hardware counts as no timers.
bool ExperimentControlViewModel::HasActiveTimerMeasurements() const
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return false;
    for (Zelka::ISensor* sensor : hardware->GetSensors())
        if (sensor && sensor->IsPhotogateTimer() && sensor->IsSensorEnabledAndOn()
            && !sensor->Measurements(false).isEmpty())
            return true;
    return false;
}

// Writes the options as a script object literal: the keys carry no quotes, so a strict JSON parser
// would refuse the text. Although const, the method changes the experiment settings, because it
// stores the common rate back in its preferred unit. Without a control or current settings the
// result is {}.
QString ExperimentControlViewModel::SamplingOptionsToJSON() const
{
    ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl();
    ExperimentControls::IExperimentSettings* settings = control ? control->GetCurrentSettings() : nullptr;
    if (!settings)
        return QStringLiteral("{}");
    const bool timers = HasActiveTimerMeasurements();
    // The settings keep the common rate in the unit the page shows from now on.
    const SamplingRate common = Preferred(settings->GetCommonSamplingRate());
    settings->SetCommonSamplingRate(common);
    QVector<int> soundRates;
    // Without hardware the list stays empty and SoundSampleRates is written as [].
    if (Zelka::IZelka* hardware = Zelka::Hardware())
        hardware->GetSoundSupportedSampleRates(soundRates);
    QStringList sound;
    for (int rate : qAsConst(soundRates))
        sound << Integer(rate);

    const bool canUse = settings->GetCanUseCommonSamplingRate();
    QString text = QStringLiteral("{");
    text += QStringLiteral("  CanStartRecording: ") + Bool(control->GetCanStartRecording());
    text += QStringLiteral(", RecordingMode: ") + Integer(int(settings->GetRecordingMode()));
    text += QStringLiteral(", TargetSensor: ") + Id(settings->GetTargetSensor());
    text += QStringLiteral(", HasTimerMeasurements: ") + Bool(timers);
    // The common rate is in use only when it is allowed and no single sensor is the target. With a
    // target sensor set, this member can be false while CanUseCommonSampleRate is still true.
    text += QStringLiteral(", UseCommonSampleRate: ") + Bool(canUse && settings->GetTargetSensor().isNull());
    text += QStringLiteral(", CanUseCommonSampleRate: ") + Bool(canUse);
    text += QStringLiteral(", SlowestCommonSampleRate: ") + Rate(settings->GetMinCommonSamplingRate());
    text += QStringLiteral(", FastestCommonSampleRate: ") + Rate(settings->GetMaxCommonSamplingRate());
    text += QStringLiteral(", CommonSampleRate: ") + Rate(common);
    text += QStringLiteral(", StartCondition: ") + StartStopConditionToJSON(settings->GetStartCondition(), true);
    text += QStringLiteral(", StopCondition: ") + StartStopConditionToJSON(settings->GetStopCondition(), false);
    text += QStringLiteral(", SoundSampleRates: ") + List(sound, QStringLiteral(","));
    QStringList entries;
    // Kept in a local so that both iterators belong to the same collection and it lives as long as
    // the loop.
    const ExperimentControls::SensorSettingsCollection sensors = settings->GetSensorSettings();
    for (auto it = sensors.constBegin(); it != sensors.constEnd(); ++it) {
        const Zelka::ISensorInfo* info = it.value() ? it.value()->GetSensorinfo() : nullptr;
        // Entries without sensor info and the one with the ID Timer(8) are left out. They are
        // skipped before anything is appended, so the join below leaves no empty place between two
        // commas.
        if (!info || info->GetSensorID() == ZData::SensorID::Timer(8))
            continue;
        entries << SamplingOptionsLite::SensorSamplingOptions(it.key(), Preferred(it.value()->GetSamplingRate()))
                           .ToJSON();
    }
    text += QStringLiteral(", SensorsSamplingOptions: [") + entries.join(QLatin1Char(',')) + QLatin1Char(']');
    return text + QLatin1Char('}');
}

// Describes one sensor in the same unquoted-key form as SamplingOptionsToJSON. It only reads: the
// rates are converted on copies and the settings keep theirs.
QString ExperimentControlViewModel::SensorSamplingOptionsToJSON(Zelka::ISensor* sensor) const
{
    if (!sensor)
        return QStringLiteral("{}");
    // Starting from the default period gives CurrentRate a value even if the settings hold no
    // entry for this sensor. An entry under the sensor's unique ID replaces it.
    SamplingRate current = Seconds(sensor->GetDefaultSamplePeriod());
    if (ExperimentControls::IExperimentSettings* settings = ExperimentControls::ExperimentControl()->GetCurrentSettings())
        if (ExperimentControls::ISensorSettings* entry = settings->GetSensorSettings().value(sensor->GetUniqueID()))
            current = entry->GetSamplingRate();
    const int id = sensor->GetSensorID();
    QString text = QStringLiteral("{");
    text += QStringLiteral("  SensorEUID: ") + Id(sensor->GetUniqueID());
    text += QStringLiteral(", SensorID: ") + Integer(id);
    text += QStringLiteral(", Name: ") + Quoted(GetLocalizedSensorName(sensor));
    text += QStringLiteral(", Qualifier: ") + Quoted(GetSensorQualifier(sensor));
    text += QStringLiteral(", IsConnected: ") + Bool(sensor->IsSensorConnected());
    text += QStringLiteral(", IsTurnedOn: ") + Bool(sensor->IsSensorTurnedOn());
    text += QStringLiteral(", IsOnboard:   ") + Bool(sensor->IsOnboardSensor());
    // The slowest rate goes out in seconds as it is, while the fastest, default and current rates
    // pass through Preferred first.
    text += QStringLiteral(", SlowestSampleRate: ") + Rate(Seconds(sensor->GetSlowestSamplePeriod()));
    text += QStringLiteral(", FastestSampleRate: ") + Rate(Preferred(Seconds(sensor->GetFastestSamplePeriod(true, false))));
    text += QStringLiteral(", DefaultSampleRate: ") + Rate(Preferred(Seconds(sensor->GetDefaultSamplePeriod())));
    text += QStringLiteral(", CurrentRate: ") + Rate(Preferred(current));
    text += QStringLiteral(", CanChangeSampleRate: ") + Bool(sensor->CanChangeSampleRate());
    // The two zeroing members are written as the numbers 1 and 0, unlike the flags above, which go
    // through Bool.
    text += QStringLiteral(", SupportsZeroing: ") + Integer(sensor->SupportsZeroOnStart() ? 1 : 0);
    text += QStringLiteral(", MustZeroOnStart: ") + Integer(sensor->GetZeroOnStart() ? 1 : 0);
    return text + QLatin1Char('}');
}

// Describes a start or stop condition. Type 0 stands for a condition on time or without a source,
// Type 1 for one on a measurement. The two trailing members, PreRecordTime and TriggerOnSensor,
// exist only for a start condition.
QString ExperimentControlViewModel::StartStopConditionToJSON(Conditions::ICondition* condition, bool isStart) const
{
    if (!condition)
        return QStringLiteral("{}");
    const ZPhysicalQuantity threshold = condition->GetValueThreshold();
    ExperimentUID source = condition->GetDataSourceID();
    // Taken as a number because it is clamped to 2..5 below: 0 and 1 become 2, 3 stays 3, and 6
    // becomes 5.
    const int behavior = int(condition->GetBehavior());
    ZData::IRepositoryRunControl* runControl = ZData::RepositoryRunControl();
    ZData::IDataTimer* dataTimer = runControl ? runControl->GetDataTimer() : nullptr;
    // Without run control or a data timer this is a null ID. A condition without a source then
    // equals it and still gets Type 0.
    const ExperimentUID timer = dataTimer ? dataTimer->GetID() : ExperimentUID();

    int type = 0;
    // The timer has to be tested before the null checks: its ID is normally not null, so those
    // alone would report a timed condition as Type 1.
    if (source == timer) {
        type = 0;
    } else if (isStart) {
        type = source.isNull() ? 0 : 1;
    } else {
        ZData::IRepository* repository = ZData::Repository();
        // A stop condition can also name the source of the repository's time token. It is reported
        // under the timer's ID, so that the page meets a single ID for time in both kinds of
        // condition.
        if (repository && !source.isNull() && source == repository->GetTimeDataToken().GetDataSourceID()) {
            source = timer;
            type = 0;
        } else {
            type = source.isNull() ? 0 : 1;
        }
    }
    // None and Immediate show as PositiveEdge, Equals as IsBelow.
    const int mode = qBound(2, behavior, 5);

    QString text = QStringLiteral("{");
    text += QStringLiteral("  Enabled: ") + Bool(condition->GetActive());
    text += QStringLiteral(", Type: ") + Integer(type);
    text += QStringLiteral(", MeasurementEUID: ") + Id(source);
    text += QStringLiteral(", TriggerMode: ") + Integer(mode);
    text += QStringLiteral(", Threshold: { Value: ") + Number(threshold.GetValue());
    text += QStringLiteral(", UnitType: ") + Integer(int(threshold.GetUnit())) + QLatin1Char('}');
    if (isStart) {
        // Zero unless the condition keeps its pre-triggered data, whatever length is stored. If it
        // does, a length of 500 milliseconds goes out as 0.5.
        const double preRecord
                = condition->GetKeepPreTriggeredData() ? SecondsOf(condition->GetDataLength().mPreTrigger) : 0.0;
        text += QStringLiteral(", PreRecordTime: ") + Number(preRecord);
        text += QStringLiteral(", TriggerOnSensor: ") + Bool(condition->GetUseHardwareConditionTriggering());
    }
    return text + QLatin1Char('}');
}

// Collects what can be set on a sensor. The configure items have three possible sources, tried in
// this order: the sensor's constants, the linear-scale list, the gain list. The first that applies
// wins, and names and values correspond by position.
QString ExperimentControlViewModel::SensorCapabilitiesToJSON(Zelka::ISensor* sensor) const
{
    if (!sensor)
        return QStringLiteral("{}");
    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    bool hasItems = false;
    // Stays -1 when the items come from one of the two fixed lists, since no constant stands
    // behind them.
    int configureID = -1;
    QString names;
    QString values;
    for (Zelka::IMeasurement* constant : sensor->Constants()) {
        QStringList texts;
        QVector<double> numbers;
        bool editable = false;
        // The three output variables are created anew in each round, so a constant that fails
        // cannot leave texts or numbers behind for the next.
        if (!constant || !constant->GetConstantValues(texts, numbers, editable))
            continue;
        hasItems = true;
        configureID = constant->GetID();
        names = List(QuotedAll(texts), QStringLiteral(", "));
        QStringList numberTexts;
        for (double number : qAsConst(numbers))
            numberTexts << Number(number);
        values = List(numberTexts, QStringLiteral(", "));
        // Only the first constant that delivers values is offered; later ones are not looked at.
        break;
    }
    if (!hasItems && sensor->HasLinearScaleSettings()) {
        hasItems = true;
        // Five names for the five values below, matched by position: key 20535 names 0.0798 and
        // key 20539 names 0.175. Change both lists together.
        names = List(QuotedAll(LanguageStrings({20535, 20536, 20537, 20538, 20539})), QStringLiteral(","));
        values = List({Number(0.0798), Number(0.03), Number(0.09), Number(0.15), Number(0.175)}, QStringLiteral(","));
    } else if (!hasItems && ZData::SensorID::IsAnalogWithGain(sensor->GetSensorID())) {
        hasItems = true;
        // Again matched by position: key 20532 names 1, 20533 names 10 and 20534 names 100.
        names = List(QuotedAll(LanguageStrings({20532, 20533, 20534})), QStringLiteral(","));
        values = List({Integer(1), Integer(10), Integer(100)}, QStringLiteral(","));
    }

    QStringList items;
    // Appends one "key: value" pair to items. The value must already be script text, so strings
    // have to be quoted by the caller.
    auto item = [&items](const char* key, const QString& value) {
        items << QLatin1String(key) + QStringLiteral(": ") + value;
    };
    // Without the shim both this and the next flag are false; the test in front also keeps the
    // call off a null pointer.
    item(JSONKey_CanCalibrateSensor, Bool(shim && shim->SensorIsCalibratable(sensor)));
    item(JSONKey_CanConfigureSensor, Bool(shim && shim->SensorHasConfigurableProperty(sensor)));
    item(JSONKey_CanConfigureSensorISE, Bool(sensor->GetSensorID() == ZData::SensorID::ISESensor));
    item(JSONKey_CanZeroSensor, Bool(sensor->SupportsZeroOnStart()));
    item(JSONKey_HasChangeSign, Bool(sensor->HasChangeSign()));
    // ChangeSign is written only behind a true HasChangeSign, just as the three configure members
    // follow HasConfigureItems. A reader has to test the flag before the member.
    if (sensor->HasChangeSign())
        item(JSONKey_ChangeSign, Bool(sensor->GetChangeSign()));
    item(JSONKey_HasConfigureItems, Bool(hasItems));
    if (hasItems) {
        item(JSONKey_ConfigureID, Integer(configureID));
        item(JSONKey_ConfigureItems, names);
        item(JSONKey_ConfigureValues, values);
    }
    return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Sends the complete state rather than a difference, so the page can replace what it holds.
// Without a control the event still goes out, with {} for the options, no runs and 0 as the
// current run.
void ExperimentControlViewModel::UpdateClientState()
{
    ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl();
    QStringList runs;
    unsigned int current = 0;
    if (control) {
        for (unsigned int run : control->GetRunIDs())
            runs << QStringLiteral("{runNumber:") + QString::number(run) + QStringLiteral(",runName:")
                            + Quoted(control->GetRunName(run)) + QLatin1Char('}');
        current = control->GetCurrentRunID().GetValue();
    }
    // The three texts are filled in by a single arg call. Chained calls would search the inserted
    // texts again, and a run named "%2" would then be taken for a placeholder.
    RaiseEvent(QLatin1String(kSamplingOptionsUpdated),
               QStringLiteral("SamplingOptions: %1,RunInfos: [%2],CurrentRun: %3")
                       .arg(SamplingOptionsToJSON(), runs.join(QStringLiteral(", ")), QString::number(current)));
}

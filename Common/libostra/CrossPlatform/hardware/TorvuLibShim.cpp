/*
 * Owns the single link between the program and the hardware subsystem: it starts and stops the
 * subsystem, subscribes to its events and keeps the records for its sensors and measurements.
 * Start creates the instance, whose constructor ends in InitializeZelka; Stop deletes it, which
 * shuts the subsystem down before the records go. Lookups scan the record lists and give null when
 * nothing matches. Records enter through InsertRecord and leave through DeleteRecord, which keep
 * the list sorted and its links valid.
 */
#include "hardware/TorvuLibShim.h"

#include "catalogue/HardwareNames.h"
#include "support/LocaleManager.h"
#include "hardware/VLSSigGenOutput.h"

#include "Catalogue/DatasheetManager.h"
#include "Formatting/ZNumberFormatter.h"
#include "Resources/ZHWResourceInfo.h"
#include "Strings/QStringHelper.h"
#include "System/ZModuleInstance.h"
#include "Timers/ZTimer.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include "Threads/ZMutex.h"
#include <QHash>

#include <algorithm>
#include <tuple>
#include <vector>

TorvuLibShim* TorvuLibShim::sInstance = nullptr;

namespace {

// Milliseconds for the single-shot timer that calls OnRemoveSensorTimer.
const int kRemoveSensorDelayMs = 500;

template <typename Args>
using ZelkaDelegate = ZTwoArgDelegate<TorvuLibShim, TorvuLibShim, Zelka::IZelka&, Args&>;
using OutputDelegate = ZTwoArgDelegate<TorvuLibShim, TorvuLibShim, Zelka::IOutput&, Zelka::OutputChangedEventArgs&>;
using TimerDelegate = ZTwoArgDelegate<TorvuLibShim, TorvuLibShim, ZTimer&, ZTimerElapsedEventArgs&>;

// These are program-wide statics, set before the hardware starts so that names and numbers can be
// formatted from its first events on. %1 and %2 are Qt's argument places: "Force" and "N" in "%1
// (%2)" give "Force (N)".
void SetStringStatics()
{
    QStringHelper::mDelimitedUnitFormat = QStringLiteral("(%1)");
    QStringHelper::mNameUnitsFormat = QStringLiteral("%1 (%2)");
    QStringHelper::mMLNameUnitsFormat = QStringLiteral("%1\n(%2)");
    QStringHelper::SetMeasNameWithPortFormat(QStringLiteral("%1, Port %2"));
    QStringHelper::mMeasNameWithChannelFormat = QStringLiteral("%1, Ch %2");
    QStringHelper::mMeasSymbolWithChannelFormat = QStringLiteral("%1, %2");
    QStringHelper::mMeasNameWithSymbolNameFormat = QStringLiteral("%1, %2");
    QStringHelper::mVideoAnalysisObjectNameFormat = QStringLiteral("%1, %2");
    ZNumberFormatter::mPositiveSign = QStringLiteral("+");
    ZNumberFormatter::mNegativeSign = QStringLiteral("-");
    ZNumberFormatter::mScientificExponentSign = QStringLiteral("E");
    ZNumberFormatter::mMultiplicationXSign = QStringLiteral("x");
    ZNumberFormatter::mMultiplicationStarSign = QStringLiteral("*");
    // The infinity sign is given by its code point, so it does not depend on the encoding of the
    // source.
    ZNumberFormatter::mPositiveInfinity = QString(QChar(0x221E));
    ZNumberFormatter::mNegativeInfinity = QStringLiteral("-") + QChar(0x221E);
    ZNumberFormatter::mNotANumber = QStringLiteral("NAN");
    ZNumberFormatter::mScientificStar10ToTheFormat = QStringLiteral("%1*10%2");
    ZNumberFormatter::mScientificX10ToTheFormat = QStringLiteral("%1x10%2");
    ZNumberFormatter::mScientificENotationFormat = QStringLiteral("%1E%2");
    ZNumberFormatter::mExponentionSign = QStringLiteral("^");
}

} // namespace

void TorvuLibShim::Start()
{
    // The pointer is not kept here because the constructor stores itself in sInstance. A second
    // call does nothing.
    if (!sInstance)
        new TorvuLibShim();
}

void TorvuLibShim::Stop()
{
    TorvuLibShim* shim = sInstance;
    if (!shim)
        return;
    // sInstance stays set while the destructor runs, so code called during the shutdown can still
    // reach the shim.
    delete shim;
    sInstance = nullptr;
}

TorvuLibShim* TorvuLibShim::GetInstance()
{
    return sInstance;
}

TorvuLibShim::TorvuLibShim()
{
    // Visible at once: the hardware events of the start already find the shim.
    sInstance = this;
    HardwareNames::SetInService(true);
    mSigGenOutput = new VLSSigGenOutput();
    mRemoveSensorTimer = new ZTimer(TimerRepeat::SingleShot);
    mRemoveSensorTimer->SetInterval(kRemoveSensorDelayMs);
    mRemoveSensorTimer->Elapsed.Subscribe(TimerDelegate(this, &TorvuLibShim::OnRemoveSensorTimer));
    SetStringStatics();
    ZHWResourceInfo::Instance()->mMissingTextMarker = QString();
    // Comes last because events may arrive as soon as the subsystem runs, and by then the output
    // wrapper, the timer and the formats must exist.
    InitializeZelka();
}

TorvuLibShim::~TorvuLibShim()
{
    // The hardware stops first, while the records, the timer and the output wrapper still exist
    // for handlers that run during the shutdown.
    Zelka::StopZelka();
    // Each record leaves the list before it is deleted, so the list does not hold a dead pointer
    // while a destructor runs.
    while (!mSensors.isEmpty())
        delete mSensors.takeFirst();
    mPendingDigitalAdapters.clear();
    qDeleteAll(mMeasurements);
    mMeasurements.clear();
    delete mRemoveSensorTimer;
    mRemoveSensorTimer = nullptr;
    delete mSigGenOutput;
    mSigGenOutput = nullptr;
    if (sInstance == this) {
        sInstance = nullptr;
        HardwareNames::SetInService(false);
    }
}

void TorvuLibShim::InitializeZelka()
{
    ZMutexLocker lock(&mMutex);
    // A subsystem that is already running is left as it is, and the handlers are not subscribed a
    // second time.
    if (Zelka::IsZelkaSubsystemRunning())
        return;

    std::string language;
    int primary = 0;
    int sub = 0;
    // A failed lookup and an empty language both fall back to "enu".
    if (!LocaleManager::getLanguageInfo(language, primary, sub) || language.empty())
        language = "enu";
    // The locale goes first so that the summaries are made under the chosen language.
    DatasheetManager::instance()->SetLocale(QString::fromStdString(language));
    DatasheetManager::instance()->SummarizeSensors();

    // A workbook being set up turns it on again.
    TorvuFirmwareMgr::Instance()->SetPollForUpdates(false);

    Zelka::StartZelka(true);
    // The events belong to this object, so subscribing has to wait until the subsystem has
    // started. If there is none, the shim stays alive but receives no events.
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return;

    hardware->CanSupportInterface.Subscribe(
        ZelkaDelegate<Zelka::InterfaceSupportQueryEventArgs>(this, &TorvuLibShim::OnCanSupportInterface));
    hardware->MeasurementAdded.Subscribe(
        ZelkaDelegate<Zelka::MeasurementAddedEventArgs>(this, &TorvuLibShim::OnMeasurementAdded));
    hardware->MeasurementRemoved.Subscribe(
        ZelkaDelegate<Zelka::MeasurementRemovedEventArgs>(this, &TorvuLibShim::OnMeasurementRemoved));
    hardware->SensorAdded.Subscribe(ZelkaDelegate<Zelka::SensorEventArgs>(this, &TorvuLibShim::OnSensorAdded));
    hardware->SensorRemoved.Subscribe(ZelkaDelegate<Zelka::SensorEventArgs>(this, &TorvuLibShim::OnSensorRemoved));
    hardware->SensorConnected.Subscribe(
        ZelkaDelegate<Zelka::SensorEventArgs>(this, &TorvuLibShim::OnSensorConnected));
    hardware->SensorDisconnected.Subscribe(
        ZelkaDelegate<Zelka::SensorEventArgs>(this, &TorvuLibShim::OnSensorDisconnected));
    // Turning on and turning off share one handler.
    hardware->SensorTurnedOn.Subscribe(
        ZelkaDelegate<Zelka::SensorEventArgs>(this, &TorvuLibShim::OnSensorTurnedOnOrOff));
    hardware->SensorTurnedOff.Subscribe(
        ZelkaDelegate<Zelka::SensorEventArgs>(this, &TorvuLibShim::OnSensorTurnedOnOrOff));
    hardware->UnconfiguredAdapterAdded.Subscribe(
        ZelkaDelegate<Zelka::SensorEventArgs>(this, &TorvuLibShim::OnUnconfiguredAdapterAdded));
    hardware->InterfaceAdded.Subscribe(
        ZelkaDelegate<Zelka::InterfaceEventArgs>(this, &TorvuLibShim::OnInterfaceAdded));
    hardware->InterfaceRemoved.Subscribe(
        ZelkaDelegate<Zelka::InterfaceRemovedEventArgs>(this, &TorvuLibShim::OnInterfaceRemoved));
    hardware->InterfaceConnected.Subscribe(
        ZelkaDelegate<Zelka::InterfaceEventArgs>(this, &TorvuLibShim::OnInterfaceConnected));
    hardware->InterfaceDisconnected.Subscribe(
        ZelkaDelegate<Zelka::InterfaceEventArgs>(this, &TorvuLibShim::OnInterfaceDisconnected));
    hardware->OutputAdded.Subscribe(OutputDelegate(this, &TorvuLibShim::OnOutputAdded));
    hardware->OutputRemoved.Subscribe(OutputDelegate(this, &TorvuLibShim::OnOutputRemoved));
    hardware->AccessoryConnected.Subscribe(
        ZelkaDelegate<Zelka::AccessoryChangedEventArgs>(this, &TorvuLibShim::OnAccessoryConnected));
    hardware->CanRemoveSensor.Subscribe(
        ZelkaDelegate<Zelka::SensorQueryEventArgs>(this, &TorvuLibShim::OnCanRemoveSensor));
    hardware->ChannelPluginDetected.Subscribe(
        ZelkaDelegate<Zelka::ChannelEventArgs>(this, &TorvuLibShim::OnChannelPluginDetected));
    hardware->ChannelUnplugDetected.Subscribe(
        ZelkaDelegate<Zelka::ChannelEventArgs>(this, &TorvuLibShim::OnChannelUnplugDetected));
    hardware->ZelkaReset.Subscribe(ZelkaDelegate<ZEventArgs>(this, &TorvuLibShim::OnZelkaReset));
    hardware->ZelkaDocumentRead.Subscribe(ZelkaDelegate<ZEventArgs>(this, &TorvuLibShim::OnZelkaDocumentRead));
    hardware->ShouldConnectAndHarvestData.Subscribe(
        ZelkaDelegate<Zelka::ConnectAndHarvestDataQueryEventArgs>(this, &TorvuLibShim::OnShouldConnectAndHarvestData));
    hardware->HarvestDataProgressUpdate.Subscribe(
        ZelkaDelegate<Zelka::HarvestDataProgressEventArgs>(this, &TorvuLibShim::OnHarvestDataProgressUpdateEvent));
}

// Ends the start phase: sampling is stopped, and the firmware polling that InitializeZelka
// switched off is switched on again. The flag is set last, after the other steps are done.
void TorvuLibShim::NotifyWorkbookInitialized()
{
    if (Zelka::IZelka* hardware = Zelka::Hardware())
        hardware->StopSampling(false, false);
    TorvuFirmwareMgr::Instance()->SetPollForUpdates(true);
    UpdateSensorsAreZeroable();
    mWorkbookInitialized = true;
}

void TorvuLibShim::SetImportLoggedDataCancelled(bool cancelled)
{
    // A mutex of its own, so that cancelling does not wait for InitializeZelka, which holds mMutex
    // throughout the start.
    ZMutexLocker lock(&mImportMutex);
    mImportLoggedDataCancelled = cancelled;
}

void TorvuLibShim::CreateStagingDirectories(const QString& folder)
{
    ZModuleInstance::SetExperimentStagingPath(QDir(folder));
    // Takes no folder, so the staging path has to be set before it.
    ZModuleInstance::CreateStagingSubDirectories();
}

void TorvuLibShim::NotifyHostSensorBeingAdded(ExperimentUID sensorEUID)
{
    mHostSensorsBeingAdded.append(sensorEUID);
}

void TorvuLibShim::StartPolling()
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    // Does nothing without hardware or when polling already runs, so repeated calls do no harm.
    if (hardware && !hardware->IsZelkaPolling())
        hardware->StartPolling();
}

VLSSensor* TorvuLibShim::GetSensorFromSensorEUID(ExperimentUID const& sensorEUID) const
{
    for (VLSSensor* record : mSensors) {
        // A record with a linked sensor is passed over even if its id matches, and the search goes
        // on to a later record with the same id.
        if (record->mSensor && record->mSensor->GetUniqueID() == sensorEUID && !record->mLinkedSensor)
            return record;
    }
    return nullptr;
}

VLSMeasurement* TorvuLibShim::GetMeasurementFromSensorAndMeasurementEUID(ExperimentUID const& sensorEUID,
                                                                         ExperimentUID const& measurementEUID) const
{
    for (VLSMeasurement* record : mMeasurements) {
        if (!record->mMeasurement || record->mMeasurement->GetExperimentUID() != measurementEUID)
            continue;
        // GetSensor scans the sensor records, so it is called only once the measurement id has
        // matched.
        VLSSensor* owner = record->GetSensor();
        if (owner && owner->mSensor && owner->mSensor->GetUniqueID() == sensorEUID)
            return record;
    }
    return nullptr;
}

VLSMeasurement* TorvuLibShim::GetMeasurementFromSensorEUIDAndMeasurementID(ExperimentUID const& sensorEUID,
                                                                           int measurementId) const
{
    for (VLSMeasurement* record : mMeasurements) {
        // The number alone does not settle the match: if the measurement belongs to another
        // sensor, the search continues.
        if (!record->mMeasurement || record->mMeasurement->GetID() != measurementId)
            continue;
        VLSSensor* owner = record->GetSensor();
        if (owner && owner->mSensor && owner->mSensor->GetUniqueID() == sensorEUID)
            return record;
    }
    return nullptr;
}

// The owner is not stored but looked up on each call, by finding the sensor whose measurements
// contain this pointer. The result is null without a shim or a measurement, or when no recorded
// sensor has it.
VLSSensor* VLSMeasurement::GetSensor() const
{
    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    if (!shim || !mMeasurement)
        return nullptr;
    const QList<VLSSensor*> sensors = shim->mSensors;
    for (VLSSensor* record : sensors) {
        if (record->mSensor && record->mSensor->Measurements(false).contains(mMeasurement))
            return record;
    }
    return nullptr;
}

VLSSensor* TorvuLibShim::FindRecord(Zelka::ISensor* sensor) const
{
    for (VLSSensor* record : mSensors) {
        // Compares pointers, so a null argument finds the first record that has no sensor.
        if (record->mSensor == sensor)
            return record;
    }
    return nullptr;
}

void TorvuLibShim::InsertRecord(VLSSensor* record)
{
    mSensors.append(record);
    // Sorting may move any record, so positions in mSensors taken before an insert are no longer
    // valid.
    SortSensors();
}

void TorvuLibShim::DeleteRecord(VLSSensor* record)
{
    mSensors.removeOne(record);
    mPendingDigitalAdapters.removeAll(record);
    // Links to the record are cleared before it is deleted, as they would otherwise dangle. A
    // record freed of its link can again be found by GetSensorFromSensorEUID.
    for (VLSSensor* other : qAsConst(mSensors)) {
        if (other->mLinkedSensor == record)
            other->mLinkedSensor = nullptr;
    }
    delete record;
}

// A stable sort on a total key: no interface first, on-board last, then by
// interface type, then by interface in the order its first record came, then
// by display order where the interface declares one.
void TorvuLibShim::SortSensors()
{
    using Key = std::tuple<int, int, int, int>;
    QHash<Zelka::IInterface*, int> interfaceOrder;
    std::vector<std::pair<Key, VLSSensor*>> keyed;
    keyed.reserve(size_t(mSensors.size()));
    for (VLSSensor* record : qAsConst(mSensors)) {
        Zelka::IInterface* owner = record->mSensor ? record->mSensor->GetInterface() : nullptr;
        if (!owner) {
            // Also used for a record without a sensor. The other groups are 1 and 2, so a zero key
            // sorts ahead of them.
            keyed.emplace_back(Key(0, 0, 0, 0), record);
            continue;
        }
        if (!interfaceOrder.contains(owner))
            interfaceOrder.insert(owner, interfaceOrder.size());
        const int type = int(owner->GetInterfaceType());
        const int group = type == ZData::InterfaceType::OnBoardSensors ? 2 : 1;
        // Without a declared order all of the interface's records get 0, and the stable sort keeps
        // them as they were.
        const int display = owner->HasSensorDisplayOrder() ? record->mSensor->GetSensorDisplayOrder() : 0;
        keyed.emplace_back(Key(group, type, interfaceOrder.value(owner), display), record);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const std::pair<Key, VLSSensor*>& a, const std::pair<Key, VLSSensor*>& b) {
                         // Only the keys are compared; comparing whole pairs would order equal
                         // keys by pointer address and lose the existing order.
                         return a.first < b.first;
                     });
    // Drops only the pointers; the records live on in keyed and are put back in sorted order.
    mSensors.clear();
    for (const auto& entry : keyed)
        mSensors.append(entry.second);
}

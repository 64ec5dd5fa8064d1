/*
 * Scans for Bluetooth LE devices and advertises a local name through Qt Bluetooth. Setup has to
 * run first, because it creates the discovery agent without which scanning and advertising do
 * nothing. New and updated advertisements both end in OnDiscovered, which hands them to the
 * scanner until ClearManager cuts that link. The adapter flag is atomic because other threads read
 * it.
 */
#include "BLE/LinuxBLECentral.h"

#include <QBluetoothLocalDevice>
#include <QDebug>
#include <QLowEnergyAdvertisingData>
#include <QLowEnergyAdvertisingParameters>
#include <QLowEnergyController>

#include "BLE/LinuxBLEScanner.h"

LinuxBLECentral::LinuxBLECentral(LinuxBLEScanner* scanner)
    : mScanner(scanner)
{
}

LinuxBLECentral::~LinuxBLECentral()
{
    StopAdvertising();
    delete mAgent;
}

void LinuxBLECentral::Setup()
{
    const QList<QBluetoothHostInfo> adapters = QBluetoothLocalDevice::allDevices();
    // Returning here leaves mAgent null, which turns StartScan, StopScan and Advertise into
    // no-ops.
    if (adapters.isEmpty()) {
        qDebug("No Bluetooth adapter: BLE devices cannot be scanned");
        mAdapterUsable = false;
        return;
    }
    QBluetoothLocalDevice local(adapters.first().address());
    // The power state is sampled once, at setup. After that the error handler below can only clear
    // the flag; a new Setup is needed to raise it.
    mAdapterUsable = local.isValid() && local.hostMode() != QBluetoothLocalDevice::HostPoweredOff;
    mAgent = new QBluetoothDeviceDiscoveryAgent(adapters.first().address(), this);
    // Scan until stopped, reporting every advertisement.
    mAgent->setLowEnergyDiscoveryTimeout(0);
    connect(mAgent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
            &LinuxBLECentral::OnDiscovered);
    // A device already seen in this scan is reported as an update, so both signals are needed to
    // follow repeated advertisements.
    connect(mAgent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
            [this](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) {
                OnDiscovered(info);
            });
    connect(mAgent,
            static_cast<void (QBluetoothDeviceDiscoveryAgent::*)(
                QBluetoothDeviceDiscoveryAgent::Error)>(&QBluetoothDeviceDiscoveryAgent::error),
            this, [this](QBluetoothDeviceDiscoveryAgent::Error error) {
                qDebug("Update central state: %d", int(error));
                if (error == QBluetoothDeviceDiscoveryAgent::PoweredOffError
                    || error == QBluetoothDeviceDiscoveryAgent::InvalidBluetoothAdapterError)
                    mAdapterUsable = false;
            });
}

void LinuxBLECentral::ClearManager()
{
    // Cleared before the agent stops, so a result delivered during or after the stop finds no
    // scanner to call.
    mScanner = nullptr;
    if (mAgent)
        mAgent->stop();
}

void LinuxBLECentral::StartScan()
{
    qDebug("Start scanning");
    if (mAgent)
        mAgent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
}

void LinuxBLECentral::StopScan()
{
    qDebug("Stop scanning");
    if (mAgent)
        mAgent->stop();
}

void LinuxBLECentral::OnDiscovered(const QBluetoothDeviceInfo& info)
{
    // A bit test rather than a comparison: a dual-mode device sets the classic bit as well and
    // must still pass.
    if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
        return;
    if (mScanner)
        mScanner->OnAdvertisement(info);
}

void LinuxBLECentral::Advertise(const QString& localName)
{
    // Ends a running advertisement first, so there is at most one advertiser and its pointer is
    // not overwritten while it is alive.
    StopAdvertising();
    if (!mAgent)
        return;
    qDebug("Start advertising");
    auto* peripheral = QLowEnergyController::createPeripheral(this);
    QLowEnergyAdvertisingData data;
    data.setLocalName(localName);
    data.setDiscoverability(QLowEnergyAdvertisingData::DiscoverabilityGeneral);
    peripheral->startAdvertising(QLowEnergyAdvertisingParameters(), data);
    mAdvertiser = peripheral;
}

void LinuxBLECentral::StopAdvertising()
{
    if (!mAdvertiser)
        return;
    qDebug("Stop advertising");
    // mAdvertiser is declared as a plain QObject; the cast holds because Advertise stores nothing
    // but a QLowEnergyController in it.
    auto* peripheral = static_cast<QLowEnergyController*>(mAdvertiser);
    peripheral->stopAdvertising();
    delete peripheral;
    mAdvertiser = nullptr;
}

/*
 * Looks up audio inputs through Qt Multimedia and identifies each by the name Qt reports.
 * getInputDevices pairs that name with a list position, and getInputDevice turns the name back
 * into a device. Nothing is cached: the lookups enumerate again on every call, so a stored name
 * can outlive its device, and a position holds only for the enumeration it came from.
 */
#include "Sound/AudioInputDevices.h"

#include <QVariantMap>
#include <QtDebug>

AudioInputDeviceList getInputDevices()
{
    AudioInputDeviceList list;
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (int i = 0; i < devices.size(); ++i) {
        const QString uid = getDeviceAddress(devices.at(i));
        if (uid.isEmpty()) {
            qDebug() << "getInputDevices" << "Failed to get address for device " << i;
            continue;
        }
        // The position counts skipped devices too: if device 1 of three has no name, the list
        // holds 0 and 2.
        list.append(qMakePair(i, uid));
    }
    return list;
}

QAudioDeviceInfo getInputDevice(const QString& uid)
{
    // Without this check an empty id would match a device that has no name.
    if (uid.isEmpty())
        return QAudioDeviceInfo();
    for (const QAudioDeviceInfo& device : QAudioDeviceInfo::availableDevices(QAudio::AudioInput)) {
        // With two devices of the same name, the first one listed is returned.
        if (device.deviceName() == uid)
            return device;
    }
    return QAudioDeviceInfo();
}

QString getDeviceAddress(const QAudioDeviceInfo& device)
{
    if (device.isNull())
        return QString();
    return device.deviceName();
}

QVector<int> supportedSampleRates(const QAudioDeviceInfo& device)
{
    QVector<int> rates;
    if (device.isNull())
        return rates;
    for (int rate : device.supportedSampleRates())
        rates.append(rate);
    return rates;
}

// Offered with the library's helpers; nothing here asks for it yet.
QAudioDeviceInfo getDefaultInputDevice()
{
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    if (device.isNull())
        qDebug() << "getDefaultInputDevice" << "QAudioDeviceInfo: Unable to find default input device";
    return device;
}

// Offered with the library's helpers; nothing here asks for it yet.
void availableDevices()
{
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    qDebug() << "availableDevices" << " Found " << devices.size() << " devices:";
    for (const QAudioDeviceInfo& device : devices) {
        if (device.deviceName().isEmpty())
            qDebug() << "QAudioDeviceInfo: Unable to find device name";
        else
            qDebug("%s", qPrintable(device.deviceName()));
    }
}

QVariantList getAudioInputDeviceList()
{
    QVariantList list;
    for (const QAudioDeviceInfo& device : QAudioDeviceInfo::availableDevices(QAudio::AudioInput)) {
        QVariantMap entry;
        entry.insert(QStringLiteral("name"), device.deviceName());
        // The same string as the name, and the form getInputDevice looks up.
        entry.insert(QStringLiteral("uid"), device.deviceName());
        entry.insert(QStringLiteral("type"), QStringLiteral("audio"));
        list.append(entry);
    }
    return list;
}

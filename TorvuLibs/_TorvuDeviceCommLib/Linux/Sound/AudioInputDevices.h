#pragma once

#include <QAudioDeviceInfo>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <QVector>

// The system's audio input devices, in the order the system lists them.
// A device is named by its position in that list and its unique id (the
// device name the audio system gives it).
using AudioInputDeviceList = QVector<QPair<int, QString>>;

AudioInputDeviceList getInputDevices();
// The device with that unique id; a null device when there is none.
QAudioDeviceInfo getInputDevice(const QString& uid);
QString getDeviceAddress(const QAudioDeviceInfo& device);
// The rates the device supports, in its order; empty for a null device.
QVector<int> supportedSampleRates(const QAudioDeviceInfo& device);
QAudioDeviceInfo getDefaultInputDevice();
// Logs every input device's name.
void availableDevices();
// One map per capture device: "name", "uid", and "type" "audio".
QVariantList getAudioInputDeviceList();

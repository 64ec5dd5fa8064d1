#pragma once

#include <QString>
#include <QVector>

// One listed BLE device as scanners hand it out.
struct BLEDeviceInfo
{
    QString mName;
    qint32 mInterfaceType = 0;
    qint32 mInterfaceSubType = 0;
    qint32 mRSSI = 0;
    double mDistance = 0.0;
    bool mConnected = false;
    bool mHasEventHandler = false;
    bool mHasLoggedData = false;
    QVector<qint32> mServiceIds;
    QVector<qint32> mCharacteristicIds;
};

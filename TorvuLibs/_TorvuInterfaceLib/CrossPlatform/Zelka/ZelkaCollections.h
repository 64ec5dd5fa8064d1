#pragma once

#include <QVector>

namespace Zelka {

class IHardwareAccessory;
class IInterface;
class IInterfaceChannel;
class IMeasurement;
class ISensor;

// Non-owning lists of hardware objects, in the order of the lists they come from.
using SensorCollection = QVector<ISensor*>;
using MeasurementCollection = QVector<IMeasurement*>;
using MeasurementInfoCollection = QVector<IMeasurement*>;
using InterfaceChannelCollection = QVector<IInterfaceChannel*>;
using InterfaceCollection = QVector<IInterface*>;
using HardwareAccessoryCollection = QVector<IHardwareAccessory*>;

} // namespace Zelka

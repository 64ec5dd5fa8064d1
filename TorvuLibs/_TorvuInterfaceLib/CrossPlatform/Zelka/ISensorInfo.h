#pragma once

#include "Identifiers/ExperimentUID.h"

#include <QString>

namespace Zelka {

// What the rest of the system may ask of a sensor without touching its hardware.
class ISensorInfo
{
public:
    virtual void SetName(const QString& name) = 0;
    virtual QString GetName() const = 0;
    // The datasheet sensor id.
    virtual int GetSensorID() const = 0;
    // The sensor's identity within experiments.
    virtual ExperimentUID GetUniqueID() const = 0;
    virtual bool IsSensorConnected() const = 0;

    virtual ~ISensorInfo() = default;
};

} // namespace Zelka

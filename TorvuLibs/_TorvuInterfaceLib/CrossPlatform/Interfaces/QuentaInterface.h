#pragma once

#include "Interfaces/TorvuInterface.h"

#include <memory>

class QuentaDriver;

// The Quenta and Halda universal interfaces (types 13 and 22).
class QuentaInterface : public TorvuInterface
{
public:
    explicit QuentaInterface(ZData::InterfaceType::Enum type);
    ~QuentaInterface() override;

    // The tests read the state through it; the product keeps it to itself.
    bool IsQuentaModel() const override { return mInterfaceType == ZData::InterfaceType::QuentaUniversal; }

    // The device it talks to over USB; not owned (its manager deletes it). The
    // request driver on it is made with the first device.
    void SetUsbDriver(UsbDriver* driver) override;
    UsbDriver* GetUsbDriver() const override { return mUsbDriver; }

    // Limit types 0, 1 and 2 are 0.55 A, 1.1 A and 1.5 A, sent in milliamps.
    bool SetOutputCurrentLimitType(TorvuOutput* output) override;
    // Over-current (0 or 1) of the power output (device type 1).
    bool GetOutputStatusValue(TorvuOutput* output, Zelka::OutputStatus::Enum status, double& value) override;

    // The current limit in amps of a limit type; 0 for a type that is none.
    static double CurrentLimitForType(int type);

private:
    UsbDriver* mUsbDriver = nullptr;
    std::unique_ptr<QuentaDriver> mDriver;
};

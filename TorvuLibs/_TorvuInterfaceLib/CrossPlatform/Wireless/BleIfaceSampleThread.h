#pragma once

#include <QThread>

class StandardBLEInterface;

// The thread on which a standard BLE interface samples the latest value it was sent.
class BleIfaceSampleThread : public QThread
{
public:
    explicit BleIfaceSampleThread(StandardBLEInterface* owner) : mOwner(owner) {}

protected:
    void run() override;

private:
    StandardBLEInterface* mOwner;
};

#pragma once

#include "Interfaces/TorvuInterface.h"

#include <QVector>

// The wired digital adapters as one pseudo-interface (type 1): each adapter
// held gets its input channels here, where the probes plugged into it sit.
// The adapters themselves are sensors of their wired ports; not owned here.
class TrelisDigitalInterface : public TorvuInterface
{
public:
    TrelisDigitalInterface();
    ~TrelisDigitalInterface() override;

    // The number of inputs of an adapter id: 4 for 266 and 2055, 2 for 1128 and 1129, else 0.
    static int InputCount(int sensorId);

    // -1 appends a new adapter; any other position appends too unless the adapter is held.
    void AddAdapter(TorvuSensor* adapter, int position);
    // Back into the entry at a stored position (the end when beyond it).
    void AddAdapterAtPosition(TorvuSensor* adapter, int position);
    void RemoveAdapter(TorvuSensor* adapter);
    int CountAdapters() const { return mEntries.size(); }
    int GetAdapterIndex(TorvuSensor* adapter) const;
    TorvuSensor* GetDigitalAdapterForSensor(Zelka::IInterfaceChannel* channel, int& position) override;
    TorvuSensor* GetDigitalAdapterForSensor(Zelka::IInterfaceChannel* channel);
    TorvuSensor* GetAdapterAtChannel(int channelId, int& position) override;
    Zelka::InterfaceChannelCollection GetChannelsForDigitalAdapter(TorvuSensor* adapter) const;
    // The channel behind input 0 to 3; null when the adapter is not held or has no such input.
    TorvuInterfaceChannel* GetInputChannel(TorvuSensor* adapter, int input) const;
    TorvuInterfaceChannel* GetFreeChannel() const;
    // False while an input holds a sensor or a digital probe.
    bool CanRemoveAdapter(TorvuSensor* adapter) const;
    // Whether another adapter has an input with a sensor or a probe.
    bool HasProbeUnassociatedWithAdapter(TorvuSensor* adapter) const;
    // Clears every input holding the sensor and removes its measurements for good.
    void ClearChannel(TorvuSensor* sensor);
    void ClearAllInputs();
    void RemoveTimersForDigitalAdapter(TorvuSensor* adapter);
    // The calibrated photogate distance when the device keeps one; without a device the distance stays.
    void ReadPholexCal(TorvuSensor* adapter, double& distance) {}
    bool PreStartSampling() override { return true; }

private:
    struct Entry
    {
        TorvuSensor* mAdapter = nullptr;
        QVector<TorvuInterfaceChannel*> mInputs;
    };

    Entry MakeEntry(TorvuSensor* adapter);
    void Insert(TorvuSensor* adapter, int index);
    void RebuildChannelList();

    QVector<Entry> mEntries;
    int mNextChannelID = 0;
};

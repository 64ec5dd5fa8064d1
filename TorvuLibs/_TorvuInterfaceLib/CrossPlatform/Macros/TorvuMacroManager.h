#pragma once

#include <QVector>

class DigitalEventRecord;
class TorvuMeasurement;
class TorvuMeasurementMacro;

using TorvuMeasurementVector = QVector<TorvuMeasurement*>;

// Orders a sensor's macros so that each comes after its inputs and runs them
// over every raw record and digital event the sensor receives.
class TorvuMacroManager
{
public:
    // False when an input names no measurement, on a cycle, or without measurements.
    bool BuildMacroList(TorvuMeasurementVector& measurements);
    TorvuMeasurementMacro* FindMacro(int measurementId) const;

    // Runs every macro over each whole record of the block; record k is stamped time + k × samplePeriod.
    void ComputeMacros(unsigned char* data, int length, double samplePeriod, double time, bool oneShot);
    void ComputeMacros(DigitalEventRecord& event);

    void Reset();
    // End of sampling: drains the derivatives and flushes the queues.
    void Finalize();

    void SetZeroOnStart(bool zeroOnStart);
    bool GetZeroOnStart() const;
    bool ZeroMacros();
    bool UnzeroMacros();

    void SetOneShotMode(bool oneShot);
    void SetDeferQueueFlush(bool defer);
    void SetComplementarySensorSampleInterval(double seconds);

    // Bytes of one raw record of the sensor.
    int GetRawSampleSize() const;
    // The measurements whose values depend on a raw-data macro whose bit is set.
    bool GetAffectedMacrosFromValidityBits(int bits, TorvuMeasurementVector& affected);

    const QVector<TorvuMeasurementMacro*>& Macros() const { return mMacros; }

private:
    void FlushQueues();
    // The block road of ComputeMacros: every macro over all records at once,
    // macro after macro. False (nothing computed) when a macro has no block form.
    bool ComputeBlock(const unsigned char* data, int records, int recordSize);

    QVector<TorvuMeasurementMacro*> mMacros;
    bool mDeferQueueFlush = false;
    // The record times of the block road; the array only grows.
    QVector<double> mBlockTimes;
};

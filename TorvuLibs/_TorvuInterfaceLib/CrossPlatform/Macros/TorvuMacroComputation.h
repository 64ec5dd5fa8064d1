#pragma once

class DigitalEventRecord;

// The state of the macro computation in progress. One record for the whole
// process: only one sensor computes at a time.
struct TorvuMacroComputation
{
    // Next unread byte of the raw record; every raw decoder reads here and advances it.
    const unsigned char* mPosition = nullptr;
    // Time and sample period of the record being computed, seconds.
    double mTime = 0.0;
    double mPeriod = 0.0;
    // The digital event being processed; null during raw-data computations.
    DigitalEventRecord* mEvent = nullptr;
    // A one-shot reading: nothing is smoothed or queued.
    bool mDiscardData = false;
    // The sample period the equation operations use.
    double mOperationSamplePeriod = 0.0;

    static TorvuMacroComputation& Current();
};

#pragma once

#include <cstdint>

class TorvuInterfaceChannel;

// One digital edge or value report of a channel, as an interface hands it on.
// Passed by reference and never kept.
class DigitalEventRecord
{
public:
    // Time of the event in the run, seconds.
    double mTime = 0.0;
    // The reported value of a type-3 event; 0 otherwise.
    int32_t mValue = 0;
    // The channel that reported it; not owned.
    TorvuInterfaceChannel* mChannel = nullptr;
    // 1 and 2: the two edges of a digital input; 3: a value report.
    uint8_t mType = 0;
};

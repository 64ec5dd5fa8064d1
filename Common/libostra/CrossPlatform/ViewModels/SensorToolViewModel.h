#pragma once

#include <atomic>

// The sensor-tool view model. Its class-wide beeper setting lives here
// already: the page's preferences set it from a request thread and the data
// engine reads it when a Geiger-counter interface connects.
class SensorToolViewModel
{
public:
    // True at program start; the last write wins.
    static std::atomic<bool> sGMCounterBeepsEnabled;
};

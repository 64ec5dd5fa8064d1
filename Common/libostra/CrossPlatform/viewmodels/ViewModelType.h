#pragma once

// The view-model kinds, as the page sends them ("Type") and the experiment XML
// stores them ("ViewModelType"). Any other value names no kind.
struct ViewModelType
{
    enum Enum : int
    {
        None = 0,
        Scope = 2,
        // Names a kind that creates nothing.
        Unused3 = 3,
        Table = 4,
        DigitsMeter5 = 5,
        DigitsMeter6 = 6,
        ExperimentControl = 7,
        FFT = 8,
        UpdateManager = 9,
        Graph = 10,
        BarGraph = 11,
        MultiMeter = 12,
        GISMap = 13,
        DigitsMeter14 = 14,
        SenseAndControl = 15,
        SensorTool = 16,
        VideoSnapshot = 17
    };
};

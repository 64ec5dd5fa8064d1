#pragma once

#include <QtGlobal>

// What a window of a data set carries to the page.
struct DataTransportType
{
    enum Enum : qint32 {
        // The dependent column alone; the independent values have a regular interval.
        DependentOnly = 1,
        // The independent column followed by the dependent column.
        IndependentAndDependent = 2,
    };
};

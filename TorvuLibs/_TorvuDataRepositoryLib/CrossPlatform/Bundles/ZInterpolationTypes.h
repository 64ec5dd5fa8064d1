#pragma once

#include "Enumerations/ZDataError.h"
#include "Events/ZEventArgs.h"
#include "Values/ZDataValue.h"

#include <QVector>

class ZDataInput;

namespace ZData {

// How a value between two points is found for a target x between a previous
// point (x0, y0) and a next point (x1, y1).
struct InterpolationMethod
{
    enum Enum : qint32 {
        Undefined = 0,
        // The straight line through both points.
        Linear = 1,
        // y1.
        NextValue = 2,
        // y0.
        PreviousValue = 3,
        // y0 or y1, whichever point lies nearer.
        NearestPoint = 4
    };
};

// One answer to a request for the values of an input at a position.
class ZInterpolatedValuesResultArgs : public ZEventArgs
{
public:
    ZInterpolatedValuesResultArgs(int error, int method, const ZDataValue& requested, bool fromWorker)
        : mError(error), mMethod(method), mRequestedValue(requested), mFromWorker(fromWorker)
    {
    }

    // A ZData::DataError code.
    int mError;
    // In the index order of the data.
    QVector<ZDataValue> mValues;
    int mMethod;
    ZDataValue mRequestedValue;
    // False for an answer given at once.
    bool mFromWorker;
    bool mHasSmallerIndependentValue = false;
    bool mHasLargerIndependentValue = false;
};

} // namespace ZData

// One request: the values of mValueInput where mPositionInput is at mPosition.
struct InterpolationParameters
{
    ZData::InterpolationMethod::Enum mMethod = ZData::InterpolationMethod::Undefined;
    ZDataInput* mValueInput = nullptr;
    ZDataInput* mPositionInput = nullptr;
    ZDataValue mPosition;
    // The worker's number for the job that serves the request; 0 before it is posted.
    quint64 mJob = 0;
};

#pragma once

// A straight line through two points; the offset-zero record of a macro
// starts as the identity.
class TorvuCalibrationData
{
public:
    // Offered with TorvuCalibrationData's interface; nothing here asks for it yet.
    void SetCal(double slope, double intercept)
    {
        mSlope = slope;
        mIntercept = intercept;
    }
    // Offered with TorvuCalibrationData's interface; nothing here asks for it yet.
    void SetCal(double x1, double x2, double y1, double y2)
    {
        mX1 = x1;
        mX2 = x2;
        mY1 = y1;
        mY2 = y2;
        mSlope = (y2 - y1) / (x2 - x1);
        mIntercept = ((y1 + y2) - mSlope * (x1 + x2)) / 2.0;
    }

    double mX1 = 0.0;
    double mX2 = 1.0;
    double mY1 = 0.0;
    double mY2 = 1.0;
    double mSlope = 1.0;
    double mIntercept = 0.0;
};

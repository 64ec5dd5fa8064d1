#pragma once

// A point of two coordinates, x then y.
template <typename T>
struct ZPointEx
{
    ZPointEx() : x(T()), y(T()) {}
    ZPointEx(T px, T py) : x(px), y(py) {}

    T x;
    T y;
};

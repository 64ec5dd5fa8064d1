#pragma once

#include <stdexcept>

// The module-wide scanner of the calculator language: one input at a time.
namespace ZCalcScanner {

void* BeginString(const char* text);
void EndString(void* buffer);
// Frees every buffer and resets the scanner's state.
void Reset();
unsigned LineCounter();

} // namespace ZCalcScanner

// Raised by the scanner in place of ending the process on a fatal fault.
struct ZCalcScannerError : std::runtime_error
{
    explicit ZCalcScannerError(const char* what) : std::runtime_error(what) {}
};

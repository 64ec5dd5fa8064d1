#pragma once

#include <cstdio>
#include <stdexcept>

// The module-wide scanner of the calculator language: one input at a time.
namespace ZCalcScanner {

void* BeginString(const char* text);
void EndString(void* buffer);
// Scans a file stream from its current position in buffers of 16384 bytes; EndString frees it.
void* BeginFile(FILE* file);
// Restarts the current buffer on a file stream.
void Restart(FILE* file);
// Frees every buffer and resets the scanner's state.
void Reset();
unsigned LineCounter();

// The buffer stack: a pushed buffer becomes current, popping frees it and returns to the one below.
void PushBuffer(void* buffer);
void PopBuffer();
void* CurrentBuffer();

int CurrentLineNumber();
FILE* InputStream();
FILE* OutputStream();
const char* LexemeText();
int LexemeLength();
bool DebugFlag();
void SetDebugFlag(bool on);

// Reports a grammar error through the parser of the parse in progress: an error line
// and an error span at the first column of the first line.
void yyerror(const char* format, ...);

} // namespace ZCalcScanner

// Raised by the scanner in place of ending the process on a fatal fault.
struct ZCalcScannerError : std::runtime_error
{
    explicit ZCalcScannerError(const char* what) : std::runtime_error(what) {}
};

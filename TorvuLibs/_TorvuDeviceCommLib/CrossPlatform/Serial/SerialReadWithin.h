#pragma once

class ISerialPort;

// Reads up to length bytes from a port that answers at once with what has
// arrived: reads again until length bytes have come, timeoutMs has passed
// or, with quietMs above 0, nothing more came for quietMs after the first
// bytes. A timeout of 0 is a single read. False only when a read fails;
// *got holds the bytes read either way.
bool SerialReadWithin(ISerialPort* port, void* buffer, int length, int* got, int timeoutMs, int quietMs = 0);

#pragma once

// Applies raw line settings with an arbitrary bit rate through termios2, for
// rates that have no B-constant. The control flags carry everything but the
// speed bits. False when the driver refuses them.
bool SerialApplyCustomRate(int descriptor, unsigned int controlFlags, int baud);

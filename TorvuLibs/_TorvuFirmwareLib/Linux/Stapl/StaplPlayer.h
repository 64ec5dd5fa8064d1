#pragma once

#include <QByteArray>
#include <QList>

class CJAM;

// The STAPL interpreter behind CJAM. This one runs a subset of the STAPL
// text form: NOTE, ACTION, PROCEDURE ... ENDPROC, CALL, BOOLEAN with literal
// values, IRSCAN and DRSCAN (literal or array data, CAPTURE into an array,
// COMPARE with expected data and a mask into a flag), STATE, WAIT, IRSTOP,
// DRSTOP, PREIR, POSTIR, PREDR, POSTDR, IF ... THEN EXIT, EXIT and CRC.
// Every other statement (expressions, loops, integers, DATA blocks,
// compressed arrays, PRINT, ...) ends the run with IllegalInstruction on its
// line, before the TAP is touched. It reads the program through the host's
// jam_seek and jam_getc and drives the TAP through the host's JTAG layer.
namespace StaplPlayer {

// Player statuses.
enum Status {
    Success = 0,
    OutOfMemory = 1,
    IoError = 2,
    SyntaxError = 3,
    UnexpectedEnd = 4,
    UndefinedSymbol = 5,
    RedefinedSymbol = 6,
    IntegerOverflow = 7,
    DivideByZero = 8,
    CrcError = 9,
    InternalError = 10,
    BoundsError = 11,
    TypeMismatch = 12,
    AssignToConstant = 13,
    NextUnexpected = 14,
    PopUnexpected = 15,
    ReturnUnexpected = 16,
    IllegalSymbol = 17,
    VectorMapFailed = 18,
    UserAbort = 19,
    StackOverflow = 20,
    IllegalInstruction = 21,
    PhaseError = 22,
};

// The player's text for statuses 1 to PhaseError; null for others.
const char* StatusText(int status);

// The CRC-16/CCITT (polynomial 0x1021, start 0xFFFF) of the text before the
// CRC statement, against the statement's value: Success, CrcError, or
// UnexpectedEnd when the program has no CRC statement (actual is then the
// CRC of the whole text). Other statuses when the text cannot be read.
int CheckCrc(CJAM& host, unsigned short* expected, unsigned short* actual);

// The NOTE fields in file order: offset starts at 0 and moves on; false
// after the last one.
bool GetNote(CJAM& host, long* offset, QByteArray& key, QByteArray& value);

// Runs the action's procedures (null action: none given). Initialisations
// are "name=value": they replace a BOOLEAN's declared value and turn
// OPTIONAL procedures on (non-zero) or RECOMMENDED ones off (0). On a
// status other than Success, errorLine is the statement's line (1-based).
int Execute(CJAM& host, const char* action, const QList<QByteArray>& initList, long* errorLine, int* exitCode);

} // namespace StaplPlayer

// A STAPL text interpreter for the subset the links' logic programs use.
// Literals: "#0101" (binary) and "$3FF" (hexadecimal) with bit 0 the
// rightmost digit; decimal numbers; strings; comments from "'" to the end
// of the line. Keywords and names are not case sensitive.
#include "Stapl/StaplPlayer.h"

#include "Stapl/jamstub.h"

#include <QMap>

#include <cctype>
#include <climits>
#include <map>
#include <vector>

namespace StaplPlayer {

namespace {

using Bits = std::vector<bool>;

// Longest array, scan or padding, in bits.
constexpr long kMaxBits = 1L << 20;
// How many procedure bodies may be nested. The limit also ends a procedure that calls itself
// without end.
constexpr int kMaxCallDepth = 64;

// What Lexer::Next yields. A Number keeps its digits as text, so that Args::Number can report an
// overflow; a Literal is decoded into bits at once and leaves text empty. End is no error by
// itself: SplitStatements decides whether the text may stop there.
struct Token
{
    enum Kind { Word, Number, Literal, String, Punct, End };
    Kind kind = End;
    QByteArray text; // words in capitals; string contents; digits; the punctuation character
    Bits bits;       // literals, bit 0 first
    long line = 0;
};

// Printable characters that start no other kind of token. A '-' passes as punctuation, but no
// parser below accepts one, so a negative number in the program is a syntax error.
bool IsPunct(char c)
{
    return c > ' ' && c < 127 && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z')
        && c != '_' && c != '"' && c != '\'' && c != '#' && c != '$';
}

// The -1 for other characters is what ends the digit loops in Next and ReadCrcValue. The cast is
// needed because isxdigit is undefined for negative char values. Both 'c' and 'C' give 12.
int HexValue(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (!std::isxdigit(u))
        return -1;
    return std::isdigit(u) ? c - '0' : std::toupper(u) - 'A' + 10;
}

// Cuts the text into tokens on demand. Position and line number advance together, so one object
// has to read the text from its start. It holds a reference to the text, which must outlive it;
// the tokens own their copies.
class Lexer
{
public:
    explicit Lexer(const QByteArray& text) : mText(text) {}

    // The position just past the last token read, before any blanks that follow.
    int Offset() const { return mPos; }

    // Clears the token and sets its line before reading, so that a token that fails still tells
    // where it began. At the end of the text it returns Success with kind End.
    int Next(Token& token)
    {
        SkipSpace();
        token = Token();
        token.line = mLine;
        if (mPos >= mText.size())
            return Success;
        const char c = mText.at(mPos);
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            token.kind = Token::Word;
            // Turning words into capitals here is what lets keywords, names and init entries be
            // compared directly later on. Strings keep their case.
            while (mPos < mText.size() && (std::isalnum(static_cast<unsigned char>(mText.at(mPos))) || mText.at(mPos) == '_'))
                token.text.append(char(std::toupper(static_cast<unsigned char>(mText.at(mPos++)))));
            return Success;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            token.kind = Token::Number;
            while (mPos < mText.size() && std::isdigit(static_cast<unsigned char>(mText.at(mPos))))
                token.text.append(mText.at(mPos++));
            return Success;
        }
        if (c == '#' || c == '$') {
            ++mPos;
            token.kind = Token::Literal;
            QByteArray digits;
            while (mPos < mText.size() && (c == '#' ? (mText.at(mPos) == '0' || mText.at(mPos) == '1')
                                                    : HexValue(mText.at(mPos)) >= 0))
                digits.append(mText.at(mPos++));
            // The factor of four is the width of a hexadecimal digit but is applied to both forms,
            // so a binary literal also ends at 262144 digits. A '#' or '$' without digits is an
            // error.
            if (digits.isEmpty() || long(digits.size()) * 4 > kMaxBits)
                return SyntaxError;
            // Goes from the last digit to the first, so that bit 0 comes first: "#0011" gives 1,
            // 1, 0, 0 and "$3FF" gives ten ones followed by two zeros.
            for (int i = digits.size() - 1; i >= 0; --i) {
                if (c == '#') {
                    token.bits.push_back(digits.at(i) == '1');
                } else {
                    const int value = HexValue(digits.at(i));
                    for (int b = 0; b < 4; ++b)
                        token.bits.push_back((value >> b) & 1);
                }
            }
            return Success;
        }
        if (c == '"') {
            ++mPos;
            token.kind = Token::String;
            while (mPos < mText.size() && mText.at(mPos) != '"') {
                // A string has no escapes and may run over several lines, so line ends must be
                // counted here as well as in SkipSpace.
                if (mText.at(mPos) == '\n')
                    ++mLine;
                token.text.append(mText.at(mPos++));
            }
            if (mPos >= mText.size())
                return UnexpectedEnd;
            ++mPos;
            return Success;
        }
        if (IsPunct(c)) {
            token.kind = Token::Punct;
            token.text = QByteArray(1, c);
            ++mPos;
            return Success;
        }
        return SyntaxError;
    }

    // The CRC statement's value: up to four hexadecimal digits before the ';'.
    int ReadCrcValue(unsigned short* value)
    {
        // Next cannot read this value: it would split 31AF into the number 31 and the word AF. A
        // long run of digits may wrap around in crc, but the digit count rejects it before the
        // value is used.
        SkipSpace();
        int digits = 0;
        unsigned int crc = 0;
        while (mPos < mText.size() && HexValue(mText.at(mPos)) >= 0) {
            crc = crc * 16 + unsigned(HexValue(mText.at(mPos++)));
            ++digits;
        }
        SkipSpace();
        if (mPos >= mText.size())
            return UnexpectedEnd;
        if (digits == 0 || digits > 4 || mText.at(mPos) != ';')
            return SyntaxError;
        ++mPos;
        *value = static_cast<unsigned short>(crc);
        return Success;
    }

private:
    void SkipSpace()
    {
        while (mPos < mText.size()) {
            const char c = mText.at(mPos);
            if (c == '\n') {
                ++mLine;
                ++mPos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++mPos;
            } else if (c == '\'') {
                // Stops in front of the line end and leaves it to the next turn of the loop, which
                // counts it. Skipping it here would make later error lines too small.
                while (mPos < mText.size() && mText.at(mPos) != '\n')
                    ++mPos;
            } else {
                break;
            }
        }
    }

    const QByteArray& mText;
    int mPos = 0;
    long mLine = 1;
};

// One statement: its keyword and the tokens up to its ';'.
struct Statement
{
    long line = 0;
    QByteArray keyword;
    std::vector<Token> args;
};

// The text cut into statements whose arguments are not checked yet. When cutting fails, status and
// errorLine tell why and where, and the statements before that point stay usable. The value in crc
// counts only when haveCrc is set.
struct Split
{
    std::vector<Statement> statements;
    bool haveCrc = false;
    int crcOffset = 0; // where the CRC statement begins
    unsigned short crc = 0;
    int status = Success;
    long errorLine = 0;
};

// Statements up to the CRC statement (the rest is not read); on a failure
// the statements before it and the status with its line.
Split SplitStatements(const QByteArray& text)
{
    Split split;
    Lexer lexer(text);
    for (;;) {
        Token token;
        int status = lexer.Next(token);
        // The text may end between two statements but not inside one, where the inner loop turns
        // End into UnexpectedEnd.
        if (status == Success && token.kind == Token::End)
            return split;
        // A statement has to open with a word, so a ';' on its own is a syntax error.
        if (status == Success && token.kind != Token::Word)
            status = SyntaxError;
        if (status != Success) {
            split.status = status;
            split.errorLine = token.line;
            return split;
        }
        Statement statement;
        statement.line = token.line;
        statement.keyword = token.text;
        if (statement.keyword == "CRC") {
            // The offset is just past the three letters of the keyword. If it is 120, the CRC
            // statement begins at 117 and the CRC covers bytes 0 to 116.
            split.crcOffset = lexer.Offset() - 3;
            split.status = lexer.ReadCrcValue(&split.crc);
            split.haveCrc = split.status == Success;
            split.errorLine = statement.line;
            return split;
        }
        for (;;) {
            Token arg;
            status = lexer.Next(arg);
            if (status == Success && arg.kind == Token::End)
                status = UnexpectedEnd;
            if (status != Success) {
                split.status = status;
                // Failures among the arguments are put on the line where the statement begins,
                // even when the bad token is further down.
                split.errorLine = statement.line;
                return split;
            }
            if (arg.kind == Token::Punct && arg.text == ";")
                break;
            statement.args.push_back(arg);
        }
        split.statements.push_back(statement);
    }
}

// Rewinds the host and reads until it returns -1. When the seek fails, the empty text splits into
// no statements, so Execute finds no action and CheckCrc returns UnexpectedEnd.
QByteArray ReadProgram(CJAM& host)
{
    QByteArray text;
    if (host.jam_seek(0) != 0)
        return text;
    for (int c = host.jam_getc(); c != -1; c = host.jam_getc())
        text.append(char(c));
    return text;
}

// CRC-16 with polynomial 0x1021, start value 0xFFFF, highest bit first and no final inversion; the
// text "123456789" gives 0x29B1. The first length bytes all count, comments and line ends
// included.
unsigned short Crc16(const QByteArray& text, int length)
{
    unsigned int crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= unsigned(static_cast<unsigned char>(text.at(i))) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
    }
    // Bits shifted above bit 15 pile up in crc but have no effect on the rest, since only bit 15
    // is tested and the polynomial lies below it. The mask drops them.
    return static_cast<unsigned short>(crc & 0xFFFF);
}

// A data operand: a literal or a variable's name.
struct Operand
{
    bool literal = false;
    Bits bits;
    QByteArray name;
};

// A flag operand: a number, a flag or an array element.
struct Condition
{
    bool negate = false;
    bool number = false;
    long value = 0;
    QByteArray name;
    // A value of -1 means that no index was written. Test needs this to tell FLAG from BITS[0].
    long index = -1;
};

// One parsed statement; op decides which of the other members count. A negative cycles or
// microseconds means "not given", because 0 is a valid time. Since the whole text is brought into
// this form first, a syntax error near its end is found before the first scan is sent.
struct Stmt
{
    enum Op { Decl, Scan, State, Wait, Stop, Pad, Call, IfExit, Exit };
    Op op = Exit;
    long line = 0;
    QByteArray name;     // declaration, call, capture target
    bool array = false;  // declaration
    long size = 0;       // declaration
    bool hasValue = false;
    Operand value;       // declaration, scan data, padding data
    bool ir = false;     // scans, stop states
    long count = 0;      // scans, padding, exit code
    bool capture = false;
    bool compare = false;
    Operand expected;
    Operand mask;
    QByteArray result;
    std::vector<int> states;
    int waitState = CJAM::IDLE;
    int endState = CJAM::IDLE;
    long cycles = -1;
    long microseconds = -1;
    int pad = 0;         // PREIR, POSTIR, PREDR, POSTDR
    Condition condition;
};

struct Procedure
{
    long line = 0;
    std::vector<Stmt> body;
};

// Optional and Recommended differ only in what happens when the init list does not name the
// procedure: the first is then skipped and the second runs. Always ignores the list.
struct ActionStep
{
    enum Mode { Always, Optional, Recommended };
    QByteArray procedure;
    Mode mode = Always;
};

struct Action
{
    long line = 0;
    std::vector<ActionStep> steps;
};

// The parsed text, keyed by names in capitals. Procedures are looked up by name when they are
// called, so one may call another that is defined further down, and an unknown name shows only
// when a run reaches it.
struct Program
{
    std::map<QByteArray, Action> actions;
    std::map<QByteArray, Procedure> procedures;
    std::vector<Stmt> globals;
};

// The position in kNames is used as the host's state number, so the names must stay in the order
// of the CJAM states.
int StateByName(const QByteArray& name)
{
    static const char* const kNames[] = {"RESET",  "IDLE",    "DRSELECT", "DRCAPTURE", "DRSHIFT",  "DREXIT1",
                                         "DRPAUSE", "DREXIT2", "DRUPDATE", "IRSELECT",  "IRCAPTURE", "IRSHIFT",
                                         "IREXIT1", "IRPAUSE", "IREXIT2",  "IRUPDATE"};
    for (int i = 0; i < 16; ++i) {
        if (name == kNames[i])
            return i;
    }
    return CJAM::ILLEGAL_JTAG_STATE;
}

// The states that WAIT, IRSTOP and DRSTOP may name: the chain can be held in them without shifting
// data. STATE is not bound by this and may name any of the sixteen.
bool IsStableState(int state)
{
    return state == CJAM::RESET || state == CJAM::IDLE || state == CJAM::DRPAUSE || state == CJAM::IRPAUSE;
}

// Reads the arguments of one statement.
class Args
{
public:
    // The tokens belong to the Statement, which must outlive this object. A reader moves on only
    // past a token of the kind asked for, so a caller can try one form and then another.
    explicit Args(const std::vector<Token>& tokens) : mTokens(tokens) {}

    bool AtEnd() const { return mAt >= mTokens.size(); }
    bool Punct(char c)
    {
        if (AtEnd() || mTokens[mAt].kind != Token::Punct || mTokens[mAt].text.at(0) != c)
            return false;
        ++mAt;
        return true;
    }
    // Without an argument the word is only stepped over, as for the names after USES.
    bool Word(QByteArray* word = nullptr)
    {
        if (AtEnd() || mTokens[mAt].kind != Token::Word)
            return false;
        if (word)
            *word = mTokens[mAt].text;
        ++mAt;
        return true;
    }
    bool Keyword(const char* keyword)
    {
        if (AtEnd() || mTokens[mAt].kind != Token::Word || mTokens[mAt].text != keyword)
            return false;
        ++mAt;
        return true;
    }
    bool PeekNumber() const { return !AtEnd() && mTokens[mAt].kind == Token::Number; }
    bool PeekWord() const { return !AtEnd() && mTokens[mAt].kind == Token::Word; }
    // A decimal number up to the largest 32-bit integer.
    int Number(long& value)
    {
        if (!PeekNumber())
            return SyntaxError;
        const QByteArray& digits = mTokens[mAt++].text;
        value = 0;
        // The limit is tested after each digit, so a long run of digits is stopped early and not
        // read to its end.
        for (char d : digits) {
            value = value * 10 + (d - '0');
            if (value > INT_MAX)
                return IntegerOverflow;
        }
        return Success;
    }
    bool String(QByteArray& text)
    {
        if (AtEnd() || mTokens[mAt].kind != Token::String)
            return false;
        text = mTokens[mAt++].text;
        return true;
    }
    // A name is taken as it is; whether such a variable exists and is long enough is decided by
    // Runner::Data when the statement runs.
    bool DataOperand(Operand& operand)
    {
        if (!AtEnd() && mTokens[mAt].kind == Token::Literal) {
            operand.literal = true;
            operand.bits = mTokens[mAt++].bits;
            return true;
        }
        operand.literal = false;
        return Word(&operand.name);
    }

private:
    const std::vector<Token>& mTokens;
    size_t mAt = 0;
};

// Because lengths above kMaxBits end here, the runner can size its buffers by the count without
// another check. The minimum is 1 for arrays and scans but 0 for padding, where a length of 0 is
// valid.
int ParseLength(Args& args, long& count, long minimum)
{
    const int status = args.Number(count);
    if (status != Success)
        return status;
    return count < minimum || count > kMaxBits ? BoundsError : Success;
}

// An array takes only a literal as its value, and a single flag only the number 0 or 1. The flag's
// number is turned into a one-bit literal, so that Declare can treat both alike. BOOLEAN A[4] = $3
// ends up as bits 1, 1, 0, 0.
int ParseDeclaration(Args& args, Stmt& stmt)
{
    stmt.op = Stmt::Decl;
    if (!args.Word(&stmt.name))
        return SyntaxError;
    if (args.Punct('[')) {
        stmt.array = true;
        const int status = ParseLength(args, stmt.size, 1);
        if (status != Success)
            return status;
        if (!args.Punct(']'))
            return SyntaxError;
    }
    if (args.Punct('=')) {
        stmt.hasValue = true;
        if (stmt.array) {
            if (!args.DataOperand(stmt.value) || !stmt.value.literal)
                return SyntaxError;
        } else {
            long value = 0;
            const int status = args.Number(value);
            if (status != Success)
                return status;
            if (value > 1)
                return TypeMismatch;
            stmt.value.literal = true;
            // The braces matter: with parentheses the value would be taken as the length of the
            // vector and not as its one bit.
            stmt.value.bits = Bits{value == 1};
        }
    }
    return args.AtEnd() ? Success : SyntaxError;
}

// Reads the length and the data, then CAPTURE and COMPARE in either order. The commas inside
// COMPARE are consumed with it, so a comma seen by the loop starts a new clause.
int ParseScan(Args& args, Stmt& stmt)
{
    stmt.op = Stmt::Scan;
    int status = ParseLength(args, stmt.count, 1);
    if (status != Success)
        return status;
    if (!args.Punct(',') || !args.DataOperand(stmt.value))
        return SyntaxError;
    while (args.Punct(',')) {
        if (args.Keyword("CAPTURE") && !stmt.capture) {
            stmt.capture = true;
            if (!args.Word(&stmt.name))
                return SyntaxError;
        } else if (args.Keyword("COMPARE") && !stmt.compare) {
            stmt.compare = true;
            if (!args.DataOperand(stmt.expected) || !args.Punct(',') || !args.DataOperand(stmt.mask) || !args.Punct(',')
                || !args.Word(&stmt.result))
                return SyntaxError;
        } else {
            return SyntaxError;
        }
    }
    return args.AtEnd() ? Success : SyntaxError;
}

// An unknown name becomes ILLEGAL_JTAG_STATE, which is not stable either, so both cases end as the
// same syntax error.
int ParseStableState(Args& args, int& state)
{
    QByteArray name;
    if (!args.Word(&name))
        return SyntaxError;
    state = StateByName(name);
    return IsStableState(state) ? Success : SyntaxError;
}

// The place of a state tells its role: before the times it is where the wait is spent, after them
// where it ends. WAIT DRPAUSE, 10 CYCLES, 50 USEC, IDLE gives waitState DRPAUSE, cycles 10,
// microseconds 50 and endState IDLE.
int ParseWait(Args& args, Stmt& stmt)
{
    stmt.op = Stmt::Wait;
    bool haveWaitState = false;
    bool haveEndState = false;
    bool first = true;
    do {
        if (args.PeekWord()) {
            int state = 0;
            const int status = ParseStableState(args, state);
            if (status != Success)
                return status;
            const bool timed = stmt.cycles >= 0 || stmt.microseconds >= 0;
            // Only the first item can be the wait state. When the statement opens with a time,
            // waitState keeps its default, IDLE.
            if (first && !haveWaitState) {
                haveWaitState = true;
                stmt.waitState = state;
            } else if (timed && !haveEndState) {
                haveEndState = true;
                stmt.endState = state;
            } else {
                return SyntaxError;
            }
        } else {
            // Nothing may follow the end state, so a time after it is an error.
            if (haveEndState)
                return SyntaxError;
            long value = 0;
            const int status = args.Number(value);
            if (status != Success)
                return status;
            if (args.Keyword("CYCLES") && stmt.cycles < 0)
                stmt.cycles = value;
            else if (args.Keyword("USEC") && stmt.microseconds < 0)
                stmt.microseconds = value;
            else
                return SyntaxError;
        }
        first = false;
    } while (args.Punct(','));
    // Without an end state the chain stays where it waited. Leaving the default here would move it
    // to IDLE after a wait in DRPAUSE.
    if (!haveEndState)
        stmt.endState = stmt.waitState;
    if (stmt.cycles < 0 && stmt.microseconds < 0)
        return SyntaxError;
    return args.AtEnd() ? Success : SyntaxError;
}

// Accepts a number, a flag or an element such as BITS[3], with an optional '!' in front. The range
// of the index is left to Test, since the array's size is known only at run time.
int ParseCondition(Args& args, Condition& condition)
{
    condition.negate = args.Punct('!');
    if (args.PeekNumber()) {
        condition.number = true;
        return args.Number(condition.value);
    }
    if (!args.Word(&condition.name))
        return SyntaxError;
    if (args.Punct('[')) {
        const int status = args.Number(condition.index);
        if (status != Success)
            return status;
        if (!args.Punct(']'))
            return SyntaxError;
    }
    return Success;
}

// A statement of a procedure body.
int ParseProcedureStatement(const Statement& statement, Stmt& stmt)
{
    Args args(statement.args);
    stmt.line = statement.line;
    const QByteArray& k = statement.keyword;
    if (k == "BOOLEAN")
        return ParseDeclaration(args, stmt);
    if (k == "IRSCAN" || k == "DRSCAN") {
        stmt.ir = k == "IRSCAN";
        return ParseScan(args, stmt);
    }
    if (k == "STATE") {
        stmt.op = Stmt::State;
        QByteArray name;
        do {
            if (!args.Word(&name))
                return SyntaxError;
            const int state = StateByName(name);
            if (state == CJAM::ILLEGAL_JTAG_STATE)
                return SyntaxError;
            stmt.states.push_back(state);
            // The result is ignored on purpose: the comma between two state names may be left out.
            args.Punct(',');
        } while (!args.AtEnd());
        return Success;
    }
    if (k == "WAIT")
        return ParseWait(args, stmt);
    if (k == "IRSTOP" || k == "DRSTOP") {
        stmt.op = Stmt::Stop;
        stmt.ir = k == "IRSTOP";
        const int status = ParseStableState(args, stmt.waitState);
        if (status != Success)
            return status;
        return args.AtEnd() ? Success : SyntaxError;
    }
    if (k == "PREIR" || k == "POSTIR" || k == "PREDR" || k == "POSTDR") {
        stmt.op = Stmt::Pad;
        // These numbers select the host call in Runner::Pad, so the two places must be changed
        // together.
        stmt.pad = k == "PREIR" ? 0 : k == "POSTIR" ? 1 : k == "PREDR" ? 2 : 3;
        const int status = ParseLength(args, stmt.count, 0);
        if (status != Success)
            return status;
        if (args.Punct(',')) {
            stmt.hasValue = true;
            if (!args.DataOperand(stmt.value))
                return SyntaxError;
        }
        return args.AtEnd() ? Success : SyntaxError;
    }
    if (k == "CALL") {
        stmt.op = Stmt::Call;
        return args.Word(&stmt.name) && args.AtEnd() ? Success : SyntaxError;
    }
    if (k == "IF") {
        stmt.op = Stmt::IfExit;
        const int status = ParseCondition(args, stmt.condition);
        if (status != Success)
            return status;
        if (!args.Keyword("THEN"))
            return SyntaxError;
        // EXIT is the only statement supported after THEN. Anything else counts as an instruction
        // outside the subset and not as a syntax error.
        if (!args.Keyword("EXIT"))
            return IllegalInstruction;
    } else if (k == "EXIT") {
        stmt.op = Stmt::Exit;
    } else {
        // A program that uses a statement outside the subset is refused as a whole, before
        // anything has been sent to the chain.
        return IllegalInstruction;
    }
    // IF and EXIT meet here, as both end with the exit code: IF !OK THEN EXIT 11 leaves 11 in
    // count.
    const int status = args.Number(stmt.count);
    if (status != Success)
        return status;
    return args.AtEnd() ? Success : SyntaxError;
}

// Reads the action's name, its description and the list of procedures with their modes. The
// procedures need not be defined yet, and their names are not checked here.
int ParseAction(const Statement& statement, Program& program)
{
    Args args(statement.args);
    QByteArray name;
    QByteArray description;
    if (!args.Word(&name))
        return SyntaxError;
    // The description may be missing, so the result is not tested; the text itself is not kept.
    args.String(description);
    if (!args.Punct('='))
        return SyntaxError;
    Action action;
    action.line = statement.line;
    do {
        ActionStep step;
        if (!args.Word(&step.procedure))
            return SyntaxError;
        if (args.Keyword("OPTIONAL"))
            step.mode = ActionStep::Optional;
        else if (args.Keyword("RECOMMENDED"))
            step.mode = ActionStep::Recommended;
        action.steps.push_back(step);
    } while (args.Punct(','));
    if (!args.AtEnd())
        return SyntaxError;
    if (program.actions.count(name))
        return RedefinedSymbol;
    program.actions[name] = action;
    return Success;
}

// Splits the whole text first and then parses statement by statement. The error line follows the
// statement at hand, so an early return leaves the right one behind. A failure of the split is
// reported only after the statements before it have been parsed, so the error that comes first in
// the text wins.
int ParseProgram(const QByteArray& text, Program& program, long* errorLine)
{
    const Split split = SplitStatements(text);
    const std::vector<Statement>& statements = split.statements;
    for (size_t i = 0; i < statements.size(); ++i) {
        const Statement& statement = statements[i];
        *errorLine = statement.line;
        const QByteArray& k = statement.keyword;
        int status = Success;
        if (k == "NOTE") {
            // Read by GetNote.
        } else if (k == "ACTION") {
            status = ParseAction(statement, program);
        } else if (k == "BOOLEAN") {
            Stmt stmt;
            Args args(statement.args);
            stmt.line = statement.line;
            status = ParseDeclaration(args, stmt);
            program.globals.push_back(stmt);
        } else if (k == "PROCEDURE") {
            Args args(statement.args);
            QByteArray name;
            if (!args.Word(&name))
                return SyntaxError;
            // The names after USES are checked for form and dropped. They are not needed, because
            // the runner finds procedures by name among all of them and variables through the
            // frames of the callers.
            if (args.Keyword("USES")) {
                do {
                    if (!args.Word())
                        return SyntaxError;
                } while (args.Punct(','));
            }
            if (!args.AtEnd())
                return SyntaxError;
            if (program.procedures.count(name))
                return RedefinedSymbol;
            Procedure procedure;
            procedure.line = statement.line;
            // Shares its index with the outer loop, so that the outer increment then steps past
            // ENDPROC.
            for (++i; i < statements.size() && statements[i].keyword != "ENDPROC"; ++i) {
                *errorLine = statements[i].line;
                if (statements[i].keyword == "PROCEDURE")
                    return SyntaxError;
                Stmt stmt;
                status = ParseProcedureStatement(statements[i], stmt);
                if (status != Success)
                    return status;
                procedure.body.push_back(stmt);
            }
            if (i >= statements.size()) {
                // The body was cut short by a failure of the split, so this leaves the outer loop
                // to report that cause. UnexpectedEnd is for a text that ran out, or came to its
                // CRC statement, without an ENDPROC.
                if (split.status != Success)
                    break;
                *errorLine = statement.line;
                return UnexpectedEnd;
            }
            *errorLine = statements[i].line;
            if (!statements[i].args.empty())
                return SyntaxError;
            program.procedures[name] = procedure;
        } else if (k == "ENDPROC") {
            status = SyntaxError;
        } else {
            status = IllegalInstruction;
        }
        if (status != Success)
            return status;
    }
    if (split.status != Success) {
        *errorLine = split.errorLine;
        return split.status;
    }
    return Success;
}

// The array flag is not the same as having several bits: BOOLEAN A[1] holds one bit, yet needs an
// index in IF and can be the target of a CAPTURE. There is at least one bit in either case.
struct Variable
{
    bool array = false;
    Bits bits;
};

// Runs a parsed program against the host. RunGlobals has to be called once before any
// RunProcedure, as it creates the outermost frame. A caller must look at mExited as well as at the
// status, since EXIT ends with Success. The program and the init values are held by reference and
// must outlive the runner.
class Runner
{
public:
    Runner(CJAM& host, const Program& program, const QMap<QByteArray, long>& init)
        : mHost(host), mProgram(program), mInit(init)
    {
    }

    bool mExited = false;
    int mExitCode = 0;
    long mErrorLine = 0;

    int RunGlobals()
    {
        mFrames.emplace_back();
        return RunBlock(mProgram.globals);
    }

    // An unknown name returns UndefinedSymbol without setting mErrorLine. For a CALL the calling
    // block then fills in the line, and for a step of an action Execute does.
    int RunProcedure(const QByteArray& name)
    {
        const auto found = mProgram.procedures.find(name);
        if (found == mProgram.procedures.end())
            return UndefinedSymbol;
        // The frame of the globals is counted too: the 64th nested body finds 64 frames and runs,
        // the 65th finds 65 and fails.
        if (int(mFrames.size()) > kMaxCallDepth)
            return StackOverflow;
        // Each call starts with an empty frame, so a procedure can declare its locals again every
        // time. The frame is taken off after a failure as well.
        mFrames.emplace_back();
        const int status = RunBlock(found->second.body);
        mFrames.pop_back();
        return status;
    }

private:
    int RunBlock(const std::vector<Stmt>& body)
    {
        for (const Stmt& stmt : body) {
            const int status = Run(stmt);
            if (status != Success) {
                // The innermost block sees a failure first. The blocks that called it find the
                // line already set and leave it alone.
                if (mErrorLine == 0)
                    mErrorLine = stmt.line;
                return status;
            }
            // An EXIT inside a called procedure comes back here with Success, so the calling
            // blocks need this test to stop as well.
            if (mExited)
                break;
        }
        return Success;
    }

    // Looks from the innermost frame outwards, so a procedure sees the locals of its callers as
    // well as the globals, and a local hides an outer variable of the same name.
    Variable* Find(const QByteArray& name)
    {
        for (auto frame = mFrames.rbegin(); frame != mFrames.rend(); ++frame) {
            const auto found = frame->find(name);
            if (found != frame->end())
                return &found->second;
        }
        return nullptr;
    }

    // The first count bits of an operand; bits of a literal beyond count must be 0.
    int Data(const Operand& operand, long count, Bits& bits)
    {
        // A literal that is too short is filled up with zeros; one that is too long is accepted
        // only if the surplus is zero. "$3FF" has 12 bits: a count of 10 drops two zeros, while a
        // count of 9 would lose the one in bit 9 and returns BoundsError.
        if (operand.literal) {
            for (size_t i = size_t(count); i < operand.bits.size(); ++i) {
                if (operand.bits[i])
                    return BoundsError;
            }
            bits = operand.bits;
            bits.resize(size_t(count), false);
            return Success;
        }
        const Variable* variable = Find(operand.name);
        if (!variable)
            return UndefinedSymbol;
        // A longer variable gives its lowest bits. A shorter one is an error and is not filled up
        // as a literal is.
        if (long(variable->bits.size()) < count)
            return BoundsError;
        bits.assign(variable->bits.begin(), variable->bits.begin() + count);
        return Success;
    }

    // Converts bits to the byte form that the host calls take. The buffer has one byte more than
    // the bits need, so data() points at real storage even when there are no bits.
    static std::vector<unsigned char> Pack(const Bits& bits)
    {
        std::vector<unsigned char> bytes((bits.size() + 7) / 8 + 1, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            CJAM::jam_add_bit(long(i), nullptr, bytes.data(), 0, bits[i] ? 1 : 0);
        return bytes;
    }

    // Only the current frame is searched for the name, so a local may reuse a global's name, while
    // a second declaration in the same frame returns RedefinedSymbol. Without a value the variable
    // starts as zeros.
    int Declare(const Stmt& stmt)
    {
        std::map<QByteArray, Variable>& scope = mFrames.back();
        if (scope.count(stmt.name))
            return RedefinedSymbol;
        Variable variable;
        variable.array = stmt.array;
        const long size = stmt.array ? stmt.size : 1;
        if (stmt.hasValue) {
            const int status = Data(stmt.value, size, variable.bits);
            if (status != Success)
                return status;
        } else {
            variable.bits.assign(size_t(size), false);
        }
        // An init entry overrides the value written in the program, for locals as for globals, and
        // any number but 0 means true. Arrays are not affected by the list.
        if (!stmt.array && mInit.contains(stmt.name))
            variable.bits[0] = mInit.value(stmt.name) != 0;
        scope[stmt.name] = variable;
        return Success;
    }

    // Looks up and checks every operand before it calls the host, so a bad name or length leaves
    // the chain untouched. Data, expected value and mask are copies, so a variable may serve as
    // the source and the capture target of the same scan.
    int Scan(const Stmt& stmt)
    {
        Bits data;
        int status = Data(stmt.value, stmt.count, data);
        if (status != Success)
            return status;
        Variable* target = nullptr;
        if (stmt.capture) {
            target = Find(stmt.name);
            if (!target)
                return UndefinedSymbol;
            if (!target->array)
                return TypeMismatch;
            if (long(target->bits.size()) < stmt.count)
                return BoundsError;
        }
        Bits expected;
        Bits mask;
        Variable* result = nullptr;
        if (stmt.compare) {
            status = Data(stmt.expected, stmt.count, expected);
            if (status == Success)
                status = Data(stmt.mask, stmt.count, mask);
            if (status != Success)
                return status;
            result = Find(stmt.result);
            if (!result)
                return UndefinedSymbol;
            if (result->array)
                return TypeMismatch;
        }
        std::vector<unsigned char> in = Pack(data);
        // Nothing has to be read back here, so the call without an output buffer is enough.
        if (!stmt.capture && !stmt.compare) {
            return stmt.ir ? mHost.jam_do_irscan(stmt.count, in.data(), 0)
                           : mHost.jam_do_drscan(stmt.count, in.data(), 0);
        }
        std::vector<unsigned char> out(in.size(), 0);
        status = stmt.ir ? mHost.jam_swap_ir(stmt.count, in.data(), 0, out.data(), 0)
                         : mHost.jam_swap_dr(stmt.count, in.data(), 0, out.data(), 0);
        if (status != Success)
            return status;
        bool match = true;
        for (long i = 0; i < stmt.count; ++i) {
            // Output bit i is in byte i / 8 at place i % 8, lowest first: bit 10 is bit 2 of byte
            // 1.
            const bool bit = (out[size_t(i / 8)] >> (i % 8)) & 1;
            if (target)
                target->bits[size_t(i)] = bit;
            // Only bits with a 1 in the mask count. With expected 0101, mask 0011 and output 1101,
            // the two low bits agree and the difference in bit 3 is ignored, so the result is a
            // match.
            if (stmt.compare && mask[size_t(i)] && bit != expected[size_t(i)])
                match = false;
        }
        // A mismatch is no error for the player. It only clears the flag, which the program has to
        // test itself, for example with IF !OK THEN EXIT.
        if (result)
            result->bits[0] = match;
        return Success;
    }

    // Hands the host the padding length and its bits, or a null pointer when the statement gave
    // only a length. Only the length is then passed on; no zeros are made up for it here.
    int Pad(const Stmt& stmt)
    {
        std::vector<unsigned char> bytes;
        if (stmt.hasValue) {
            Bits bits;
            const int status = Data(stmt.value, stmt.count, bits);
            if (status != Success)
                return status;
            bytes = Pack(bits);
        }
        const unsigned char* data = stmt.hasValue ? bytes.data() : nullptr;
        switch (stmt.pad) {
        case 0: return mHost.jam_set_ir_preamble(stmt.count, 0, data);
        case 1: return mHost.jam_set_ir_postamble(stmt.count, 0, data);
        case 2: return mHost.jam_set_dr_preamble(stmt.count, 0, data);
        default: return mHost.jam_set_dr_postamble(stmt.count, 0, data);
        }
    }

    int Test(const Condition& condition, bool& value)
    {
        if (condition.number) {
            value = condition.value != 0;
        } else {
            const Variable* variable = Find(condition.name);
            if (!variable)
                return UndefinedSymbol;
            // An array needs an index and a flag must not have one; either mix-up is a type
            // mismatch.
            if (variable->array != (condition.index >= 0))
                return TypeMismatch;
            const long index = condition.index >= 0 ? condition.index : 0;
            if (index >= long(variable->bits.size()))
                return BoundsError;
            value = variable->bits[size_t(index)];
        }
        // For two bool values "not equal" is an exclusive or, so the value is flipped exactly when
        // '!' was given.
        value = value != condition.negate;
        return Success;
    }

    int Run(const Stmt& stmt)
    {
        switch (stmt.op) {
        case Stmt::Decl:
            return Declare(stmt);
        case Stmt::Scan:
            return Scan(stmt);
        case Stmt::State:
            // The states are visited in the order written, and the first failure ends the list.
            for (int state : stmt.states) {
                const int status = mHost.jam_goto_jtag_state(state);
                if (status != Success)
                    return status;
            }
            return Success;
        case Stmt::Wait: {
            int status = Success;
            // When both times are given they are spent one after the other in the wait state,
            // cycles first. The move to the end state comes last and only if it is a different
            // state.
            if (stmt.cycles >= 0)
                status = mHost.jam_do_wait_cycles(stmt.cycles, stmt.waitState);
            if (status == Success && stmt.microseconds >= 0)
                status = mHost.jam_do_wait_microseconds(stmt.microseconds, stmt.waitState);
            if (status == Success && stmt.endState != stmt.waitState)
                status = mHost.jam_goto_jtag_state(stmt.endState);
            return status;
        }
        case Stmt::Stop:
            return stmt.ir ? mHost.jam_set_irstop_state(stmt.waitState) : mHost.jam_set_drstop_state(stmt.waitState);
        case Stmt::Pad:
            return Pad(stmt);
        case Stmt::Call:
            return RunProcedure(stmt.name);
        case Stmt::IfExit: {
            bool value = false;
            const int status = Test(stmt.condition, value);
            // Covers two cases: a failed test returns its error, and a false condition returns
            // Success so that the next statement runs.
            if (status != Success || !value)
                return status;
            mExited = true;
            mExitCode = int(stmt.count);
            return Success;
        }
        case Stmt::Exit:
            mExited = true;
            mExitCode = int(stmt.count);
            return Success;
        }
        return InternalError;
    }

    CJAM& mHost;
    const Program& mProgram;
    const QMap<QByteArray, long>& mInit;
    // The first frame holds the globals and the last one the locals of the procedure that is
    // running.
    std::vector<std::map<QByteArray, Variable>> mFrames;
};

// "name=value" entries; false when one is malformed.
bool ParseInitList(const QList<QByteArray>& list, QMap<QByteArray, long>& init)
{
    for (const QByteArray& entry : list) {
        // Rejects an entry without '=' (-1) and one that begins with it (0), so there is something
        // in front of the sign.
        const int equals = entry.indexOf('=');
        if (equals <= 0)
            return false;
        bool ok = false;
        const long value = entry.mid(equals + 1).trimmed().toLong(&ok, 10);
        if (!ok)
            return false;
        // Names go into capitals to match those from the lexer. When a name occurs twice, the
        // later entry replaces the earlier one.
        init.insert(entry.left(equals).trimmed().toUpper(), value);
    }
    return true;
}

} // namespace

// The table is indexed by the status, so its texts must stay in the order of the status numbers,
// ending with PhaseError. The first text only holds place 0: Success, like any number out of
// range, returns null.
const char* StatusText(int status)
{
    static const char* const kTexts[] = {
        "success",
        "out of memory",
        "file access error",
        "syntax error",
        "unexpected end of file",
        "undefined symbol",
        "redefined symbol",
        "integer overflow",
        "divide by zero",
        "CRC mismatch",
        "internal error",
        "bounds error",
        "type mismatch",
        "assignment to constant",
        "NEXT unexpected",
        "POP unexpected",
        "RETURN unexpected",
        "illegal symbol name",
        "vector signal name not found",
        "execution cancelled",
        "stack overflow",
        "illegal instruction code",
        "phase error",
    };
    return status >= 1 && status <= PhaseError ? kTexts[status] : nullptr;
}

// Compares the CRC written in the program with one computed over the bytes before the CRC
// statement. Without a readable CRC statement, expected is not written, actual covers the whole
// text, and the result is the split's error or else UnexpectedEnd.
int CheckCrc(CJAM& host, unsigned short* expected, unsigned short* actual)
{
    const QByteArray text = ReadProgram(host);
    const Split split = SplitStatements(text);
    if (!split.haveCrc) {
        *actual = Crc16(text, text.size());
        return split.status != Success ? split.status : UnexpectedEnd;
    }
    *expected = split.crc;
    *actual = Crc16(text, split.crcOffset);
    return *expected == *actual ? Success : CrcError;
}

// Returns one note per call. The offset counts notes and is not a position in the text: start it
// at 0 and call again until the result is false. Each call reads and splits the whole program
// anew.
bool GetNote(CJAM& host, long* offset, QByteArray& key, QByteArray& value)
{
    const Split split = SplitStatements(ReadProgram(host));
    long seen = 0;
    for (const Statement& statement : split.statements) {
        if (statement.keyword != "NOTE")
            continue;
        const std::vector<Token>& args = statement.args;
        const bool wellFormed = args.size() == 2 && (args[0].kind == Token::String || args[0].kind == Token::Word)
                             && args[1].kind == Token::String;
        // A malformed note is passed over without being counted, so it neither uses up an offset
        // nor ends the search.
        if (!wellFormed)
            continue;
        // With an offset of 2 the first two notes are passed over, the third is returned and the
        // offset becomes 3.
        if (seen++ < *offset)
            continue;
        key = args[0].text;
        value = args[1].text;
        ++*offset;
        return true;
    }
    return false;
}

// Parses the program, declares its globals and runs the steps of one action in order. The exit
// code is set only when the run succeeds, and it stays 0 if no EXIT was reached. The CRC is not
// compared here; that is left to CheckCrc.
int Execute(CJAM& host, const char* action, const QList<QByteArray>& initList, long* errorLine, int* exitCode)
{
    *errorLine = 0;
    *exitCode = 0;
    Program program;
    long line = 0;
    int status = ParseProgram(ReadProgram(host), program, &line);
    if (status != Success) {
        *errorLine = line;
        return status;
    }
    QMap<QByteArray, long> init;
    if (!ParseInitList(initList, init))
        return SyntaxError;
    // A null action takes the same path as an unknown one and returns UndefinedSymbol.
    const auto found = action ? program.actions.find(QByteArray(action).toUpper()) : program.actions.end();
    if (found == program.actions.end())
        return UndefinedSymbol;

    Runner runner(host, program, init);
    // Comes after all checks of the text, the init list and the action's name, so none of those
    // failures starts the JTAG side.
    host.jam_init_jtag();
    status = runner.RunGlobals();
    for (const ActionStep& step : found->second.steps) {
        // Tested before each step, so a failure or an EXIT among the earlier steps, or a failed
        // global, keeps the remaining steps from running.
        if (status != Success || runner.mExited)
            break;
        // The init list is searched for the procedure's name. "ERASE=1" turns on an OPTIONAL step
        // ERASE, and "VERIFY=0" turns off a RECOMMENDED step VERIFY.
        bool runs = true;
        if (step.mode == ActionStep::Optional)
            runs = init.value(step.procedure, 0) != 0;
        else if (step.mode == ActionStep::Recommended)
            runs = init.value(step.procedure, 1) != 0;
        if (!runs)
            continue;
        status = runner.RunProcedure(step.procedure);
        // The step names a procedure that does not exist, so no statement has set a line. The line
        // of the ACTION statement is given instead.
        if (status == UndefinedSymbol && runner.mErrorLine == 0)
            runner.mErrorLine = found->second.line;
    }
    // Stands before the status check, so that the padding buffers are released after a failed run
    // as well.
    host.jam_free_jtag_padding_buffers(1);
    if (status != Success) {
        *errorLine = runner.mErrorLine;
        return status;
    }
    *exitCode = runner.mExitCode;
    return Success;
}

} // namespace StaplPlayer

/*
 * Turns line-based assembly text for a small stack machine into bytes. Each line is stripped of
 * its comment, cut into tokens and appended to mCode as an opcode with its operand, or recorded in
 * mLabels as a named position. Operands that name a label get two placeholder bytes and an entry
 * in mReferences. These are filled in once the last line has been read, so a label may be used
 * before it is defined. The first error ends the run, with its text kept in mErrors.
 */
#include "Torvucode/TorvucodeAssembler.h"

#include "System/ZSystemUtility.h"

#include <QDebug>
#include <QStringList>

#include <cstring>

namespace {

// Tells how many bytes follow the opcode: none, 1 for Byte, 2 for Word and Reference, 4 for Float.
// The two kinds with a count add one byte, which makes 3.
enum class Operand { None, Byte, Word, Float, Reference, ReferenceAndCount, WordAndCount };

struct TorvucodeOpcode
{
    const char* mnemonic;
    unsigned char code;
    Operand operand;
};

// Searched in this order; names are case-sensitive.
const TorvucodeOpcode sTorvucodeOpcodes[] = {
    {"nop", 0, Operand::None},    {"add", 1, Operand::None},    {"sub", 2, Operand::None},
    {"mul", 3, Operand::None},    {"div", 4, Operand::None},    {"mod", 5, Operand::None},
    {"pow", 6, Operand::None},    {"randi", 8, Operand::None},  {"limit", 9, Operand::None},
    {"neg", 10, Operand::None},   {"sqrt", 11, Operand::None},  {"log", 12, Operand::None},
    {"ln", 13, Operand::None},    {"exp", 14, Operand::None},   {"pow10", 15, Operand::None},
    {"sin", 16, Operand::None},   {"cos", 17, Operand::None},   {"tan", 18, Operand::None},
    {"asin", 19, Operand::None},  {"acos", 20, Operand::None},  {"atan", 21, Operand::None},
    {"abs", 22, Operand::None},   {"sign", 23, Operand::None},  {"round", 24, Operand::None},
    {"rndup", 25, Operand::None}, {"rnddn", 26, Operand::None}, {"rand", 27, Operand::None},
    {"and", 28, Operand::None},   {"or", 29, Operand::None},    {"not", 30, Operand::None},
    {"iseq", 32, Operand::None},  {"isne", 33, Operand::None},  {"islt", 34, Operand::None},
    {"isgt", 35, Operand::None},  {"isle", 36, Operand::None},  {"isge", 37, Operand::None},
    {"push", 40, Operand::Reference},
    {"pushi", 41, Operand::Float},
    {"pushf", 42, Operand::Byte},
    {"pusht", 43, Operand::None},
    {"pusha", 51, Operand::Reference},
    {"pop", 44, Operand::Reference},
    {"popt", 45, Operand::None},
    {"dup", 46, Operand::None},
    {"ldsp", 47, Operand::Word},
    {"jmp", 48, Operand::Reference},
    {"jmpt", 49, Operand::Reference},
    {"jmpf", 50, Operand::Reference},
    {"call", 53, Operand::ReferenceAndCount},
    {"callx", 54, Operand::WordAndCount},
    {"popf", 52, Operand::Byte},
    {"ret", 55, Operand::None},
    {"exit", 56, Operand::None},
};

const TorvucodeOpcode* FindOpcode(const QString& mnemonic)
{
    for (const TorvucodeOpcode& op : sTorvucodeOpcodes) {
        if (mnemonic == QLatin1String(op.mnemonic))
            return &op;
    }
    return nullptr;
}

// Cuts at single spaces. A quote (except as the line's first character) starts
// a quoted token that runs to the next quote and ends the line; the part of the
// token in front of it is dropped, and an unclosed quote gives "''".
QStringList Tokenise(const QString& line)
{
    QStringList tokens;
    QString current;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char(' ')) {
            if (!current.isEmpty())
                tokens << current;
            current.clear();
        } else if (c == QLatin1Char('\'') && i != 0) {
            const int end = line.indexOf(QLatin1Char('\''), i + 1);
            // The quotes stay in the token and spaces inside are kept: $s 'a b' gives the tokens
            // $s and 'a b'. AssembleLine takes off the quotes again.
            tokens << (end < 0 ? QStringLiteral("''") : line.mid(i, end - i + 1));
            return tokens;
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        tokens << current;
    return tokens;
}

} // namespace

bool TorvucodeAssembler::Assemble(const QString& source)
{
    mErrors.clear();
    const QStringList lines = source.split(QLatin1Char('\n'));
    for (int index = 0; index < lines.size(); ++index) {
        if (!AssembleLine(lines.at(index), index))
            return false;
    }
    if (!ResolveReferences())
        return false;
    qHexDump(mCode.constData(), mCode.size());
    return true;
}

// The number is a line index counted from 0 when the call comes from AssembleLine, but a byte
// address in mCode when it comes from ResolveReferences.
void TorvucodeAssembler::Error(const QString& message, int number, const QString& context)
{
    const QString line = QString::asprintf("%s(%d): %s", context.toUtf8().constData(), number,
                                           message.toUtf8().constData());
    qDebug().noquote() << line;
    mErrors += line;
    mErrors += QLatin1Char('\n');
}

bool TorvucodeAssembler::AssembleLine(const QString& rawLine, int index)
{
    // This mark stops the assembly with the line itself as the error text. It has to be tested
    // before comments are cut, since the cut at "//" would remove it.
    if (rawLine.contains(QLatin1String("//!"))) {
        Error(QString(), index, rawLine.trimmed());
        return false;
    }
    QString line = rawLine;
    const int comment = line.indexOf(QLatin1String("//"));
    if (comment >= 0)
        line.truncate(comment);
    line = line.trimmed();
    if (line.isEmpty())
        return true;
    qDebug().noquote() << QString::asprintf("%04x:   %s", mCode.size(), line.toUtf8().constData());

    const QStringList tokens = Tokenise(line);
    if (tokens.isEmpty())
        return true;
    const QString& first = tokens.at(0);

    // A label takes the address of the next byte and produces no code itself; ":loop" is stored as
    // "loop".
    if (first.startsWith(QLatin1Char(':'))) {
        mLabels.insert(first.mid(1), mCode.size());
        return true;
    }
    // Reserves four zero bytes under the name, the same size as a Float operand.
    if (first.startsWith(QLatin1Char('#'))) {
        mLabels.insert(first.mid(1), mCode.size());
        mCode << 0 << 0 << 0 << 0;
        return true;
    }
    // Text is stored as a length byte followed by its characters: $s 'abc' gives 3, 97, 98, 99,
    // and '' gives a single 0. A character above 255 becomes 0. Without a text token the line goes
    // on to the opcode search.
    if (first.startsWith(QLatin1Char('$')) && tokens.size() > 1 && tokens.at(1).size() > 1) {
        const QString& text = tokens.at(1);
        mLabels.insert(first.mid(1), mCode.size());
        mCode << static_cast<unsigned char>((text.size() - 2) & 0xFF);
        for (int i = 1; i < text.size() - 1; ++i) {
            const ushort u = text.at(i).unicode();
            mCode << static_cast<unsigned char>(u > 255 ? 0 : u);
        }
        return true;
    }

    const TorvucodeOpcode* op = FindOpcode(first);
    if (!op) {
        Error(QStringLiteral("Unrecognized opcode "), index, line);
        return false;
    }
    mCode << op->code;

    // Numbers are read as decimal, and text that is not a decimal number gives 0.
    auto integer = [&](int i) { return tokens.at(i).toInt(nullptr, 10); };
    // Notes the position before the two placeholder bytes are appended, so it points at the first
    // of them. The operand is written without the label's mark, as in "jmp loop".
    auto reference = [&]() {
        mReferences.append(qMakePair(tokens.at(1), mCode.size()));
        mCode << 0 << 0;
    };

    switch (op->operand) {
    case Operand::None:
        break;
    case Operand::Byte:
        if (tokens.size() < 2) {
            Error(QStringLiteral("Missing immediate"), index, line);
            return false;
        }
        mCode << static_cast<unsigned char>(integer(1) & 0xFF);
        break;
    case Operand::Word:
    case Operand::WordAndCount: {
        if (tokens.size() < 2) {
            Error(QStringLiteral("Missing immediate"), index, line);
            return false;
        }
        if (op->operand == Operand::WordAndCount && tokens.size() < 3) {
            Error(QStringLiteral("Missing link count"), index, line);
            return false;
        }
        const int value = integer(1);
        // Words are stored low byte first: 258 becomes 2, 1.
        mCode << static_cast<unsigned char>(value & 0xFF) << static_cast<unsigned char>((value >> 8) & 0xFF);
        if (op->operand == Operand::WordAndCount)
            mCode << static_cast<unsigned char>(integer(2) & 0xFF);
        break;
    }
    case Operand::Float: {
        if (tokens.size() < 2) {
            Error(QStringLiteral("Missing immediate"), index, line);
            return false;
        }
        const float value = tokens.at(1).toFloat();
        quint32 bits = 0;
        // Copies the float's bit pattern, which is then written low byte first: 1.0 is 0x3F800000
        // and becomes 00 00 80 3F.
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8)
            mCode << static_cast<unsigned char>((bits >> shift) & 0xFF);
        break;
    }
    case Operand::Reference:
    case Operand::ReferenceAndCount:
        if (tokens.size() < 2) {
            Error(QStringLiteral("Missing reference"), index, line);
            return false;
        }
        // Checked before reference() is called, so a line without its count leaves no entry in
        // mReferences. A complete "call f 2" takes four bytes: 53, two for the address and 2.
        if (op->operand == Operand::ReferenceAndCount && tokens.size() < 3) {
            Error(QStringLiteral("Missing link count"), index, line);
            return false;
        }
        reference();
        if (op->operand == Operand::ReferenceAndCount)
            mCode << static_cast<unsigned char>(integer(2) & 0xFF);
        break;
    }
    return true;
}

// Runs after the last line, when the labels are known, and stops at the first name that has none.
bool TorvucodeAssembler::ResolveReferences()
{
    for (const auto& ref : qAsConst(mReferences)) {
        const QString& name = ref.first;
        const int address = ref.second;
        const auto label = mLabels.constFind(name);
        if (label == mLabels.constEnd()) {
            Error(QStringLiteral("Unresolved reference"), address, name);
            return false;
        }
        // Two bytes are written from this address, so with 12 bytes of code 10 is the last one
        // that fits.
        if (address > mCode.size() - 2) {
            Error(QStringLiteral("Bad code reference"), address, name);
            return false;
        }
        // The label's offset from the start of mCode is stored low byte first: 0x0123 becomes
        // 0x23, 0x01.
        mCode[address] = static_cast<unsigned char>(*label & 0xFF);
        mCode[address + 1] = static_cast<unsigned char>((*label >> 8) & 0xFF);
        qDebug().noquote() << QString::asprintf("Resolved reference %s @addr %04x to 0x%04x",
                                                name.toUtf8().constData(), address, *label);
    }
    return true;
}

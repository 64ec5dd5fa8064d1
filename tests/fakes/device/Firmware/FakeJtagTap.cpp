/*
 * Simulates a JTAG port one clock at a time. Clock first does the work of the current state,
 * capturing or shifting a register, then follows TMS to the next state and carries out an update
 * or reset on arrival there. The instruction latched by an IR scan decides which register the
 * following DR scans use, and a value stored by one DR scan is captured by the next scan of that
 * register.
 */
#include "Firmware/FakeJtagTap.h"

FakeJtagTap::FakeJtagTap(int irLength, quint32 idcode, quint32 idcodeInstruction)
    : mIrLength(irLength)
    , mIdcode(idcode)
    , mIdcodeInstruction(idcodeInstruction)
    , mInstruction(idcodeInstruction)
    , mIrShift(irLength, '\0')
{
}

FakeJtagTap::State FakeJtagTap::Next(State state, bool tms)
{
    // Rows follow the order of State and columns are TMS 0 and 1, so the enum and this table must
    // change together. Five clocks with TMS 1 reach Reset from any state.
    static const State kNext[16][2] = {
        {Idle, Reset},         {Idle, DrSelect},     {DrCapture, IrSelect}, {DrShift, DrExit1},
        {DrShift, DrExit1},    {DrPause, DrUpdate},  {DrPause, DrExit2},    {DrShift, DrUpdate},
        {Idle, DrSelect},      {IrCapture, Reset},   {IrShift, IrExit1},    {IrShift, IrExit1},
        {IrPause, IrUpdate},   {IrPause, IrExit2},   {IrShift, IrUpdate},   {Idle, DrSelect},
    };
    return kNext[state][tms ? 1 : 0];
}

QString FakeJtagTap::StateName(State state)
{
    static const char* const kNames[] = {"RESET",   "IDLE",     "DRSELECT", "DRCAPTURE", "DRSHIFT", "DREXIT1",
                                         "DRPAUSE", "DREXIT2",  "DRUPDATE", "IRSELECT",  "IRCAPTURE",
                                         "IRSHIFT", "IREXIT1",  "IRPAUSE",  "IREXIT2",   "IRUPDATE"};
    return QString::fromLatin1(kNames[state]);
}

void FakeJtagTap::SetRegisterLength(quint32 instruction, int bits)
{
    mLengths.insert(instruction, bits);
}

int FakeJtagTap::RegisterLength(quint32 instruction) const
{
    if (instruction == mIdcodeInstruction)
        return 32;
    // The shift needs an instruction length below 32; 8 bits give 0xFF.
    if (instruction == (1u << mIrLength) - 1)
        return 1;
    return mLengths.value(instruction, 16);
}

QString FakeJtagTap::Hex(const QByteArray& bits)
{
    QString text;
    // Starts at the highest group of four, which may be incomplete: 10 bits give starts 8, 4 and
    // 0, so three digits.
    for (int start = (bits.size() - 1) / 4 * 4; start >= 0; start -= 4) {
        int digit = 0;
        for (int b = 0; b < 4 && start + b < bits.size(); ++b)
            digit |= (bits.at(start + b) ? 1 : 0) << b;
        text += QString::number(digit, 16).toUpper();
    }
    return text;
}

QString FakeJtagTap::Register(quint32 instruction) const
{
    return Hex(mRegisters.value(instruction, QByteArray(RegisterLength(instruction), '\0')));
}

void FakeJtagTap::ClearRecords()
{
    mTms.clear();
    mUpdates.clear();
}

bool FakeJtagTap::Clock(bool tms, bool tdi)
{
    mTms += tms ? QLatin1Char('1') : QLatin1Char('0');
    bool tdo = false;
    switch (mState) {
    case DrCapture: {
        const int length = RegisterLength(mInstruction);
        if (mInstruction == mIdcodeInstruction) {
            mDrShift = QByteArray(32, '\0');
            for (int b = 0; b < 32; ++b)
                mDrShift[b] = char((mIdcode >> b) & 1);
        } else if (length == 1 && mInstruction == (1u << mIrLength) - 1) {
            mDrShift = QByteArray(1, '\0');
        } else {
            // A stored value brings its own length, so a length set after the register's first
            // update has no effect here.
            mDrShift = mRegisters.value(mInstruction, QByteArray(length, '\0'));
        }
        break;
    }
    case DrShift:
        if (mDrShift.isEmpty())
            mDrShift = QByteArray(1, '\0');
        // Bits leave at index 0 and enter at the end, which keeps the length. The clock that
        // leaves the state shifts too, so 8 bits take 8 clocks, the last with TMS 1.
        tdo = mDrShift.at(0) != 0;
        mDrShift.remove(0, 1);
        mDrShift.append(char(tdi ? 1 : 0));
        break;
    case IrCapture:
        mIrShift.fill('\0');
        mIrShift[0] = 1; // the standard capture pattern ...01
        break;
    case IrShift:
        tdo = mIrShift.at(0) != 0;
        mIrShift.remove(0, 1);
        mIrShift.append(char(tdi ? 1 : 0));
        break;
    default:
        break;
    }
    mState = Next(mState, tms);
    if (mState == DrUpdate) {
        if (mInstruction != mIdcodeInstruction && mInstruction != (1u << mIrLength) - 1)
            mRegisters.insert(mInstruction, mDrShift);
        mUpdates << QStringLiteral("DR %1: %2").arg(mInstruction, 0, 16).arg(Hex(mDrShift));
    } else if (mState == IrUpdate) {
        mInstruction = 0;
        // The first bit shifted in is the lowest: 0 1 1 0 0 0 0 0 gives 0x06.
        for (int b = 0; b < mIrLength; ++b)
            mInstruction |= quint32(mIrShift.at(b) ? 1 : 0) << b;
        mUpdates << QStringLiteral("IR 0x%1").arg(mInstruction, 0, 16);
    } else if (mState == Reset) {
        mInstruction = mIdcodeInstruction;
    }
    return tdo;
}

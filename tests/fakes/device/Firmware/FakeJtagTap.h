#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// An IEEE 1149.1 test access port with an instruction register and data
// registers chosen by the instruction: IDCODE (32 bits, captures the id),
// BYPASS (all ones, 1 bit, captures 0) and any other instruction a register
// of its own that captures what was last updated into it. Every clock
// follows the state graph; TDO is the shift register's bit 0 in the shift
// states, else 0. Starts in Test-Logic-Reset. Not thread-safe.
class FakeJtagTap
{
public:
    enum State {
        Reset, Idle, DrSelect, DrCapture, DrShift, DrExit1, DrPause, DrExit2, DrUpdate,
        IrSelect, IrCapture, IrShift, IrExit1, IrPause, IrExit2, IrUpdate,
    };

    explicit FakeJtagTap(int irLength = 8, quint32 idcode = 0x1234509Du, quint32 idcodeInstruction = 0x06);

    // One TCK cycle with these TMS and TDI values; the TDO bit.
    bool Clock(bool tms, bool tdi);

    State GetState() const { return mState; }
    static State Next(State state, bool tms);
    static QString StateName(State state);
    quint32 Instruction() const { return mInstruction; }
    // Data registers of other instructions are this long (16 bits unless set).
    void SetRegisterLength(quint32 instruction, int bits);
    // What a register holds, as hexadecimal digits (bit 0 in the last digit).
    QString Register(quint32 instruction) const;

    // The TMS value of every clock so far, "0" or "1" each.
    QString Tms() const { return mTms; }
    int Clocks() const { return mTms.size(); }
    // Every update: "IR 0x%x" with the instruction, "DR %x: <hex>" with the
    // instruction and the register's new value.
    QStringList Updates() const { return mUpdates; }
    void ClearRecords();

private:
    int RegisterLength(quint32 instruction) const;
    static QString Hex(const QByteArray& bits);

    int mIrLength;
    quint32 mIdcode;
    quint32 mIdcodeInstruction;
    State mState = Reset;
    quint32 mInstruction;
    QByteArray mIrShift; // one byte per bit, bit 0 first
    QByteArray mDrShift;
    QMap<quint32, int> mLengths;
    QMap<quint32, QByteArray> mRegisters;
    QString mTms;
    QStringList mUpdates;
};

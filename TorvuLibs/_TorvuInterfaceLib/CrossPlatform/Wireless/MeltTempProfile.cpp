/*
 * Steps through a list of text commands, handing out at most one per poll. SetCommands loads the
 * list but leaves it idle until Rewind, Resume or a ramp-completed event makes it ready. Advance
 * then takes a command and holds back the next one until the device reports a ramp done, a wait's
 * deadline passes or Resume ends a pause; hold commands let the next poll go straight on.
 */
#include "Wireless/MeltTempProfile.h"

#include <QDebug>

namespace {

const int kRampCompleted = 1;

} // namespace

void MeltTempProfile::SetCommands(const QString& text)
{
    mCommands = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    mNextIndex = 0;
    // Drops a completion left from the previous list, which would otherwise start the new one.
    mDeviceEvent = 0;
    mReady = false;
    mHoldStep = 0;
    mWaitDeadline = 0;
}

void MeltTempProfile::Rewind()
{
    mNextIndex = 0;
    mReady = true;
}

MeltTempProfile::Step MeltTempProfile::Parse(const QString& command)
{
    Step step;
    if (command.startsWith(QLatin1String("0:"))) {
        const int comma = command.indexOf(QLatin1Char(','));
        if (comma < 0)
            return step;
        const double rate = command.mid(2, comma - 2).toDouble();
        const double temperature = command.mid(comma + 1).toDouble();
        step.mKind = Step::Ramp;
        step.mRampRate = int(rate);
        // Both conversions cut off fractions: "0:2.5,60.25" gives rate 2 and 6025.
        step.mRampTemperatureTimes100 = int(temperature * 100);
        step.mIntValue = int(rate);
        step.mDoubleValue = temperature;
    } else if (command.startsWith(QLatin1String("5:"))) {
        const double temperature = command.mid(2).toDouble();
        step.mKind = Step::RampRateOne;
        step.mRampRate = 1;
        step.mRampTemperatureTimes100 = int(temperature * 100);
        step.mIntValue = int(temperature);
    } else if (command.startsWith(QLatin1String("1:"))) {
        step.mKind = Step::Wait;
        step.mWaitSeconds = command.mid(2).toInt();
        step.mIntValue = step.mWaitSeconds;
    } else if (command.startsWith(QLatin1Char('2'))) {
        step.mKind = Step::Pause;
    } else if (command.startsWith(QLatin1Char('3'))) {
        // One separator character, then the step number.
        step.mKind = Step::Hold;
        step.mIntValue = command.mid(2).toInt();
    } else if (command.startsWith(QLatin1Char('4'))) {
        step.mKind = Step::HoldOff;
    }
    return step;
}

bool MeltTempProfile::Advance(qint64 nowMs, Step& step)
{
    // Read and cleared in one step, so an event counts once and one set meanwhile by the driver's
    // thread is kept for the next poll.
    const int event = mDeviceEvent.exchange(0);
    if (event == kRampCompleted) {
        qDebug("Melt Temp ramp completed");
        mReady = true;
    }
    // The deadline keeps the low 32 bits of the tick count, so it is compared in that width, across the wrap.
    const quint32 now = quint32(quint64(nowMs));
    // A wait of 1 s begun at 4294967000 ends at 704, after the wrap; at 100 the signed difference
    // is -604, so it still runs.
    if (mWaitDeadline != 0 && qint32(now - mWaitDeadline) >= 0) {
        mReady = true;
        mWaitDeadline = 0;
    }
    if (!mReady || mNextIndex > mCommands.size())
        return false;
    if (mNextIndex == mCommands.size()) {
        // Moves the index past the size, so End is reported once. An empty list gives End on its
        // first ready poll.
        ++mNextIndex;
        step = Step();
        step.mKind = Step::End;
        return true;
    }
    step = Parse(mCommands.at(mNextIndex++));
    mReady = false;
    switch (step.mKind) {
    case Step::Hold:
        mHoldStep = step.mIntValue;
        mReady = true;
        break;
    case Step::HoldOff:
        mHoldStep = 0;
        mReady = true;
        break;
    case Step::Wait: {
        quint32 deadline = now + quint32(qint64(step.mWaitSeconds) * 1000);
        // 0 means no wait; a deadline landing on it ends a millisecond later.
        mWaitDeadline = deadline == 0 ? 1 : deadline;
        break;
    }
    default:
        break;
    }
    return true;
}

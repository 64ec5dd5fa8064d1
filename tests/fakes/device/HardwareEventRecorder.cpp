/*
 * Turns the events of a hardware manager into lines of text that a test can compare.
 * HardwareEventList.h is included twice here, first to subscribe a handler for each event it lists
 * and then to define those handlers. Each handler passes its arguments to Describe, where overload
 * resolution picks the text for that argument type, and appends the result to mLog. Watched data
 * streams and the three events that carry a plain int have handwritten handlers that write to the
 * same log, so the order between all of them is kept.
 */
#include "HardwareEventRecorder.h"

#include "Zelka/ICustomTimer.h"
#include "Zelka/IInterface.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IOutput.h"
#include "Zelka/ISensor.h"
#include "Zelka/IVideoSensor.h"

namespace OstranaTest {

namespace {

// A missing object is logged as "null" instead of being dereferenced, and the other overloads that
// follow a pointer do the same.
QString Describe(const Zelka::SensorEventArgs& a)
{
    return a.mSensor ? a.mSensor->GetName() : QStringLiteral("null");
}
QString Describe(const Zelka::MeasurementEventArgs& a)
{
    return a.mMeasurement ? a.mMeasurement->GetName() : QStringLiteral("null");
}
QString Describe(const Zelka::MeasurementAddedEventArgs& a)
{
    // The cast selects the base class overload. Without it the call would pick this function again
    // and recurse without end.
    return Describe(static_cast<const Zelka::MeasurementEventArgs&>(a)) + (a.mReAdded ? ",readded" : "");
}
QString Describe(const Zelka::MeasurementRemovedEventArgs& a)
{
    return Describe(static_cast<const Zelka::MeasurementEventArgs&>(a)) + (a.mRecoverable ? ",kept" : "");
}
QString Channel(const Zelka::IInterfaceChannel* channel)
{
    return channel ? QString::number(channel->GetChannelID()) : QStringLiteral("null");
}
QString Describe(const Zelka::ErrorEventArgs& a)
{
    return QStringLiteral("%1,%2,%3").arg(a.mErrorType).arg(a.mCode).arg(a.mFlag ? "true" : "false");
}
QString Describe(const Zelka::ProbeEventArgs& a)
{
    return QStringLiteral("%1,%2").arg(a.mProbeID).arg(Channel(a.mChannel));
}
QString Describe(const Zelka::SensorClearedEventArgs& a)
{
    return Channel(a.mChannel);
}
QString Describe(const Zelka::ChannelSwappedEventArgs& a)
{
    return Channel(a.mFrom) + "," + Channel(a.mTo);
}
// Gives the measurement name, a colon and the channel ids, such as "Temp:1,2". A missing timer, or
// a timer without a measurement, gives "null" before the colon.
QString Describe(const Zelka::CustomerTimerEventArgs& a)
{
    QStringList channels;
    for (const Zelka::IInterfaceChannel* channel : a.mChannels)
        channels << Channel(channel);
    const Zelka::IMeasurement* measurement = a.mTimer ? a.mTimer->GetMeasurement() : nullptr;
    return (measurement ? measurement->GetName() : QStringLiteral("null")) + ":" + channels.join(QLatin1Char(','));
}
QString Describe(const Zelka::OutputChangedEventArgs& a)
{
    return a.mFlag ? QStringLiteral("true") : QStringLiteral("false");
}
QString Describe(const Zelka::InterfaceSubtypeChangedEventArgs& a)
{
    return QStringLiteral("%1,%2").arg(a.mOldSubtype).arg(a.mNewSubtype);
}
QString Describe(const Zelka::VideoSensorEventArgs& a)
{
    return a.mVideoSensor ? a.mVideoSensor->GetName() : QStringLiteral("null");
}
QString Describe(const Zelka::VideoMeasurementEventArgs&)
{
    return QString();
}

// Catches argument types that have no closer overload, so their events are logged with empty
// brackets. A new argument type derived from ZEventArgs compiles without its own overload but
// loses its values in the log.
QString Describe(const ZEventArgs&)
{
    return QString();
}
QString Describe(const Zelka::InterfaceEventArgs& a)
{
    return a.mInterface ? QString::number(int(a.mInterface->GetInterfaceType())) : QStringLiteral("null");
}
QString Describe(const Zelka::InterfaceRemovedEventArgs& a)
{
    return Describe(static_cast<const Zelka::InterfaceEventArgs&>(a)) + (a.mFlag ? ",true" : ",false");
}
QString Describe(const Zelka::InterfaceStateChangedEventArgs& a)
{
    return Describe(static_cast<const Zelka::InterfaceEventArgs&>(a)) + (a.mState ? ",true" : ",false");
}
// Interface type, kind, integer and double in that order: type 3, kind 1, 20 and 37.5 give
// "3,1,20,37.5".
QString Describe(const Zelka::MeltTempCommandEventArgs& a)
{
    return Describe(static_cast<const Zelka::InterfaceEventArgs&>(a))
        + QStringLiteral(",%1,%2,%3").arg(a.mKind).arg(a.mIntValue).arg(a.mDoubleValue);
}
QString Describe(const Zelka::TorvucodeStatusChangedEventArgs& a)
{
    return Describe(static_cast<const Zelka::InterfaceEventArgs&>(a)) + QStringLiteral(",%1").arg(int(a.mStatus));
}
QString Describe(const Zelka::InterfaceSupportQueryEventArgs& a)
{
    return QString::number(int(a.mType));
}
QString Describe(const Zelka::ChannelEventArgs& a)
{
    return Channel(a.mChannel);
}
QString Describe(const Zelka::OutputNameChangedEventArgs& a)
{
    return a.mOldName + "->" + a.mNewName;
}
QString Describe(const Zelka::AccessoryChangedEventArgs& a)
{
    return QString::number(int(a.mType));
}
QString Describe(const Zelka::AccessoryQueryEventArgs& a)
{
    return QString::number(int(a.mType));
}
QString Describe(const Zelka::OutputQueryEventArgs& a)
{
    return a.mOutput ? a.mOutput->GetOutputName() : QStringLiteral("null");
}

QString Describe(const Zelka::SensorConstantEventArgs& a)
{
    return Describe(static_cast<const Zelka::SensorEventArgs&>(a)) + ","
        + (a.mMeasurement ? a.mMeasurement->GetName() : QStringLiteral("null"));
}
QString Describe(const Zelka::PolynomialCalibrationChangedEventArgs& a)
{
    return QStringLiteral("%1,%2,%3").arg(a.mKind).arg(a.mFirstID).arg(a.mSecondID);
}

// The host fills both of the delegate's first two parameters. S is used exactly as the event list
// spells it, while A gains a reference here, so the list must name argument types without one.
template <typename Host, typename S, typename A>
using Handler = ZTwoArgDelegate<Host, Host, S, A&>;

} // namespace

HardwareEventRecorder::HardwareEventRecorder(Zelka::IZelka& hardware)
{
// The macro has to be defined before the include and undefined after it, because the list is
// expanded again below with another meaning.
#define OSTRANA_RECORDER_HANDLER(Name, Sender, Args)                                                             \
    hardware.Name.Subscribe(Handler<HardwareEventRecorder, Sender, Args>(this, &HardwareEventRecorder::On##Name));
#include "HardwareEventList.h"
#undef OSTRANA_RECORDER_HANDLER
    using IntHandler = ZOneArgDelegate<HardwareEventRecorder, HardwareEventRecorder, int>;
    // These events pass one int and no sender, so they do not fit the two-argument Handler and are
    // subscribed by hand.
    hardware.TriggerArmed.Subscribe(IntHandler(this, &HardwareEventRecorder::OnTriggerArmed));
    hardware.BurstDataReceived.Subscribe(IntHandler(this, &HardwareEventRecorder::OnBurstDataReceived));
    hardware.BurstDone.Subscribe(IntHandler(this, &HardwareEventRecorder::OnBurstDone));
}

void HardwareEventRecorder::OnTriggerArmed(int value)
{
    mLog << QStringLiteral("TriggerArmed(%1)").arg(value);
}

void HardwareEventRecorder::OnBurstDataReceived(int value)
{
    mLog << QStringLiteral("BurstDataReceived(%1)").arg(value);
}

void HardwareEventRecorder::OnBurstDone(int value)
{
    mLog << QStringLiteral("BurstDone(%1)").arg(value);
}

// Event name and brackets join into one literal at compile time, so renaming an event in the list
// also changes the text that tests compare.
#define OSTRANA_RECORDER_HANDLER(Name, Sender, Args)                                                             \
    void HardwareEventRecorder::On##Name(Sender, Args& args)                                                     \
    {                                                                                                            \
        mLog << QStringLiteral(#Name "(%1)").arg(Describe(args));                                                 \
    }
#include "HardwareEventList.h"
#undef OSTRANA_RECORDER_HANDLER

void HardwareEventRecorder::Watch(Zelka::IDataStreamProvider& stream, const QString& name)
{
    // The name is stored before subscribing, so even the first batch finds it. The stored pointer
    // is only compared with the sender and never dereferenced.
    mStreams.append({&stream, name});
    stream.NewData.Subscribe(ZTwoArgDelegate<HardwareEventRecorder, HardwareEventRecorder,
                                             Zelka::IDataStreamProvider&, Zelka::ZNewDataEventArgs&>(
        this, &HardwareEventRecorder::OnNewData));
}

void HardwareEventRecorder::OnNewData(Zelka::IDataStreamProvider& stream, Zelka::ZNewDataEventArgs& args)
{
    QString name;
    // The search runs to the end, so the last name wins for a stream that was registered twice.
    for (const auto& entry : qAsConst(mStreams)) {
        if (entry.first == &stream)
            name = entry.second;
    }
    QStringList points;
    // Twelve significant digits hide rounding noise in the last places: a point at 0.5 with value
    // 20 prints "0.5:20". A batch without points leaves nothing after the name and colon.
    for (unsigned int i = 0; i < args.mCount; ++i)
        points << QStringLiteral("%1:%2").arg(args.mPoints[i].x, 0, 'g', 12).arg(args.mPoints[i].y, 0, 'g', 12);
    mLog << QStringLiteral("NewData(%1: %2)").arg(name, points.join(QLatin1Char(' ')));
}

// Empties the log, so each call returns just the entries added since the previous one.
QStringList HardwareEventRecorder::Take()
{
    QStringList taken = mLog;
    mLog.clear();
    return taken;
}

QStringList HardwareEventRecorder::Named(const QString& event) const
{
    // The bracket makes the match exact: asking for "Burst" does not find "BurstDone(1)". The log
    // is left as it was.
    QStringList found;
    for (const QString& entry : mLog) {
        if (entry.startsWith(event + QLatin1Char('(')))
            found << entry;
    }
    return found;
}

} // namespace OstranaTest

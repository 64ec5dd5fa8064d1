#pragma once

#include "Events/ZEventHandlerHost.h"
#include "Zelka/IDataStreamProvider.h"
#include "Zelka/IZelka.h"

#include <QString>
#include <QStringList>

namespace OstranaTest {

// Writes "Name(args)" for every event of a hardware manager and for every
// NewData batch of the data streams it watches, in the order raised.
class HardwareEventRecorder : public ZEventHandlerHost
{
public:
    explicit HardwareEventRecorder(Zelka::IZelka& hardware);

    // Records NewData of the stream as "NewData(name: t:v t:v ...)".
    void Watch(Zelka::IDataStreamProvider& stream, const QString& name);

    QStringList Take();
    // The entries whose event name is the given one.
    QStringList Named(const QString& event) const;

    QStringList mLog;

private:
#define OSTRANA_RECORDER_HANDLER(Name, Sender, Args) void On##Name(Sender, Args&);
#include "HardwareEventList.h"
#undef OSTRANA_RECORDER_HANDLER
    void OnNewData(Zelka::IDataStreamProvider& stream, Zelka::ZNewDataEventArgs& args);
    void OnTriggerArmed(int value);
    void OnBurstDataReceived(int value);
    void OnBurstDone(int value);

    QList<QPair<Zelka::IDataStreamProvider*, QString>> mStreams;
};

} // namespace OstranaTest

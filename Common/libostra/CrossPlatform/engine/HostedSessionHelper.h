#pragma once

#include "Events/ZEventHandlerHost.h"

#include <QString>

namespace Zelka {
class IZelka;
class SensorEventArgs;
} // namespace Zelka

// While the page's session has a host connected, every sensor that the
// hardware layer has finished adding measurements to goes to the page as its
// XML description, Base64-encoded, in a "HostSensorAdded" session message.
// Data-engine thread only.
class HostedSessionHelper : public ZEventHandlerHost
{
public:
    ~HostedSessionHelper() override;

    // The helper, made on first use.
    static HostedSessionHelper* GetInstance();
    // Disconnects and deletes the helper.
    static void FreeInstance();

    // The first host's ids stay while it is connected.
    void NotifyHostConnected(const QString& sessionId, const QString& hostUserId);
    void NotifyHostDisconnected();

    void OnSensorMeasurementsAdded(Zelka::IZelka& sender, Zelka::SensorEventArgs& args);
    // Raised only while the view-model registry exists, with the
    // experiment-control view model's id as source.
    void SendSessionMessage(const QString& methodName, const QString& params, const QString& eventName);

    bool mIsConnected = false;
    QString mSessionId;
    QString mHostUserId;

    static HostedSessionHelper* sInstance;

private:
    HostedSessionHelper() = default;
    HostedSessionHelper(const HostedSessionHelper&) = delete;
    HostedSessionHelper& operator=(const HostedSessionHelper&) = delete;
};

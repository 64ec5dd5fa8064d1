/*
 * Forwards a sensor's finished measurements to the page while a host is connected. Connecting
 * subscribes the single helper to the hardware's EndAddingMeasurements event; the event handler
 * then saves the sensor as XML, encodes it as Base64 and raises it through EventManager.
 * Disconnecting or deleting the helper ends the subscription.
 */
#include "engine/HostedSessionHelper.h"

#include "request/EventManager.h"

#include "Codecs/ZBase64Helper.h"
#include "Events/ZDelegate.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"
#include "Zelka/SensorEventArgs.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>

#include <memory>

HostedSessionHelper* HostedSessionHelper::sInstance = nullptr;

namespace {

using SensorDelegate =
        ZTwoArgDelegate<HostedSessionHelper, HostedSessionHelper, Zelka::IZelka&, Zelka::SensorEventArgs&>;

SensorDelegate MeasurementsAdded(HostedSessionHelper* helper)
{
    // Subscribing and unsubscribing both build their delegate here, which keeps target and method
    // the same in both calls.
    return SensorDelegate(helper, &HostedSessionHelper::OnSensorMeasurementsAdded);
}

} // namespace

HostedSessionHelper::~HostedSessionHelper()
{
    // The subscription refers to this object, so it has to end before the object is gone.
    NotifyHostDisconnected();
}

HostedSessionHelper* HostedSessionHelper::GetInstance()
{
    if (!sInstance)
        sInstance = new HostedSessionHelper;
    return sInstance;
}

// Used by the tests; nothing in the core calls it.
void HostedSessionHelper::FreeInstance()
{
    delete sInstance;
    sInstance = nullptr;
}

void HostedSessionHelper::NotifyHostConnected(const QString& sessionId, const QString& hostUserId)
{
    if (mIsConnected)
        return;
    mSessionId = sessionId;
    mHostUserId = hostUserId;
    if (Zelka::IZelka* hardware = Zelka::Hardware())
        hardware->EndAddingMeasurements.Subscribe(MeasurementsAdded(this));
    mIsConnected = true;
}

void HostedSessionHelper::NotifyHostDisconnected()
{
    if (!mIsConnected)
        return;
    if (Zelka::IZelka* hardware = Zelka::Hardware())
        hardware->EndAddingMeasurements.Unsubscribe(MeasurementsAdded(this));
    mIsConnected = false;
}

void HostedSessionHelper::OnSensorMeasurementsAdded(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    if (!sensor)
        return;
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Sensor"));
    const bool saved = sensor->Save(element);
    // Save fills the element before it joins the document; when Save fails, no message goes out.
    document.appendChild(element);
    if (!saved)
        return;
    // The 1 is the indent width. The encoder works on bytes, so its length comes from the UTF-8
    // form and not from the character count.
    const QByteArray xml = document.toString(1).toUtf8();
    std::unique_ptr<char[]> encoded(ZBase64Helper::AllocateEncodedBuffer(unsigned(xml.size())));
    if (!encoded)
        return;
    ZBase64Helper::Base64Encode(reinterpret_cast<const unsigned char*>(xml.constData()), unsigned(xml.size()),
                                encoded.get());
    SendSessionMessage(QStringLiteral("sensorAdded"),
                       QStringLiteral("%1:\"%2\"").arg(QStringLiteral("sensorXml64"), QString::fromLatin1(encoded.get())),
                       QStringLiteral("HostSensorAdded"));
}

void HostedSessionHelper::SendSessionMessage(const QString& methodName, const QString& params,
                                             const QString& eventName)
{
    // Both values go into a single arg call, so a "%1" or "%2" that happens to occur inside params
    // is not replaced a second time.
    EventManager::RaiseFromCore(eventName, QStringLiteral("methodName:\"%1\", params:{%2}").arg(methodName, params));
}

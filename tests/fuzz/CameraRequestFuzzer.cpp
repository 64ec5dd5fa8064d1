// "CameraHandler" request text straight into the handler, on the fake camera
// driver with two cameras and a frame, so that the image replies are built;
// every parsed request with a string id must be answered.
#include "PageText.h"
#include "Camera/CameraAdapter.h"
#include "Camera/FakeCameraDriver.h"
#include "FuzzHome.h"
#include "camera/CameraHandler.h"
#include "request/JSONText.h"

#include "Callbacks/ICallbackWithOutput.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int gReplies = 0;

class CountingCompletion : public ICallbackWithOutput<HandlerArgs>
{
public:
    void Invoke(HandlerArgs args) override
    {
        ++gReplies;
        // A reply is one JSON document.
        rapidjson::Document reply;
        if (!JSONText::Parse(reply, args.response) || !reply.IsObject())
            std::abort();
    }
    CountingCompletion* Clone() const override { return new CountingCompletion; }
};

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OstranaFuzz::MakeHome();
    qInstallMessageHandler(&Quiet);
    new QCoreApplication(*argc, *argv);
    static OstranaTest::FakeCameraDriver driver({"Front", "Back \"2\""});
    QImage frame(640, 480, QImage::Format_ARGB32);
    frame.fill(qRgb(10, 200, 30));
    driver.Deliver(frame);
    CameraAdapter::getInstance()->setDriver(&driver);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    rapidjson::Document parsed;
    const bool parses = JSONText::ParsePageText(parsed, text);
    const int before = gReplies;
    PageText::Send(&CameraHandler::handle, text, HandlerCallbackFunction(new CountingCompletion));
    if (parses != (gReplies == before + 1))
        std::abort(); // answered exactly when the text parses
    return 0;
}

// The "getSnapshotImage" and "getPreviewImage" replies of "CameraHandler" on
// a fake 640 x 480 frame, against the same reply built plainly: the pixel
// text by a std::to_chars loop into a reserved buffer, the reply written by
// RapidJSON's PrettyWriter. The baseline starts from the frame's pixels
// already in R, G, B, A order; for the preview it halves them first.
#include "PageText.h"
#include "BenchCompare.h"

#include "Camera/CameraAdapter.h"
#include "Camera/FakeCameraDriver.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "Codecs/RapidJSONHeaders.h"
#include "camera/CameraHandler.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The frame has 307,200 pixels, so 1,228,800 channel values go into a snapshot's text and a
// quarter of that into a preview's.
const int kWidth = 640;
const int kHeight = 480;

// Every pixel differs from its neighbours, so the numbers have one to three digits.
QImage Frame()
{
    // Alpha is 255 throughout, so the premultiplied conversion in Pixels leaves the colours as
    // they are.
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.setPixel(x, y, qRgba(x & 0xFF, y & 0xFF, (x * 7 + y) & 0xFF, 255));
    return image;
}

std::vector<unsigned char> Pixels(const QImage& frame)
{
    const QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 4);
    // Copied row by row through constScanLine, so the packed result does not depend on how QImage
    // spaces its rows.
    for (int y = 0; y < kHeight; ++y)
        std::copy(rgba.constScanLine(y), rgba.constScanLine(y) + kWidth * 4, pixels.begin() + ptrdiff_t(y) * kWidth * 4);
    return pixels;
}

// The 2 x 2 averages, into a buffer of a quarter of the size.
void Halve(const std::vector<unsigned char>& pixels, std::vector<unsigned char>& halved)
{
    const size_t row = size_t(kWidth) * 4;
    size_t out = 0;
    for (int r = 0; r < kHeight / 2; ++r)
        for (int c = 0; c < kWidth / 2; ++c)
            for (int channel = 0; channel < 4; ++channel) {
                // The top left byte of the 2 x 2 block. For r = 1, c = 2, channel 0 it is 2 * 2560
                // + 4 * 4 = 5136; the other three are 5140 to its right, and 7696 and 7700 one row
                // below.
                const size_t at = size_t(2 * r) * row + size_t(2 * c) * 4 + size_t(channel);
                // Widened to unsigned before adding, since four bytes can sum to 1020. The shift
                // rounds down: 1, 2, 2, 2 sum to 7 and give 1.
                halved[out++] = static_cast<unsigned char>(
                        (unsigned(pixels[at]) + pixels[at + 4] + pixels[at + row] + pixels[at + row + 4]) >> 2);
            }
}

// Holds both starting points: the driver that serves the handler, and the pixel buffers of the
// plain reply. The adapter is given a pointer to the driver member, so the fixture must stay alive
// until the adapter has another driver or none.
struct Fixture
{
    Fixture()
    {
        driver.Deliver(Frame());
        CameraAdapter::getInstance()->setDriver(&driver);
        // Frame() gives the same picture on each call, so the baseline starts from what the driver
        // was given.
        pixels = Pixels(Frame());
        halved.resize(pixels.size() / 4);
        // Reserved up front so that BaselineText can grow the string to this size again and again
        // without allocating inside the timed loop.
        text.reserve(CameraAdapter::kTextBytes);
    }
    OstranaTest::FakeCameraDriver driver{{"Bench"}};
    std::vector<unsigned char> pixels;
    std::vector<unsigned char> halved;
    std::string text;
};

// Made on first use, which is the result check, so the setup stays out of the timings. The release
// detaches the driver from the adapter before deleting the fixture that contains it.
Fixture& Shared()
{
    static Fixture* fixture = [] {
        auto* made = new Fixture;
        OstranaBench::ReleaseAtEnd([made] {
            CameraAdapter::getInstance()->setDriver(nullptr);
            delete made;
        });
        return made;
    }();
    return *fixture;
}

// Moves the response into the caller's string. A clone writes to the same string, so that string
// must outlive the callback and its copies.
class Capture : public ICallbackWithOutput<HandlerArgs>
{
public:
    explicit Capture(std::string* reply) : mReply(reply) {}
    void Invoke(HandlerArgs args) override { *mReply = std::move(args.response); }
    Capture* Clone() const override { return new Capture(mReply); }

private:
    std::string* mReply;
};

// The string is returned as soon as Send comes back, so the handler has to answer within the call.
// If it did not, the reply would be empty, which Same treats as a mismatch.
std::string OstranaReply(const char* method)
{
    std::string reply;
    PageText::Send(&CameraHandler::handle,
                   std::string(R"({"id":"b1","object":"CameraHandler","method":")") + method + "\"}",
                   HandlerCallbackFunction(new Capture(&reply)));
    return reply;
}

// The pixel text by std::to_chars into the reserved buffer.
void BaselineText(const std::vector<unsigned char>& pixels, std::string& text)
{
    // Opened to full length so that the loop can write through raw pointers. The buffer must hold
    // 4n + 1 characters for n values: three digits each, n - 1 commas and two brackets. The commas
    // and brackets are written without a bounds test.
    text.resize(CameraAdapter::kTextBytes);
    char* out = &text[0];
    char* const end = out + text.size();
    *out++ = '[';
    // The values 0, 7, 255 become [0,7,255], the comma going before each value but the first.
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i != 0)
            *out++ = ',';
        out = std::to_chars(out, end, unsigned(pixels[i])).ptr;
    }
    *out++ = ']';
    // Cuts the string to what was written; its capacity stays for the next call.
    text.resize(size_t(out - text.data()));
}

std::string BaselineReply(const std::vector<unsigned char>& pixels, int width, int height, std::string& text)
{
    BaselineText(pixels, text);
    rapidjson::Document reply;
    reply.SetObject();
    auto& allocator = reply.GetAllocator();
    // The replies are compared character by character, so the order of the members, the id "b1"
    // and the pretty printing all have to match the handler's.
    reply.AddMember("jsonrpc", "2.0", allocator);
    reply.AddMember("id", "b1", allocator);
    rapidjson::Value image(rapidjson::kObjectType);
    // StringRef keeps only a pointer into text, sparing a copy of the pixels. The string must
    // therefore stay unchanged until Accept has written the document.
    image.AddMember("data", rapidjson::StringRef(text.data(), rapidjson::SizeType(text.size())), allocator);
    image.AddMember("width", width, allocator);
    image.AddMember("height", height, allocator);
    image.AddMember("format", "json/rgba", allocator);
    reply.AddMember("result", image, allocator);
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    reply.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The preview halves the frame's pixels first, as the adapter does.
std::string BaselinePreview(Fixture& f)
{
    // Halving is part of each timed preview and not of the setup.
    Halve(f.pixels, f.halved);
    return BaselineReply(f.halved, kWidth / 2, kHeight / 2, f.text);
}

bool Same(const char* what, const std::string& ours, const std::string& base)
{
    // Two empty replies are equal but still fail, as they would mean that nothing was answered.
    if (ours == base && !ours.empty())
        return true;
    std::fprintf(stderr, "%s: the replies differ (%zu and %zu characters)\n%.200s\n%.200s\n", what, ours.size(),
                 base.size(), ours.c_str(), base.c_str());
    return false;
}

// The preview is compared only if the snapshot matched. BaselineReply returns a string of its own,
// so both cases can share the one text buffer.
OSTRANA_BENCH_CHECK("camera image replies equal the plain ones")
{
    Fixture& f = Shared();
    return Same("snapshot", OstranaReply("getSnapshotImage"), BaselineReply(f.pixels, kWidth, kHeight, f.text))
           && Same("preview", OstranaReply("getPreviewImage"), BaselinePreview(f));
}

// Times each reply and gives the counter "ms_per_reply".
template <class Reply>
void Replies(benchmark::State& state, const Reply& reply)
{
    double milliseconds = 0.0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        // The reply is a temporary destroyed at the end of this statement, so freeing it falls
        // within the measured time.
        benchmark::DoNotOptimize(reply());
        milliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    }
    // kAvgIterations divides the sum by the iteration count: replies of 2, 3 and 4 ms give 3.
    state.counters["ms_per_reply"] = benchmark::Counter(milliseconds, benchmark::Counter::kAvgIterations);
}

void BM_Snapshot_Baseline(benchmark::State& state)
{
    Fixture& f = Shared();
    Replies(state, [&f] { return BaselineReply(f.pixels, kWidth, kHeight, f.text); });
}

void BM_Snapshot_Ostrana(benchmark::State& state)
{
    // Called for its effect: the adapter must have the driver before the handler is asked, even if
    // this case is run alone.
    Shared();
    Replies(state, [] { return OstranaReply("getSnapshotImage"); });
}

void BM_Preview_Baseline(benchmark::State& state)
{
    Fixture& f = Shared();
    Replies(state, [&f] { return BaselinePreview(f); });
}

void BM_Preview_Ostrana(benchmark::State& state)
{
    Shared();
    Replies(state, [] { return OstranaReply("getPreviewImage"); });
}

} // namespace

// The text before the last slash pairs the two sides in the ratio table, so it must be spelled the
// same for both.
BENCHMARK(BM_Snapshot_Baseline)->Name("CameraSnapshotReply/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snapshot_Ostrana)->Name("CameraSnapshotReply/Ostrana")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preview_Baseline)->Name("CameraPreviewReply/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preview_Ostrana)->Name("CameraPreviewReply/Ostrana")->Unit(benchmark::kMillisecond);

// The camera's pixel helpers and the adapter's image forms, on the fake
// driver's frames.
#include "Camera/CameraAdapter.h"
#include "Camera/CameraAdapterFixture.h"
#include "Camera/CameraPixels.h"
#include "Camera/FakeCameraDriver.h"
#include "Camera/LinuxCameraDriver.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <string>
#include <vector>

namespace {

using OstranaTest::CameraAdapterTest;
using OstranaTest::FakeCameraDriver;

std::string PixelText(const std::vector<unsigned char>& pixels, int width, int height)
{
    std::string text(CameraPixels::MaxTextLength(size_t(width) * size_t(height)), '\0');
    char* out = &text[0];
    CameraPixels::jsonifyBitmap(out, pixels.data(), width, height);
    text.resize(size_t(out - text.data()));
    return text;
}

std::string Handed(const CameraImageStruct& image)
{
    return std::string(reinterpret_cast<const char*>(image.data), image.length);
}

// A frame whose every pixel differs from its neighbours: red = x, green = y, blue = x + y.
QImage Pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x & 0xFF, y & 0xFF, (x + y) & 0xFF, 255));
    return image;
}

} // namespace

TEST(CameraPixelsTest, PixelTextIsEveryByteInDecimal)
{
    EXPECT_EQ(PixelText({255, 0, 0, 255, 0, 128, 7, 255}, 2, 1), "[255,0,0,255,0,128,7,255]");
    EXPECT_EQ(PixelText({}, 0, 0), "[]");
    EXPECT_EQ(PixelText({0, 0, 0, 255}, 1, 1), "[0,0,0,255]");
    const struct
    {
        unsigned int value;
        const char* text;
    } numbers[] = {{0, "0"}, {7, "7"}, {9, "9"}, {10, "10"}, {99, "99"}, {100, "100"}, {255, "255"}, {1000, "1000"},
                   {4294967295u, "4294967295"}};
    for (const auto& number : numbers) {
        char buffer[16];
        char* out = buffer;
        CameraPixels::utoa(out, number.value);
        EXPECT_EQ(std::string(buffer, out), number.text);
    }
    EXPECT_EQ(CameraPixels::MaxTextLength(640 * 480), 4915201u);
}

// Each byte's text is copied in 4 bytes: the writes must stay within a buffer
// of exactly MaxTextLength (a heap buffer of that size, so that the address
// sanitizer sees a byte past it) for every byte value and every size.
TEST(CameraPixelsTest, PixelTextOfEveryByteValueAndOddSizesFitsTheLongestTextsRoom)
{
    const auto text = [](const std::vector<unsigned char>& pixels, int width, int height) {
        const size_t pixelCount = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
        std::vector<char> buffer(CameraPixels::MaxTextLength(pixelCount));
        char* out = buffer.data();
        CameraPixels::jsonifyBitmap(out, pixels.data(), width, height);
        EXPECT_LE(out, buffer.data() + buffer.size());
        return std::string(buffer.data(), out);
    };
    const auto expected = [](const std::vector<unsigned char>& pixels) {
        std::string joined = "[";
        for (size_t i = 0; i < pixels.size(); ++i)
            joined += (i ? "," : "") + std::to_string(unsigned(pixels[i]));
        return joined + "]";
    };
    for (unsigned int value = 0; value < 256; ++value) {
        const unsigned char b = static_cast<unsigned char>(value);
        const std::vector<unsigned char> pixel = {b, b, b, b};
        EXPECT_EQ(text(pixel, 1, 1), expected(pixel)) << value;
    }
    EXPECT_EQ(text({0, 9, 10, 99, 100, 255, 1, 200}, 2, 1), "[0,9,10,99,100,255,1,200]");
    for (const QSize size : {QSize(1, 1), QSize(3, 1), QSize(1, 3), QSize(3, 5), QSize(7, 3), QSize(641, 1)}) {
        const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
        std::vector<unsigned char> pixels(bytes);
        for (size_t i = 0; i < bytes; ++i)
            pixels[i] = static_cast<unsigned char>(i * 37 + 11);
        EXPECT_EQ(text(pixels, size.width(), size.height()), expected(pixels)) << size.width() << "x" << size.height();
        // Three digits everywhere: the text fills the room to its last byte.
        const std::vector<unsigned char> full(bytes, 255);
        const std::string longest = text(full, size.width(), size.height());
        EXPECT_EQ(longest.size(), CameraPixels::MaxTextLength(bytes / 4));
        EXPECT_EQ(longest, expected(full));
    }
    EXPECT_EQ(text({}, 0, 5), "[]");
    EXPECT_EQ(text({}, -1, -1), "[]");
}

TEST(CameraPixelsTest, DownscalingAveragesEachTwoByTwoBlockInPlace)
{
    // 4 x 2 pixels: the left block's reds 10, 11 / 12, 13, the right block's 200, 201 / 202, 203.
    std::vector<unsigned char> pixels = {10, 1, 2, 255, 11, 1, 2, 255, 200, 0, 0, 8, 201, 0, 0, 8,
                                         12, 3, 2, 255, 13, 3, 2, 255, 202, 4, 0, 8, 203, 4, 0, 9};
    CameraPixels::downScale2(pixels.data(), 4, 2);
    EXPECT_EQ(std::vector<unsigned char>(pixels.begin(), pixels.begin() + 8),
              std::vector<unsigned char>({11, 2, 2, 255, 201, 2, 0, 8}));
}

TEST_F(CameraAdapterTest, SnapshotPreviewAndRawImagesOfTheNewestFrame)
{
    QImage frame = FakeCameraDriver::Solid(640, 480, qRgb(0, 0, 0));
    frame.setPixel(0, 0, qRgb(10, 50, 0));
    frame.setPixel(1, 0, qRgb(11, 50, 0));
    frame.setPixel(0, 1, qRgb(12, 50, 0));
    frame.setPixel(1, 1, qRgb(13, 50, 0));
    mDriver.Deliver(frame);
    CameraAdapter* adapter = CameraAdapter::getInstance();

    CameraImageStruct snapshot;
    ASSERT_EQ(adapter->getSnapshotImage(&snapshot), &snapshot);
    EXPECT_EQ(snapshot.width, 640);
    EXPECT_EQ(snapshot.height, 480);
    EXPECT_STREQ(snapshot.format, "json/rgba");
    const std::string text = Handed(snapshot);
    EXPECT_EQ(text.rfind("[10,50,0,255,11,50,0,255,0,0,0,255", 0), 0u) << text.substr(0, 40);
    // Brackets, commas, six digits per black pixel and two more for each of the four red ones.
    EXPECT_EQ(text.size(), size_t(2 + (640 * 480 * 4 - 1) + 640 * 480 * 6 + 4 * 2));

    CameraImageStruct preview;
    adapter->getPreviewImage(&preview);
    EXPECT_EQ(preview.width, 320);
    EXPECT_EQ(preview.height, 240);
    EXPECT_EQ(Handed(preview).rfind("[11,50,0,255,0,0,0,255", 0), 0u) << Handed(preview).substr(0, 40);

    mDriver.Deliver(FakeCameraDriver::Solid(640, 480, qRgb(255, 0, 0)));
    CameraImageStruct raw;
    adapter->getRawSnapshotDataImage(&raw);
    ASSERT_EQ(raw.length, CameraAdapter::kFrameBytes);
    EXPECT_STREQ(raw.format, "rgba");
    size_t wrong = 0;
    for (size_t i = 0; i < raw.length; i += 4)
        if (raw.data[i] != 0 || raw.data[i + 1] != 0 || raw.data[i + 2] != 255 || raw.data[i + 3] != 255)
            ++wrong;
    EXPECT_EQ(wrong, 0u) << "pixels not B, G, R, A of red";

    // Without a record the adapter makes one, which the caller owns.
    CameraImageStruct* made = adapter->getSnapshotImage(nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->width, 640);
    delete made;
}

TEST_F(CameraAdapterTest, AFrameOfAnotherSizeIsScaledIntoTheFixedBuffer)
{
    for (const QSize size : {QSize(1280, 720), QSize(320, 200)}) {
        mDriver.Deliver(FakeCameraDriver::Solid(size.width(), size.height(), qRgb(0, 0, 255)));
        CameraImageStruct raw;
        CameraAdapter::getInstance()->getRawSnapshotDataImage(&raw);
        ASSERT_EQ(raw.length, CameraAdapter::kFrameBytes);
        size_t wrong = 0;
        for (size_t i = 0; i < raw.length; i += 4)
            if (raw.data[i] != 255 || raw.data[i + 2] != 0)
                ++wrong;
        EXPECT_EQ(wrong, 0u) << size.width() << "x" << size.height();
    }
}

TEST_F(CameraAdapterTest, TheBase64TextIsAJpegOfTheFrameAndEmptyBeforeOne)
{
    std::string text;
    CameraAdapter::getInstance()->getImageBufferBase64(text);
    EXPECT_EQ(text, "") << "no frame yet";

    mDriver.Deliver(Pattern(64, 48));
    CameraAdapter::getInstance()->getImageBufferBase64(text);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    QByteArray jpeg = QByteArray::fromBase64(QByteArray::fromStdString(text));
    QBuffer buffer(&jpeg);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.read().size(), QSize(64, 48));
}

TEST(LinuxCameraDriverTest, WithoutCamerasTheListIsEmptyAndOpeningFails)
{
    LinuxCameraDriver driver;
    EXPECT_TRUE(driver.getCameraNames().empty());
    EXPECT_EQ(driver.initialize(-1), -1);
    EXPECT_EQ(driver.initialize(0), -1);
    EXPECT_EQ(driver.getCameraIndex(), -1);
    unsigned char pixel[4] = {1, 2, 3, 4};
    EXPECT_FALSE(driver.getImageBuffer(pixel));
    EXPECT_EQ(pixel[0], 1) << "untouched without a frame";
    EXPECT_EQ(driver.getBase64ImageBuffer(), "");
    // Nothing was opened: the teardown returns at once.
    driver.deinitialize();
    EXPECT_EQ(LinuxCameraDriver::base64ForData(QByteArray("Man")), "TWFu");
    EXPECT_EQ(LinuxCameraDriver::base64ForData(QByteArray("Ma")), "TWE=");
}

/*
 * Checks the serial port against pseudo terminals: a PtyDevice holds the far end, reads the
 * settings the port left on the line and exchanges bytes with it. The usual order is open,
 * SetParams, then reads and writes or a receive thread that feeds a sink. The tests also pin down
 * what happens to the stored name: a failed open keeps it, while ClosePort and a vanished device
 * clear it.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <mutex>
#include <termios.h>

#include "PtyDevice.h"
#include "Serial/SerialNodeDirectory.h"
#include "Serial/SerialPort.h"
#include "SerialNodeFixture.h"
#include "TestEnvironment.h"

namespace {

// The receive thread fills this while the test polls it, so the mutex guards bytes, and Bytes
// hands out a copy taken under the lock. The counters are atomic and can be read without it.
class RecordingSink : public ISerialPortEvents
{
public:
    void OnRecvData(const void* data, int length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        bytes.append(static_cast<const char*>(data), length);
    }
    void OnRecvError(int error) override
    {
        lastError = error;
        ++errors;
    }
    QByteArray Bytes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes;
    }

    std::mutex mutex;
    QByteArray bytes;
    std::atomic<int> errors{0};
    std::atomic<int> lastError{0};
};


} // namespace

TEST(SerialPort, OpenWithoutStoredNameFails)
{
    SerialPort port;
    EXPECT_FALSE(port.OpenPort());
    EXPECT_FALSE(port.IsPortOpen());
}

TEST(SerialPort, FailedOpenKeepsTheNameForARetry)
{
    SerialPort port;
    EXPECT_FALSE(port.OpenPort(QStringLiteral("no-such-node-here")));
    EXPECT_EQ(port.GetPortName(), QStringLiteral("no-such-node-here"));
    EXPECT_FALSE(port.SetParams(9600, ISerialPort::NoParity, 8, 1));
    int count = 7;
    char buffer[4];
    // A closed port must fail without touching the count, so the 7 set above has to survive.
    EXPECT_FALSE(port.ReadData(buffer, 4, &count, 0));
    EXPECT_EQ(count, 7);
    EXPECT_FALSE(port.WriteData("x", 1));
}

TEST(SerialPort, ConstructorStoresIdsWithoutOpening)
{
    SerialPort port(QStringLiteral("HW"), QStringLiteral("cu.ttyUSB3"));
    EXPECT_EQ(port.GetHardwareID(), QStringLiteral("HW"));
    EXPECT_EQ(port.GetPortName(), QStringLiteral("cu.ttyUSB3"));
    EXPECT_FALSE(port.IsPortOpen());
}

TEST(SerialPort, ControlFlagsFollowParityDataAndStopBits)
{
    struct Case { ISerialPort::Parity parity; int data; int stop; tcflag_t expected; };
    // The value 3 is cast in to show that it gives PARENB alone, as EvenParity does; PARODD is
    // added for OddParity. With 7 data bits and 2 stop bits the result is CS7 plus CSTOPB.
    const Case cases[] = {
        {ISerialPort::NoParity, 8, 1, CREAD | CS8},
        {ISerialPort::EvenParity, 8, 1, CREAD | CS8 | PARENB},
        {static_cast<ISerialPort::Parity>(3), 8, 1, CREAD | CS8 | PARENB},
        {ISerialPort::OddParity, 8, 1, CREAD | CS8 | PARENB | PARODD},
        {ISerialPort::NoParity, 7, 2, CREAD | CS7 | CSTOPB},
        {ISerialPort::NoParity, 6, 1, CREAD},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SerialPort::ControlFlags(c.parity, c.data, c.stop), c.expected)
            << c.parity << " " << c.data << " " << c.stop;
    }
}

TEST(SerialPort, SetParamsGivesRawLineAtTheRate)
{
    PtyDevice device;
    ASSERT_TRUE(device.IsOpen());
    SerialPort port;
    ASSERT_TRUE(port.OpenPort(device.PortName()));
    ASSERT_TRUE(port.SetParams(9600, ISerialPort::NoParity, 8, 1));
    // The three words expected to be 0 start at 1, so a zero below cannot be left over from here.
    unsigned int control = 0, input = 1, output = 1, local = 1;
    ASSERT_TRUE(device.SlaveSettings(control, input, output, local));
    // Zero flags mean no CR/LF translation or XON/XOFF on input, no output processing, and no echo
    // or line buffering.
    EXPECT_EQ(input, 0u);
    EXPECT_EQ(output, 0u);
    EXPECT_EQ(local, 0u);
    EXPECT_TRUE(control & CREAD);
    // CLOCAL would make the driver ignore the modem status lines.
    EXPECT_FALSE(control & CLOCAL);
    EXPECT_EQ(device.SlaveBaudRate(), 9600);

    ASSERT_TRUE(port.SetParams(2400, ISerialPort::NoParity, 7, 2));
    EXPECT_EQ(device.SlaveBaudRate(), 2400);
}

TEST(SerialPort, RateWithoutConstantGoesThroughTermios2)
{
    PtyDevice device;
    SerialPort port;
    ASSERT_TRUE(port.OpenPort(device.PortName()));
    // termios has no B constant for 125000, so the rate has to be set by number; that path must
    // leave the line as raw as the other one.
    ASSERT_TRUE(port.SetParams(125000, ISerialPort::NoParity, 8, 1));
    EXPECT_EQ(device.SlaveBaudRate(), 125000);
    unsigned int control = 0, input = 1, output = 1, local = 1;
    ASSERT_TRUE(device.SlaveSettings(control, input, output, local));
    EXPECT_EQ(local, 0u);
    EXPECT_FALSE(control & CLOCAL);
}

TEST(SerialPort, BytesTravelBothWays)
{
    PtyDevice device;
    device.Start();
    SerialPort port;
    ASSERT_TRUE(port.OpenPort(device.PortName()));
    ASSERT_TRUE(port.SetParams(115200, ISerialPort::NoParity, 8, 1));

    // The NUL, CR, LF and 0xff would show up string handling or line translation on the way. The
    // length 5 is given because the literal starts with a NUL.
    const QByteArray out("\x00\x01\r\n\xff", 5);
    ASSERT_TRUE(port.WriteData(out.constData(), out.size()));
    ASSERT_TRUE(device.WaitForReceived(out.size()));
    EXPECT_EQ(device.Received(), out);

    char buffer[16];
    int count = -1;
    ASSERT_TRUE(port.ReadData(buffer, sizeof buffer, &count, 0));
    EXPECT_EQ(count, 0); // nothing waiting: at once, no error

    // 0x13 and 0x11 are XOFF and XON, which software flow control would swallow.
    ASSERT_TRUE(device.Write(QByteArray("\x13\x11\x00z", 4)));
    QByteArray in;
    // The bytes may arrive in pieces, so reads are added up until four are in or two seconds have
    // passed.
    EXPECT_TRUE(OstranaTest::WaitUntil([&] {
        int n = 0;
        if (port.ReadData(buffer, sizeof buffer, &n, 0) && n > 0)
            in.append(buffer, n);
        return in.size() >= 4;
    }, 2000));
    EXPECT_EQ(in, QByteArray("\x13\x11\x00z", 4));
}

TEST(SerialPort, ReceiveThreadFeedsTheSinkAndStopsPromptly)
{
    PtyDevice device;
    SerialPort port;
    ASSERT_TRUE(port.OpenPort(device.PortName()));
    ASSERT_TRUE(port.SetParams(9600, ISerialPort::NoParity, 8, 1));
    RecordingSink sink;
    ASSERT_TRUE(port.StartRecvThread(&sink));
    QByteArray expected;
    // The values run from 0 to 255 and then from 0 to 43, so a lost, doubled or swapped byte shows
    // in the comparison.
    for (int i = 0; i < 300; ++i)
        expected.append(static_cast<char>(i));
    ASSERT_TRUE(device.Write(expected.left(150)));
    ASSERT_TRUE(device.Write(expected.mid(150)));
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return sink.Bytes().size() >= 300; }, 2000));
    EXPECT_EQ(sink.Bytes(), expected);

    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(port.StopRecvThread());
    // No more data comes to release a waiting read, so the thread must notice the stop request by
    // itself.
    EXPECT_LT(timer.elapsed(), 500);
    EXPECT_TRUE(port.isFinished());
    // Stopping ends the thread but neither closes the port nor counts as an error.
    EXPECT_TRUE(port.IsPortOpen());
    EXPECT_EQ(sink.errors, 0);
}

TEST(SerialPort, VanishedDeviceClosesThePortAndReportsOnce)
{
    PtyDevice device;
    SerialPort port;
    ASSERT_TRUE(port.OpenPort(device.PortName()));
    ASSERT_TRUE(port.SetParams(9600, ISerialPort::NoParity, 8, 1));
    RecordingSink sink;
    ASSERT_TRUE(port.StartRecvThread(&sink));
    device.Hangup();
    // StopRecvThread is not called: the thread has to end by itself, and once it has, the counters
    // no longer change.
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return port.isFinished(); }, 2000));
    EXPECT_EQ(sink.errors, 1);
    EXPECT_EQ(sink.lastError, 1);
    EXPECT_FALSE(port.IsPortOpen());
    EXPECT_TRUE(port.GetPortName().isEmpty());
}

TEST(SerialPort, DestroyingARunningPortWaitsForItsThread)
{
    PtyDevice device;
    RecordingSink sink;
    {
        // The inner scope destroys the port while its thread runs. The sink is declared outside
        // because the thread may use it up to its end.
        SerialPort port;
        ASSERT_TRUE(port.OpenPort(device.PortName()));
        ASSERT_TRUE(port.StartRecvThread(&sink));
        ASSERT_TRUE(port.isRunning());
    }
    EXPECT_EQ(sink.errors, 0);
}

TEST(SerialPort, ListsOnlyCuNamesAndOpensThemThroughTheirNodes)
{
    PtyDevice device;
    // Names without "cu." are skipped, so ttyS0 stays out. cu.ttyUSB0 points at the pseudo
    // terminal, so the open below depends on resolving the name through the node list.
    SerialNodeSourceGuard nodes({{QStringLiteral("cu.ttyUSB0"), device.SlavePath(), 0x0403, 0x6001, QString()},
                           {QStringLiteral("ttyS0"), QStringLiteral("/dev/null"), -1, -1, QString()},
                           {QStringLiteral("cu.ttyACM1"), QStringLiteral("/dev/null"), 0x2458, 1, QString()}});
    // An entry already in the list must stay, with the found names added after it.
    QStringList names(QStringLiteral("kept"));
    SerialPort::GetAvailablePortNames(names);
    EXPECT_EQ(names, QStringList({QStringLiteral("kept"), QStringLiteral("cu.ttyUSB0"), QStringLiteral("cu.ttyACM1")}));
    // cu.ttyUSB0 comes earlier but has other USB ids, so the dongle is not simply the first port.
    EXPECT_EQ(SerialPort::GetBluegigaSerialPortName(), QStringLiteral("cu.ttyACM1"));

    SerialPort port;
    ASSERT_TRUE(port.OpenPort(QStringLiteral("cu.ttyUSB0")));
    EXPECT_EQ(port.GetPortName(), QStringLiteral("cu.ttyUSB0"));
    port.ClosePort();
    EXPECT_FALSE(port.IsPortOpen());
    EXPECT_TRUE(port.GetPortName().isEmpty());
}

TEST(SerialPort, NoDongleGivesEmptyName)
{
    SerialNodeSourceGuard nodes({{QStringLiteral("cu.ttyUSB0"), QStringLiteral("/dev/null"), 0x0403, 0x6001, QString()}});
    EXPECT_TRUE(SerialPort::GetBluegigaSerialPortName().isEmpty());
}

TEST(SerialPort, OpeningAgainMovesToTheNewNode)
{
    PtyDevice first;
    PtyDevice second;
    second.Start();
    SerialPort port;
    ASSERT_TRUE(port.OpenPort(first.PortName()));
    // The port is not closed in between, so this open has to switch nodes itself; the byte
    // arriving at second proves the move.
    ASSERT_TRUE(port.OpenPort(second.PortName()));
    EXPECT_EQ(port.GetPortName(), second.PortName());
    ASSERT_TRUE(port.WriteData("z", 1));
    EXPECT_TRUE(second.WaitForReceived(1, 2000));
}

/*
 * Pins down the byte layout of the accessory and sensor-specific commands, and how the driver
 * reads their replies. Most tests install a handler in the fake that supplies a chosen reply and
 * returns true, or returns false to leave the answer to the fake. The driver call then runs, and
 * the test compares its result, the recorded payload or both. Long SPI transfers are split into
 * chunks of up to 16 bytes, and replies of an unexpected length lead to truncation, a fallback
 * value or failure, depending on the call.
 */
#include "DriverFixture.h"

#include <QElapsedTimer>

using namespace TorvuBLEProtocol;

namespace {

TEST_F(DriverTest, CustomCommandBytes)
{
    ASSERT_TRUE(Start());
    const quint8 signals[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case
    {
        const char* what;
        std::function<bool()> call;
        const char* payload;
    };
    // Payloads are listed without the command code. Multi-byte numbers go out with the low byte
    // first: the frequency 0x01020304 becomes 04 03 02 01. Flags may be packed into one byte: the
    // servo's two true flags make 03, while the stepper's true and false make 01. Lobrex merges
    // its flag into the top bit, so 0x05 becomes 85. The stepper sends the low 16 bits of 0x123456
    // in place as 56 34 and adds the upper byte 12 near the end, with 00 for the second motor.
    const Case cases[] = {
        {"waveform", [&] { return mDriver->FuncGenSetWaveform(3); }, "0103"},
        {"frequency", [&] { return mDriver->FuncGenSetFrequency(0x01020304); }, "0204030201"},
        {"output", [&] { return mDriver->FuncGenSetOutputEnable(true); }, "0401"},
        {"offset dac", [&] { return mDriver->FuncGenSetOffsetDAC(0x1234); }, "053412"},
        {"meas src", [&] { return mDriver->FuncGenSetMeasSrc(2); }, "0802"},
        {"colorimeter", [&] { return mDriver->ColorimeterSetParam(9, 1); }, "0901"},
        {"progna leds", [&] { return mDriver->PrognaSetLEDs(0x0F, 200); }, "030f000000c8"},
        {"servo", [&] { return mDriver->ActunaSetServoPWM(true, 1, 2, true, 3, 4); }, "03030100020003000400"},
        {"stepper", [&] { return mDriver->ActunaSetStepper(true, 1, 2, 0x123456, false, 3, 4, 5); },
         "040101000200563403000400050012" "00"},
        {"signals", [&] { return mDriver->ActunaSetSignals(1, 0x0203, signals); }, "05010302" "0102030405060708"},
        {"stop", [&] { return mDriver->ActunaStopAccessories(); }, "09"},
        {"gm voltage", [&] { return mDriver->GMSetVoltage(0x100, 2); }, "0100010200"},
        {"motor", [&] { return mDriver->STEMMotorControl(1, 0x0304); }, "0201b20004030000"},
        {"zero beams", [&] { return mDriver->ForcePlatformZeroBeams(); }, "a35c"},
        {"trigger offsets", [&] { return mDriver->ForcePlatformSetTriggerOffsets(1, 2, 3, 4); }, "020100020003000400"},
        {"ramp", [&] { return mDriver->MeltTempSetRamp(5, 0x0190); }, "0605009001"},
        {"discharge", [&] { return mDriver->ChargeSensorDischarge(); }, "01"},
        {"pholex mode", [&] { return mDriver->SetPholexMode(2); }, "020200"},
        {"lobrex", [&] { return mDriver->ConfigLobrex(0x05, true, 300); }, "02852c01"},
        {"vectrol", [&] { return mDriver->ConfigVectrol(1, 1.0, -2.0); }, "04010000803f000000c0"},
        {"roverly", [&] { return mDriver->EnableRoverlyAccessoryCheck(true); }, "0301"},
    };
    for (const Case& c : cases) {
        // Clearing before each call and comparing the whole list checks that one call sends
        // exactly one custom command.
        mSensor->ClearWrites();
        EXPECT_TRUE(c.call()) << c.what;
        mSensor->Flush();
        EXPECT_EQ(mSensor->Commands(CUSTOM_CMD), QVector<QByteArray>({QByteArray::fromHex(c.payload)}))
            << c.what;
    }
}

TEST_F(DriverTest, CustomCommandReplies)
{
    FakeBLESensorConfig config;
    QByteArray customReply;
    bool silent = false;
    // The lambda captures by reference, so the test can change the reply or go silent between
    // calls without reconnecting.
    config.mHandler = [&](int, int code, const QByteArray&, QByteArray& reply, int& status) {
        if (code != CUSTOM_CMD)
            return false;
        if (silent)
            return false;
        reply = customReply;
        status = 0;
        return true;
    };
    ASSERT_TRUE(Start(config));

    // The same two bytes are read in two ways. As a signed number, 0xFF0A is -246, and hundredths
    // of a degree give -2.46; the Pholex status takes it as unsigned.
    customReply = QByteArray::fromHex("0aff");
    EXPECT_DOUBLE_EQ(mDriver->GetMotionSensorTemperature(), -2.46);
    EXPECT_EQ(mDriver->GetPholexStatus(), 0xFF0A);
    customReply = QByteArray::fromHex("010203");
    EXPECT_EQ(mDriver->DoDropCounterCal(), 0);
    // Three bytes are not a valid temperature reply, so the result falls back to 0.0 rather than
    // using the first two.
    EXPECT_DOUBLE_EQ(mDriver->GetMotionSensorTemperature(), 0.0);
    bool flag = false;
    int value = 0;
    EXPECT_TRUE(mDriver->GMGetStatus(&flag, &value));
    EXPECT_TRUE(flag);
    // The first byte is the flag, and the remaining 02 03 form the value with the low byte first.
    EXPECT_EQ(value, 0x0302);
    int a = 0, b = 0, c = 0;
    // Three IDs of two bytes each need six bytes, so the three-byte reply is refused.
    EXPECT_FALSE(mDriver->ActunaGetAccessoryID(&a, &b, &c));
    customReply = QByteArray::fromHex("010002000300");
    ASSERT_TRUE(mDriver->ActunaGetAccessoryID(&a, &b, &c));
    EXPECT_EQ(c, 3);

    int v1, v2, v3, v4;
    customReply = QByteArray::fromHex("0100020003000400");
    ASSERT_TRUE(mDriver->ActunaGetStepperInfo(v1, v2, v3, v4));
    EXPECT_EQ(v1, 1);
    EXPECT_EQ(v4, 4);
    // The two extra bytes extend the first two values above 16 bits: 05 goes on top of 0x0001 and
    // gives 0x050001, and 06 goes on top of 0x0002. The eight-byte reply above leaves those upper
    // bits zero, and seven bytes are too few for four values.
    customReply = QByteArray::fromHex("01000200030004000506");
    ASSERT_TRUE(mDriver->ActunaGetStepperInfo(v1, v2, v3, v4));
    EXPECT_EQ(v1, 0x050001);
    EXPECT_EQ(v2, 0x060002);
    customReply = QByteArray::fromHex("01000200030004");
    EXPECT_FALSE(mDriver->ActunaGetStepperInfo(v1, v2, v3, v4));

    customReply.clear();
    // An empty reply gives -1 for the probe ID, so it differs from a real ID of 0, while the
    // magnetic field reading gives 0.
    EXPECT_EQ(mDriver->SoilMoistureGetProbeID(), -1);
    EXPECT_EQ(mDriver->GetWeatherMagFieldSensor(), 0);
    customReply = QByteArray::fromHex("07");
    EXPECT_EQ(mDriver->SoilMoistureGetProbeID(), 7);

    silent = true;
    // Both steps are needed: the silent flag makes the handler decline, and this entry stops the
    // fake from answering in its place.
    mSensor->config().mSilentCommands.insert(CUSTOM_CMD);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(mDriver->DoDropCounterCal(), -1);
    // The full wait is 150 ms; the bound leaves 5 ms for timer inaccuracy.
    EXPECT_GE(timer.elapsed(), 145); // 5% of 3000 ms
    EXPECT_EQ(mDriver->GetPholexStatus(), -1);
}

TEST_F(DriverTest, SpiTunnel)
{
    FakeBLESensorConfig config;
    config.mHandler = [](int, int code, const QByteArray& payload, QByteArray& reply, int& status) {
        if (code != XFER_TRL_SPI_DATA)
            return false;
        // Reply with one byte more than asked for.
        reply = QByteArray(quint8(payload.at(0)) + 1, char(0x5A));
        status = 0;
        return true;
    };
    ASSERT_TRUE(Start(config));
    const QByteArray out(40, 'o');
    ASSERT_TRUE(mDriver->XferTrelisSpiData(0, out.constData(), 40, nullptr, 0));
    QVector<QByteArray> sent = mSensor->Commands(XFER_TRL_SPI_DATA);
    // The 40 bytes leave as 16, 16 and 8. Each chunk starts with a reply length of 0 because
    // nothing is to be read.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].size(), 17);
    EXPECT_EQ(sent[1].size(), 17);
    EXPECT_EQ(sent[2], QByteArray(1, 0) + QByteArray(8, 'o'));

    mSensor->ClearWrites();
    QByteArray in(48, 0);
    ASSERT_TRUE(mDriver->XferTrelisSpiData(1, "w", 1, in.data(), 40));
    sent = mSensor->Commands(XFER_TRL_SPI_DATA);
    ASSERT_EQ(sent.size(), 3);
    // The first chunk carries the outgoing 'w' (0x77) and asks for 16 bytes. The following chunks
    // only read, asking for 16 and then 8.
    EXPECT_EQ(sent[0], QByteArray::fromHex("1077"));
    EXPECT_EQ(sent[1], QByteArray::fromHex("10"));
    EXPECT_EQ(sent[2], QByteArray::fromHex("08"));
    EXPECT_EQ(in.left(40), QByteArray(40, 0x5A));
    EXPECT_EQ(in.mid(40), QByteArray(8, 0)); // only inLength bytes copied

    mSensor->ClearWrites();
    // More than 16 outgoing bytes cannot be combined with a read, and the single-transfer form
    // takes at most 16 in any case. A negative length is refused as well, and none of the three
    // calls writes a packet.
    EXPECT_FALSE(mDriver->XferTrelisSpiData(0, out.constData(), 17, in.data(), 1));
    EXPECT_FALSE(mDriver->XferSingleTrelisSpiData(0, out.constData(), 17, nullptr, 0));
    EXPECT_FALSE(mDriver->XferSingleTrelisSpiData(0, out.constData(), -1, nullptr, 0));
    mSensor->Flush();
    EXPECT_TRUE(mSensor->Writes().isEmpty());
}

TEST_F(DriverTest, AccessoryCommands)
{
    FakeBLESensorConfig config;
    QByteArray accessoryReply = QByteArray::fromHex("a1a2a3");
    config.mHandler = [&](int, int code, const QByteArray&, QByteArray& reply, int& status) {
        status = 0;
        if (code == XFER_ACCESSORY_CMD || code == XFER_EXT_ACCESSORY_CMD) {
            reply = accessoryReply;
            return true;
        }
        if (code == SET_ACCESSORY_PORT) {
            reply = QByteArray::fromHex("81");
            return true;
        }
        return false;
    };
    ASSERT_TRUE(Start(config));

    const quint8 command[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(mDriver->XferAccessoryCmd(0, 0x40, command, 5, nullptr, 0, 0));
    // The command byte 40 comes first and the five data bytes last.
    EXPECT_EQ(mSensor->Commands(XFER_ACCESSORY_CMD).first(), QByteArray::fromHex("40000102030405"));

    quint8 reply[4] = {};
    mSensor->ClearWrites();
    ASSERT_TRUE(mDriver->XferAccessoryCmd(0, 0x40, command, 5, reply, 3, 0));
    EXPECT_EQ(reply[2], 0xA3);
    // The fake replies with three bytes, so asking for four fails where asking for three worked.
    EXPECT_FALSE(mDriver->XferAccessoryCmd(0, 0x40, command, 5, reply, 4, 0)); // reply too short

    // These are refused for their lengths: no command bytes, 18 command bytes, and a reply of 257
    // bytes.
    EXPECT_FALSE(mDriver->XferAccessoryCmd(0, 0x40, command, 0, nullptr, 0, 0));
    EXPECT_FALSE(mDriver->XferAccessoryCmd(0, 0x40, command, 18, nullptr, 0, 0));
    EXPECT_FALSE(mDriver->XferAccessoryCmd(0, 0x40, command, 5, reply, 257, 0));

    // Long form with a burst written first.
    QByteArray withBurst = QByteArray::fromHex("0102") + QByteArray(40, 'b');
    mSensor->ClearWrites();
    // Command and burst data share one buffer: the first 2 bytes are the command and the next 40
    // go out as a burst. A non-zero burst size selects the extended command, whose payload carries
    // 40 as 28.
    ASSERT_TRUE(mDriver->XferAccessoryCmd(0, 0x41, withBurst.constData(), 2, nullptr, 0, 40));
    EXPECT_EQ(mSensor->BurstWritten(), QByteArray(40, 'b'));
    EXPECT_EQ(mSensor->Commands(XFER_EXT_ACCESSORY_CMD).first(), QByteArray::fromHex("4128000102"));

    quint8 buffer[8] = {1, 2, 3};
    // This form works in place: the reply overwrites the command in the caller's buffer, so the
    // first byte changes from 1 to a1. With length 5 it fails, because only three bytes come back.
    EXPECT_TRUE(mDriver->XferAccessoryCmd(buffer, 3));
    EXPECT_EQ(buffer[0], 0xA1);
    EXPECT_FALSE(mDriver->XferAccessoryCmd(buffer, 5));
    EXPECT_EQ(mDriver->SetAccessoryPort(0), 0x81);
}

TEST_F(DriverTest, LightSourceCalibrationGpsScripts)
{
    FakeBLESensorConfig config;
    config.mHandler = [](int, int code, const QByteArray& payload, QByteArray& reply, int& status) {
        status = 0;
        if (code == GPS_CMD) {
            // Two queries share GPS_CMD and differ in their first payload byte. Zero gets the
            // satellite count, and other values get the flag for a working receiver.
            reply = payload.at(0) == 0 ? QByteArray::fromHex("09") : QByteArray::fromHex("01");
            return true;
        }
        if (code == READ_TORVUCODE_STATUS) {
            reply = QByteArray::fromHex("010700");
            return true;
        }
        return false;
    };
    ASSERT_TRUE(Start(config));
    EXPECT_TRUE(mDriver->LightSourceSetParam(3, 200));
    EXPECT_TRUE(mDriver->LightSourceSetParam(4, QByteArray(20, 'x').constData(), 20));
    EXPECT_TRUE(mDriver->LightSourceStartData());
    EXPECT_TRUE(mDriver->StartLocalCal(1));
    EXPECT_TRUE(mDriver->SaveLocalCal(1));
    EXPECT_EQ(mDriver->GetGpsSatCount(), 9);
    EXPECT_TRUE(mDriver->IsGpsCommunicating());
    EXPECT_TRUE(mDriver->ActunaExecuteTorvucode(true, false));
    bool running = false, flag = true;
    int value = 0;
    // The reply 01 07 00 holds the running flag, the value and the second flag in that order. The
    // locals start with opposite flags, so a reply that was not copied would be noticed.
    ASSERT_TRUE(mDriver->ActunaGetTorvucodeStatus(running, value, flag));
    EXPECT_TRUE(running);
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(flag);
    const QVector<QByteArray> light = mSensor->Commands(LIGHT_SOURCE_CMD);
    ASSERT_EQ(light.size(), 3);
    EXPECT_EQ(light[0], QByteArray::fromHex("03c8"));
    // The 20 bytes passed in are cut to 15 behind the parameter number, giving a 16-byte payload,
    // and the call still reports success.
    EXPECT_EQ(light[1], QByteArray::fromHex("04") + QByteArray(15, 'x'));
    EXPECT_EQ(light[2], QByteArray::fromHex("0e"));
    EXPECT_EQ(mSensor->Commands(LOCAL_CAL_CMD), QVector<QByteArray>({QByteArray::fromHex("01"), QByteArray::fromHex("02")}));
}

} // namespace

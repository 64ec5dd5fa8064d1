// Single blocks tried on the devices: outputs, zeroing, the launcher, the
// Progna's LEDs and the Actuna's servos, steppers, signals and device script.
#include "ViewModels/SenseAndControlViewModel.h"

#include "LuaBridge.h"
#include "ViewModels/SenseAndControlParams.h"
#include "util/JSONHelper.h"

#include "Numerics/SaturatingCast.h"
#include "Torvucode/TorvucodeAssembler.h"
#include "Zelka/IInterface.h"
#include "Zelka/IOutput.h"
#include "Zelka/ISensor.h"

#include <algorithm>
#include <cmath>

namespace {

using Allocator = SenseAndControlViewModel::Allocator;

// Type numbers asked of ValidateInterface: function 45 needs the cart, 46 to 49 the Progna, and
// the functions from 50 up that reach that call the Actuna.
constexpr int kCartType = 1029;
constexpr int kPrognaType = 1056;
constexpr int kActunaType = 1057;
// The first word of the ten-byte header that AssembleTorvucode puts before the code.
constexpr quint16 kImageMark = 0x4A5C;

// Stores the value low byte first, so 0x4A5C becomes 5C at offset and 4A at offset + 1. Both
// places must already exist in out, because nothing here makes it grow.
void PutWord(QVector<unsigned char>& out, int offset, quint16 value)
{
    out[offset] = static_cast<unsigned char>(value & 0xFF);
    out[offset + 1] = static_cast<unsigned char>(value >> 8);
}

// The Actuna's four signal ports.
int ClampedPort(int port)
{
    // A port outside the range goes to the nearest end: -1 gives 0 and 7 gives 3. This keeps 2 * p
    // + 1 at 7 or below, the last index of the eight-byte block.
    return std::clamp(port, 0, 3);
}

} // namespace

// Returns false only when a parameter is missing or of the wrong type, and result is untouched
// then. Once the parameters are read it returns true, and a device that is absent or refuses shows
// up as a false command result instead. Outputs and sensors are dealt with first; what is left
// goes to an interface.
bool SenseAndControlViewModel::HandleDeviceRequest(int function, const rapidjson::Value& params,
                                                   rapidjson::Value& result, Allocator& allocator)
{
    const SenseAndControlParams read(params);
    const auto answer = [&](bool value) { JSONHelper::WriteBool(result, JSONKey_CommandResult, value, allocator); };

    if (function >= 40 && function <= 43) {
        ExperimentUID id;
        if (!read.Id("outputEUID", id))
            return false;
        // "value" is a number for 40 and 41 but must be an integer for 42; 43 reads "enabled"
        // instead.
        double number = 0.0;
        int waveform = 0;
        bool enabled = false;
        if ((function == 40 || function == 41) && !read.Number("value", number))
            return false;
        if (function == 42 && !read.Integer("value", waveform))
            return false;
        if (function == 43 && !read.Boolean("enabled", enabled))
            return false;
        Zelka::IOutput* output = nullptr;
        if (ValidateOutput(id, &output) != LuaThread::NoError) {
            answer(false);
            return true;
        }
        switch (function) {
        case 40:
        case 41: {
            // This comes before the comparison, so a request for the value the output already
            // holds still switches it on.
            if (!output->IsOutputEnabled())
                output->SetOutputEnabled(true);
            const double present = function == 40 ? output->GetOutputVoltage() : output->GetOutputFrequency();
            // A NaN value never equals what the output holds.
            if (present == number)
                answer(true);
            else
                answer(function == 40 ? output->SetOutputVoltage(number) : output->SetOutputFrequency(number));
            break;
        }
        case 42: {
            double present = 0.0;
            // The waveform comes back as a double, which holds any int exactly, so the comparison
            // needs no tolerance. When the present waveform cannot be read, the requested one is
            // set anyway.
            if (output->GetOutputParameterValue(Zelka::OutputParameter::Waveform, present) && present == waveform)
                answer(true);
            else
                answer(output->SetOutputWaveform(Zelka::OutputWaveType::Enum(waveform)));
            break;
        }
        default:
            // Only 43 gets here. An output already in the wanted state counts as success without a
            // call to set it.
            answer(output->IsOutputEnabled() == enabled ? true : output->SetOutputEnabled(enabled));
            break;
        }
        return true;
    }

    if (function == 44) {
        ExperimentUID id;
        if (!read.Id("sensorEUID", id))
            return false;
        Zelka::ISensor* sensor = nullptr;
        // The order matters: the sensor pointer is used only after the validation has succeeded.
        answer(ValidateSensor(id, &sensor) == LuaThread::NoError && sensor->ZeroSensor());
        return true;
    }

    // Answered before "interfaceEUID" is read, so this function needs no parameter at all.
    if (function == 56) {
        answer(false);
        return true;
    }

    ExperimentUID id;
    if (!read.Id("interfaceEUID", id))
        return false;
    const int type = function == 45 ? kCartType : (function <= 49 ? kPrognaType : kActunaType);

    // Every parameter is read before the device is looked at.
    int x = 0, y = 0, bitflags = 0, command = 0, channel = 0, units = 0, port = 0, red = 0, blue = 0;
    double intensity = 0.0, r = 0.0, g = 0.0, b = 0.0, value = 0.0, percent = 0.0;
    double speed1 = 0.0, accel1 = 0.0, distance1 = 0.0, speed2 = 0.0, accel2 = 0.0, distance2 = 0.0;
    bool clear = false, on1 = false, on2 = false, wait = false, on = false, start = false;
    QString coordinates;
    QString torvucode;
    // Functions 45 and 59 take nothing beyond the interface id, so they have no case below and ok
    // stays true.
    bool ok = true;
    switch (function) {
    case 46:
        ok = read.Integer("x", x) && read.Integer("y", y) && read.Number("intensity", intensity);
        break;
    case 47:
        ok = read.Text("coordinates", coordinates) && read.Boolean("clear", clear)
             && read.Number("intensity", intensity);
        break;
    case 48:
        ok = read.Integer("bitflags", bitflags) && read.Number("intensity", intensity);
        break;
    case 49:
        ok = read.Number("r", r) && read.Number("g", g) && read.Number("b", b);
        break;
    case 50:
        ok = read.Integer("command", command);
        break;
    case 51:
        ok = read.Integer("channel", channel) && read.Number("value", value);
        break;
    case 52:
        // "wait" must be there, though a request does not wait: a running program waits through the bridge.
        ok = read.Boolean("channel1", on1) && read.Boolean("channel2", on2) && read.Number("speed1", speed1)
             && read.Number("accel1", accel1) && read.Number("distance1", distance1) && read.Number("speed2", speed2)
             && read.Number("accel2", accel2) && read.Number("distance2", distance2) && read.Boolean("wait", wait)
             && read.Integer("units", units);
        break;
    case 53:
        ok = read.Integer("port", port) && read.Number("percent", percent);
        break;
    case 54:
        ok = read.Integer("port", port) && read.Boolean("on", on);
        break;
    case 55:
        ok = read.Integer("port", port) && read.Integer("R", red) && read.Integer("B", blue);
        break;
    case 57:
        ok = read.Text("torvucode", torvucode);
        break;
    case 58:
        ok = read.Boolean("start", start);
        break;
    default:
        break;
    }
    if (!ok)
        return false;

    // The script functions, 57 and up, also report whether the interface was found, so that the
    // page can tell a missing device from a script that failed.
    const bool script = function >= 57;
    Zelka::IInterface* device = nullptr;
    if (ValidateInterface(id, ZData::InterfaceType::Enum(type), &device) != LuaThread::NoError) {
        if (script)
            JSONHelper::WriteBool(result, JSONKey_HWConnectError, true, allocator);
        answer(false);
        return true;
    }
    if (script)
        JSONHelper::WriteBool(result, JSONKey_HWConnectError, false, allocator);

    // Two bytes for each port: port p owns bytes 2 * p and 2 * p + 1. Whatever a case does not set
    // goes out as 0.
    unsigned char block[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    switch (function) {
    case 45:
        answer(device->FireLobrex());
        break;
    // y 0 becomes row 4 and y 4 becomes row 0. The subtraction runs in 64 bits because 4 - y would
    // overflow an int for y near INT32_MIN.
    case 46: {
        // The page counts rows from the bottom.
        const int row = int(std::clamp<qint64>(4 - qint64(y), INT32_MIN, INT32_MAX));
        answer(device->SetPrognaLED(x, row, LuaBridge::BrightnessCurve(intensity)));
        break;
    }
    case 47:
        answer(device->SetPrognaLEDs(int(LuaBridge::PrognaPatternMask(coordinates, clear)),
                                     LuaBridge::BrightnessCurve(intensity)));
        break;
    case 48:
        answer(device->SetPrognaLEDs(bitflags, LuaBridge::BrightnessCurve(intensity)));
        break;
    case 49: {
        // One colour for all LEDs in a single word: red from bit 0, green from bit 8, blue from
        // bit 16, and bit 31 set. Curve results of 1, 2 and 3 give 0x80030201. The separate
        // brightness argument is 0 here, as the colours already carry theirs.
        const unsigned int word = 0x80000000u | unsigned(LuaBridge::BrightnessCurve(r))
                                  | (unsigned(LuaBridge::BrightnessCurve(g)) << 8)
                                  | (unsigned(LuaBridge::BrightnessCurve(b)) << 16);
        answer(device->SetPrognaLEDs(int(word), 0));
        break;
    }
    case 50:
        // Any command above zero counts as true; zero and negative numbers count as false.
        answer(device->ExecuteActunaCode(command > 0, true));
        break;
    case 51:
        answer(device->SetActunaServo(channel, value));
        break;
    case 52:
        answer(device->SetActunaStepper(on1, speed1, accel1, distance1, on2, speed2, accel2, distance2, units));
        break;
    case 53: {
        // The size of the percentage is scaled to 0 to 255 and cut off, not rounded: 50 gives
        // 127.5 and so 127, while 150 gives 382 and is held at 255. The sign only chooses the
        // byte.
        const double share = percent / 100.0;
        const int level = share == 0.0 ? 0 : std::min(SaturatingCast<int>(std::trunc(std::fabs(share) * 255.0)), 255);
        const int p = ClampedPort(port);
        // One byte for each direction.
        block[2 * p] = static_cast<unsigned char>(share >= 0.0 ? level : 0);
        block[2 * p + 1] = static_cast<unsigned char>(share < 0.0 ? level : 0);
        // The mask has one bit for each byte of the block. Port 2 gives 0x30, so both directions
        // are sent and the unused one is set to 0.
        answer(device->SetActunaSignals(3 << (2 * p), 2000, block));
        break;
    }
    case 54: {
        const int p = ClampedPort(port);
        block[2 * p] = on ? 255 : 0;
        // Only the port's first byte is in the mask: port 3 gives 0x40.
        answer(device->SetActunaSignals(1 << (2 * p), 0, block));
        break;
    }
    case 55: {
        // A positive port uses bytes 4 to 7 with mask 0xF0, any other bytes 0 to 3 with mask 0x0F.
        // Red is the first byte of the group and blue the third; the two others are sent as 0.
        const int first = port > 0 ? 4 : 0;
        block[first] = static_cast<unsigned char>(GrowLightLevel(red));
        block[first + 2] = static_cast<unsigned char>(GrowLightLevel(blue));
        answer(device->SetActunaSignals(port > 0 ? 0xF0 : 0x0F, 2000, block));
        break;
    }
    case 57: {
        QVector<unsigned char> image;
        if (!AssembleTorvucode(true, torvucode, image))
            answer(false);
        else
            answer(device->UploadActunaCode(image.constData(), image.size()));
        break;
    }
    case 58:
        answer(device->ExecuteActunaCode(start, false));
        break;
    case 59: {
        // The upload is a single zero byte, without the header that function 57 sends.
        const unsigned char empty = 0x00;
        answer(device->UploadActunaCode(&empty, 1));
        break;
    }
    default:
        break;
    }
    return true;
}

// Turns a level of 0 to 10 into an inverted byte: 0 gives 255, 10 gives 0, and 4 gives 255 -
// int(102.5) = 153. Levels beyond either end are held there.
int SenseAndControlViewModel::GrowLightLevel(int value)
{
    if (value <= 0)
        return 255;
    if (value >= 10)
        return 0;
    return 255 - int(value * 25.5 + 0.5);
}

// Without the header the code is appended to what out holds; with it, out is replaced by the
// header and the code. Text that does not assemble leaves out unchanged.
bool SenseAndControlViewModel::AssembleTorvucode(bool withHeader, const QString& text, QVector<unsigned char>& out)
{
    TorvucodeAssembler assembler;
    if (!assembler.Assemble(text))
        return false;
    const QVector<unsigned char>& code = assembler.mCode;
    if (!withHeader) {
        out += code;
        return true;
    }
    quint32 sum = 0;
    for (unsigned char byte : code)
        sum += byte;
    // The fill also sets the size to ten, which gives PutWord its places. Bytes 4, 5, 8 and 9 stay
    // zero.
    out.fill(0, 10);
    PutWord(out, 0, kImageMark);
    // The length counts the code alone, not the ten header bytes.
    PutWord(out, 2, static_cast<quint16>(code.size() & 0xFFFF));
    // The checksum is the inverted byte sum, low 16 bits: code 01 02 sums to 3 and gives 0xFFFC,
    // stored as FC FF.
    PutWord(out, 6, static_cast<quint16>(~sum & 0xFFFF));
    out += code;
    return true;
}

// Single blocks tried on the devices: outputs, zeroing, the launcher, the
// Progna's LEDs and the Actuna's servos, steppers, signals and device script.
#include "blockcoding/SenseAndControlViewModel.h"

#include "blockcoding/LuaBridge.h"
#include "request/ParamReader.h"
#include "JSON/JSONHelper.h"

#include "Numerics/SaturatingCast.h"
#include "Torvucode/TorvucodeAssembler.h"
#include "Zelka/IInterface.h"
#include "Zelka/IOutput.h"
#include "Zelka/ISensor.h"

#include <algorithm>
#include <cmath>

namespace {

using Allocator = SenseAndControlViewModel::Allocator;

// The three type constants are plain ints because DeviceTarget takes an int and casts it back to
// the interface enum for the lookup.
constexpr int kCartType = ZData::InterfaceType::WirelessRoverly;
constexpr int kPrognaType = ZData::InterfaceType::WirelessProgna;
constexpr int kActunaType = ZData::InterfaceType::WirelessActuna;
// First word of the ten-byte header that AssembleTorvucode puts before the code; PutWord stores it
// low byte first, so the image starts 5C 4A.
constexpr quint16 kImageMark = 0x4A5C;

// Stores the word low byte first whatever the host's byte order. The vector must already hold
// offset + 2 bytes, because indexing does not grow it.
void PutWord(QVector<unsigned char>& out, int offset, quint16 value)
{
    out[offset] = static_cast<unsigned char>(value & 0xFF);
    out[offset + 1] = static_cast<unsigned char>(value >> 8);
}

// The Actuna's four signal ports.
int ClampedPort(int port)
{
    // A port outside the range is moved to the nearest one rather than refused: -1 becomes 0 and 7
    // becomes 3. This also keeps the indexes 2 * p and 2 * p + 1 inside the eight-byte signal
    // blocks.
    return std::clamp(port, 0, 3);
}

// Reports how a command went. The handlers keep this apart from their own return value: they
// return false only when a parameter could not be read, leaving the result unwritten, and true
// once an answer is in the result, even if that answer is false.
void Answer(rapidjson::Value& result, bool value, Allocator& allocator)
{
    JSONHelper::WriteBool(result, ViewModelBase::JSONKey_CommandResult, value, allocator);
}

// The output a command names; null, with "cmdResult" false answered, when there is none.
Zelka::IOutput* OutputTarget(const ExperimentUID& id, rapidjson::Value& result, Allocator& allocator)
{
    Zelka::IOutput* output = nullptr;
    // The pointer is handed out only when validation reports no error, so a caller has just null
    // to test for, and on null it must not answer again.
    if (SenseAndControlViewModel::ValidateOutput(id, &output) == LuaThread::NoError)
        return output;
    Answer(result, false, allocator);
    return nullptr;
}

// The interface of that type a command names; null, with "cmdResult" false answered, when there is none.
// A device-script command also answers "HWConnectError".
Zelka::IInterface* DeviceTarget(const ExperimentUID& id, int type, bool script, rapidjson::Value& result,
                                Allocator& allocator)
{
    Zelka::IInterface* device = nullptr;
    const bool found =
            SenseAndControlViewModel::ValidateInterface(id, ZData::InterfaceType::Enum(type), &device)
            == LuaThread::NoError;
    // Written before the branch on found, so a script command carries this key on success as well
    // as on failure, always as the opposite of found.
    if (script)
        JSONHelper::WriteBool(result, ViewModelBase::JSONKey_HWConnectError, !found, allocator);
    if (found)
        return device;
    Answer(result, false, allocator);
    return nullptr;
}

} // namespace

// Every parameter of a command is read before the device is looked at.

bool SenseAndControlViewModel::HandleSetOutputVoltage(const rapidjson::Value& params, rapidjson::Value& result,
                                                      Allocator& allocator)
{
    // True picks voltage in the shared routine; HandleSetOutputFrequency passes false.
    return SetOutputLevel(params, true, result, allocator);
}

bool SenseAndControlViewModel::HandleSetOutputFrequency(const rapidjson::Value& params, rapidjson::Value& result,
                                                        Allocator& allocator)
{
    return SetOutputLevel(params, false, result, allocator);
}

// Does the work of both level commands. The flag picks which getter is compared and which setter
// is called; the parameter names and the answers are the same for both.
bool SenseAndControlViewModel::SetOutputLevel(const rapidjson::Value& params, bool voltage, rapidjson::Value& result,
                                              Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    double number = 0.0;
    if (!read.RequireId("outputEUID", id) || !read.RequireNumber("value", number))
        return false;
    Zelka::IOutput* output = OutputTarget(id, result, allocator);
    if (!output)
        return true;
    // Setting a level also switches the output on, even when the level turns out to match already.
    // The outcome of the switching is not reported; the answer depends on the level step alone.
    if (!output->IsOutputEnabled())
        output->SetOutputEnabled(true);
    // The comparison is exact. If the output reports 2.5 and 2.5 is asked for, the answer is true
    // and no set call is made; any other value goes to the setter, whose result becomes the
    // answer.
    const double present = voltage ? output->GetOutputVoltage() : output->GetOutputFrequency();
    // A NaN value never equals what the output holds.
    if (present == number)
        Answer(result, true, allocator);
    else
        Answer(result, voltage ? output->SetOutputVoltage(number) : output->SetOutputFrequency(number), allocator);
    return true;
}

// Unlike SetOutputLevel, this leaves the output's enabled state as it is.
bool SenseAndControlViewModel::HandleSetOutputWaveform(const rapidjson::Value& params, rapidjson::Value& result,
                                                       Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    int waveform = 0;
    if (!read.RequireId("outputEUID", id) || !read.RequireInt("value", waveform))
        return false;
    Zelka::IOutput* output = OutputTarget(id, result, allocator);
    if (!output)
        return true;
    double present = 0.0;
    // The read must succeed before the value counts. Otherwise the initial 0.0 would match a
    // request for waveform 0 and the set call would be skipped without knowing the real state.
    if (output->GetOutputParameterValue(Zelka::OutputParameter::Waveform, present) && present == waveform)
        Answer(result, true, allocator);
    else
        Answer(result, output->SetOutputWaveform(Zelka::OutputWaveType::Enum(waveform)), allocator);
    return true;
}

bool SenseAndControlViewModel::HandleEnableOutput(const rapidjson::Value& params, rapidjson::Value& result,
                                                  Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    bool enabled = false;
    if (!read.RequireId("outputEUID", id) || !read.RequireBool("enabled", enabled))
        return false;
    // An output already in the wanted state answers true without a call to switch it.
    if (Zelka::IOutput* output = OutputTarget(id, result, allocator))
        Answer(result, output->IsOutputEnabled() == enabled ? true : output->SetOutputEnabled(enabled), allocator);
    return true;
}

bool SenseAndControlViewModel::HandleZeroSensor(const rapidjson::Value& params, rapidjson::Value& result,
                                                Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    if (!read.RequireId("sensorEUID", id))
        return false;
    Zelka::ISensor* sensor = nullptr;
    // The order of the two tests matters: ZeroSensor is reached only after validation has filled
    // in the pointer. A missing sensor and a failed zeroing both give the same false answer.
    Answer(result, ValidateSensor(id, &sensor) == LuaThread::NoError && sensor->ZeroSensor(), allocator);
    return true;
}

bool SenseAndControlViewModel::HandleFireLobrex(const rapidjson::Value& params, rapidjson::Value& result,
                                                Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    if (!read.RequireId("interfaceEUID", id))
        return false;
    if (Zelka::IInterface* device = DeviceTarget(id, kCartType, false, result, allocator))
        Answer(result, device->FireLobrex(), allocator);
    return true;
}

// Lights one LED. The y value is flipped into a row, so 0 becomes 4 and 4 becomes 0. The
// subtraction is done in 64 bits and then clamped, since 4 minus the lowest int would overflow an
// int. Neither x nor the row is checked against the panel's size here.
bool SenseAndControlViewModel::HandleSetPrognaLED(const rapidjson::Value& params, rapidjson::Value& result,
                                                  Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    int x = 0;
    int y = 0;
    double intensity = 0.0;
    if (!read.RequireId("interfaceEUID", id) || !read.RequireInt("x", x) || !read.RequireInt("y", y)
        || !read.RequireNumber("intensity", intensity))
        return false;
    Zelka::IInterface* device = DeviceTarget(id, kPrognaType, false, result, allocator);
    if (!device)
        return true;
    // The page counts rows from the bottom.
    const int row = int(std::clamp<qint64>(4 - qint64(y), INT32_MIN, INT32_MAX));
    Answer(result, device->SetPrognaLED(x, row, LuaBridge::BrightnessCurve(intensity)), allocator);
    return true;
}

// Sets a whole pattern in one call. The coordinate text and the clear flag are turned into a bit
// mask by LuaBridge, and only once the device has been found.
bool SenseAndControlViewModel::HandleSetPrognaLEDsFromCoordinates(const rapidjson::Value& params,
                                                                  rapidjson::Value& result, Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    QString coordinates;
    bool clear = false;
    double intensity = 0.0;
    if (!read.RequireId("interfaceEUID", id) || !read.RequireString("coordinates", coordinates)
        || !read.RequireBool("clear", clear) || !read.RequireNumber("intensity", intensity))
        return false;
    if (Zelka::IInterface* device = DeviceTarget(id, kPrognaType, false, result, allocator))
        Answer(result,
               device->SetPrognaLEDs(int(LuaBridge::PrognaPatternMask(coordinates, clear)),
                                     LuaBridge::BrightnessCurve(intensity)),
               allocator);
    return true;
}

// Takes the pattern as a ready-made mask and passes it on unchanged; only the intensity goes
// through the brightness curve.
bool SenseAndControlViewModel::HandleSetPrognaLEDsFromBitSet(const rapidjson::Value& params,
                                                             rapidjson::Value& result, Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    int bitflags = 0;
    double intensity = 0.0;
    if (!read.RequireId("interfaceEUID", id) || !read.RequireInt("bitflags", bitflags)
        || !read.RequireNumber("intensity", intensity))
        return false;
    if (Zelka::IInterface* device = DeviceTarget(id, kPrognaType, false, result, allocator))
        Answer(result, device->SetPrognaLEDs(bitflags, LuaBridge::BrightnessCurve(intensity)), allocator);
    return true;
}

bool SenseAndControlViewModel::HandleSetPrognaColorLED(const rapidjson::Value& params, rapidjson::Value& result,
                                                       Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    if (!read.RequireId("interfaceEUID", id) || !read.RequireNumber("r", r) || !read.RequireNumber("g", g)
        || !read.RequireNumber("b", b))
        return false;
    Zelka::IInterface* device = DeviceTarget(id, kPrognaType, false, result, allocator);
    if (!device)
        return true;
    // Packs the colour into one word with bit 31 set, red in the lowest byte, then green, then
    // blue. Curve results of 1, 2 and 3 give 0x80030201. The parts are made unsigned before
    // shifting so that the top bit can be set without signed overflow.
    const unsigned int word = 0x80000000u | unsigned(LuaBridge::BrightnessCurve(r))
                              | (unsigned(LuaBridge::BrightnessCurve(g)) << 8)
                              | (unsigned(LuaBridge::BrightnessCurve(b)) << 16);
    // The brightness is already inside the word, so the separate intensity argument is 0. With bit
    // 31 set, the word arrives as a negative int.
    Answer(result, device->SetPrognaLEDs(int(word), 0), allocator);
    return true;
}

bool SenseAndControlViewModel::HandleExecuteActunaScript(const rapidjson::Value& params, rapidjson::Value& result,
                                                         Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    int command = 0;
    if (!read.RequireId("interfaceEUID", id) || !read.RequireInt("command", command))
        return false;
    // Any command above zero is passed as true, zero and negative ones as false. The second
    // argument is true here, while HandleStartOrStopDeviceScript passes false, and this command
    // does not answer "HWConnectError".
    if (Zelka::IInterface* device = DeviceTarget(id, kActunaType, false, result, allocator))
        Answer(result, device->ExecuteActunaCode(command > 0, true), allocator);
    return true;
}

// Channel and value go to the device as they were read; no range is applied here.
bool SenseAndControlViewModel::HandleSetActunaServo(const rapidjson::Value& params, rapidjson::Value& result,
                                                    Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    int channel = 0;
    double value = 0.0;
    if (!read.RequireId("interfaceEUID", id) || !read.RequireInt("channel", channel)
        || !read.RequireNumber("value", value))
        return false;
    if (Zelka::IInterface* device = DeviceTarget(id, kActunaType, false, result, allocator))
        Answer(result, device->SetActunaServo(channel, value), allocator);
    return true;
}

// Both steppers are set by a single device call, so the values for both must be present even when
// one channel is off.
bool SenseAndControlViewModel::HandleSetActunaDualStepper(const rapidjson::Value& params, rapidjson::Value& result,
                                                          Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    bool on1 = false;
    bool on2 = false;
    bool wait = false;
    double speed1 = 0.0, accel1 = 0.0, distance1 = 0.0, speed2 = 0.0, accel2 = 0.0, distance2 = 0.0;
    int units = 0;
    // "wait" must be there, though a request does not wait: a running program waits through the bridge.
    if (!read.RequireId("interfaceEUID", id) || !read.RequireBool("channel1", on1) || !read.RequireBool("channel2", on2)
        || !read.RequireNumber("speed1", speed1) || !read.RequireNumber("accel1", accel1)
        || !read.RequireNumber("distance1", distance1) || !read.RequireNumber("speed2", speed2)
        || !read.RequireNumber("accel2", accel2) || !read.RequireNumber("distance2", distance2)
        || !read.RequireBool("wait", wait) || !read.RequireInt("units", units))
        return false;
    if (Zelka::IInterface* device = DeviceTarget(id, kActunaType, false, result, allocator))
        Answer(result, device->SetActunaStepper(on1, speed1, accel1, distance1, on2, speed2, accel2, distance2, units),
               allocator);
    return true;
}

// Turns a signed percentage into a pair of bytes for one port. For port 1 at -50, the share is
// -0.5, the level is 127, block[3] gets 127, block[2] stays 0 and the mask is 12.
bool SenseAndControlViewModel::HandleSetActunaDCMotor(const rapidjson::Value& params, rapidjson::Value& result,
                                                      Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    int port = 0;
    double percent = 0.0;
    if (!read.RequireId("interfaceEUID", id) || !read.RequireInt("port", port)
        || !read.RequireNumber("percent", percent))
        return false;
    Zelka::IInterface* device = DeviceTarget(id, kActunaType, false, result, allocator);
    if (!device)
        return true;
    unsigned char block[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const double share = percent / 100.0;
    // The fraction is cut off, so 50 percent gives 127 from 127.5. The saturating cast comes
    // before the cap because a huge percentage would not fit an int; 200 percent gives 510 and is
    // capped at 255.
    const int level = share == 0.0 ? 0 : std::min(SaturatingCast<int>(std::trunc(std::fabs(share) * 255.0)), 255);
    const int p = ClampedPort(port);
    // One byte for each direction.
    block[2 * p] = static_cast<unsigned char>(share >= 0.0 ? level : 0);
    // At most one byte of the pair is nonzero. A share of zero counts as forward, and a NaN share
    // fails both tests, which leaves both bytes at 0.
    block[2 * p + 1] = static_cast<unsigned char>(share < 0.0 ? level : 0);
    // Bit n of the mask goes with block[n], so 3 shifted by 2 * p covers both bytes of the port:
    // 3, 12, 48 or 192 for ports 0 to 3. Covering both means the opposite direction is sent as 0
    // along with the new level.
    Answer(result, device->SetActunaSignals(3 << (2 * p), 2000, block), allocator);
    return true;
}

// Uses only the first byte of the port's pair, either full on or off.
bool SenseAndControlViewModel::HandleSetActunaSignalOutput(const rapidjson::Value& params, rapidjson::Value& result,
                                                           Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    int port = 0;
    bool on = false;
    if (!read.RequireId("interfaceEUID", id) || !read.RequireInt("port", port) || !read.RequireBool("on", on))
        return false;
    Zelka::IInterface* device = DeviceTarget(id, kActunaType, false, result, allocator);
    if (!device)
        return true;
    unsigned char block[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const int p = ClampedPort(port);
    block[2 * p] = on ? 255 : 0;
    // One bit is set instead of the two used for a motor: port 2 gives 16, which goes with
    // block[4]. The second byte of the pair stays outside the mask.
    Answer(result, device->SetActunaSignals(1 << (2 * p), 0, block), allocator);
    return true;
}

// A light takes four signal bytes, that is two of the ports the other signal commands use. Any
// port above zero means the upper half, and zero or below means the lower half, so ClampedPort is
// not used.
bool SenseAndControlViewModel::HandleSetActunaGrowLight(const rapidjson::Value& params, rapidjson::Value& result,
                                                        Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    int port = 0;
    int red = 0;
    int blue = 0;
    if (!read.RequireId("interfaceEUID", id) || !read.RequireInt("port", port) || !read.RequireInt("R", red)
        || !read.RequireInt("B", blue))
        return false;
    Zelka::IInterface* device = DeviceTarget(id, kActunaType, false, result, allocator);
    if (!device)
        return true;
    unsigned char block[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const int first = port > 0 ? 4 : 0;
    // Red goes to the first byte of the half and blue to the third. The two bytes between and
    // after them stay 0 but are still covered by the mask, so they are sent as 0.
    block[first] = static_cast<unsigned char>(GrowLightLevel(red));
    block[first + 2] = static_cast<unsigned char>(GrowLightLevel(blue));
    Answer(result, device->SetActunaSignals(port > 0 ? 0xF0 : 0x0F, 2000, block), allocator);
    return true;
}

// Reads no parameters, so it cannot fail on a missing one; it returns true because the false in
// the result is already the full answer.
bool SenseAndControlViewModel::HandleNoDeviceCommand(const rapidjson::Value&, rapidjson::Value& result,
                                                     Allocator& allocator)
{
    Answer(result, false, allocator);
    return true;
}

// Assembles the text and uploads it with its header. The device is looked up first, so with no
// device the text is never assembled.
bool SenseAndControlViewModel::HandleUploadDeviceScript(const rapidjson::Value& params, rapidjson::Value& result,
                                                        Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    QString torvucode;
    if (!read.RequireId("interfaceEUID", id) || !read.RequireString("torvucode", torvucode))
        return false;
    Zelka::IInterface* device = DeviceTarget(id, kActunaType, true, result, allocator);
    if (!device)
        return true;
    QVector<unsigned char> image;
    // Text that does not assemble and an upload that fails give the same answer: "cmdResult" false
    // with "HWConnectError" false. That second key tells them apart from a missing device.
    if (!AssembleTorvucode(true, torvucode, image))
        Answer(result, false, allocator);
    else
        Answer(result, device->UploadActunaCode(image.constData(), image.size()), allocator);
    return true;
}

bool SenseAndControlViewModel::HandleStartOrStopDeviceScript(const rapidjson::Value& params,
                                                             rapidjson::Value& result, Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    bool start = false;
    if (!read.RequireId("interfaceEUID", id) || !read.RequireBool("start", start))
        return false;
    // The start flag goes straight through, so stopping is the same device call with false.
    if (Zelka::IInterface* device = DeviceTarget(id, kActunaType, true, result, allocator))
        Answer(result, device->ExecuteActunaCode(start, false), allocator);
    return true;
}

bool SenseAndControlViewModel::HandleClearDeviceScript(const rapidjson::Value& params, rapidjson::Value& result,
                                                       Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    if (!read.RequireId("interfaceEUID", id))
        return false;
    // Clearing is an upload of a single zero byte, without the assembler and without the ten-byte
    // header that HandleUploadDeviceScript sends.
    const unsigned char empty = 0x00;
    if (Zelka::IInterface* device = DeviceTarget(id, kActunaType, true, result, allocator))
        Answer(result, device->UploadActunaCode(&empty, 1), allocator);
    return true;
}

int SenseAndControlViewModel::GrowLightLevel(int value)
{
    if (value <= 0)
        return 255;
    if (value >= 10)
        return 0;
    return 255 - int(value * 25.5 + 0.5);
}

// Leaves out untouched and returns false when the text does not assemble.
bool SenseAndControlViewModel::AssembleTorvucode(bool withHeader, const QString& text, QVector<unsigned char>& out)
{
    TorvucodeAssembler assembler;
    if (!assembler.Assemble(text))
        return false;
    const QVector<unsigned char>& code = assembler.mCode;
    if (!withHeader) {
        // Without a header the code is appended to whatever out already holds, whereas the header
        // path below replaces its contents.
        out += code;
        return true;
    }
    // Plain sum of the code bytes; the header is not part of it.
    quint32 sum = 0;
    for (unsigned char byte : code)
        sum += byte;
    // Must come before the PutWord calls, since it gives the vector the ten bytes they write into.
    // The words at offsets 4 and 8 are not written afterwards and stay zero.
    out.fill(0, 10);
    PutWord(out, 0, kImageMark);
    // Counts the code alone, not the header: three code bytes are stored as 03 00 while the whole
    // image is 13 bytes long.
    PutWord(out, 2, static_cast<quint16>(code.size() & 0xFFFF));
    // The low 16 bits of the inverted sum. Code bytes 1, 2 and 3 add up to 6, which gives 0xFFF9,
    // stored as F9 FF.
    PutWord(out, 6, static_cast<quint16>(~sum & 0xFFFF));
    out += code;
    return true;
}

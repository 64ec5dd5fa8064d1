/*
 * Brings a Kessa on a serial line to the point where its RAM firmware answers, and sends it
 * commands through a port that the caller supplies and keeps alive. Connect drives the sequence:
 * identify at the expected speeds, and if the device is not yet in RAM, download and execute a
 * patch, identify again, then download and execute the main firmware and identify once more. Each
 * step depends on the one before, because the patch settles the line speed used for the larger
 * download. The port is the only state shared between calls, so speed changes and input purges
 * affect whatever is called next.
 */
#include "Kessa/KessaDriver.h"

#include "Files/TorvuFirmwareFile.h"
#include "Kessa/KessaProtocol.h"
#include "Resources/ZHWResourceInfo.h"
#include "Serial/ISerialPort.h"
#include "Serial/SerialReadWithin.h"
#include "Serial/USBToSerialDriver.h"
#include "System/ZSystemUtility.h"

#include <QFile>
#include <QtDebug>

using namespace KessaProtocol;

const char* const KessaDriver::kFirmwareFileName = "KessaRam.S28";
const char* const KessaDriver::kPatchFileName = "KessaPatch.bin";

namespace {
// A reply still arriving is given this long between bytes.
constexpr int kReplyGapMs = 50;
} // namespace

QString KessaDriver::GetFirmwareFilePath()
{
    return ZHWResourceInfo::Instance()->GetFirmwarePath() + QLatin1String(kFirmwareFileName);
}

QString KessaDriver::GetPatchFilePath()
{
    return ZHWResourceInfo::Instance()->GetFirmwarePath() + QLatin1String(kPatchFileName);
}

bool KessaDriver::IsUsbToSerialAdapter() const
{
    // A null port also gives false here, since dynamic_cast of a null pointer yields null.
    return dynamic_cast<USBToSerialDriver*>(mPort) != nullptr;
}

bool KessaDriver::SetSpeed(int baud)
{
    // The port is used without a null check, so callers must have tested it first, as Connect
    // does.
    return mPort->SetParams(baud, ISerialPort::NoParity, 8, 1);
}

bool KessaDriver::WriteData(int byte)
{
    if (!mPort)
        return false;
    // Only the low eight bits are sent, so 0x153 would go out as 0x53.
    const unsigned char b = static_cast<unsigned char>(byte);
    return mPort->WriteData(&b, 1);
}

bool KessaDriver::WriteData(const void* data, int length)
{
    if (!mPort)
        return false;
    return mPort->WriteData(data, length);
}

bool KessaDriver::ReadData(void* buffer, int size, int* got, int timeoutMs)
{
    if (!mPort)
        return false;
    return mPort->ReadData(buffer, size, got, timeoutMs);
}

bool KessaDriver::Execute()
{
    // True means only that the command byte was written. No reply is read, which is why Connect
    // waits and then calls Identify to learn whether the started code runs.
    return WriteData(KessaProtocol::Execute);
}

// Offered with KessaDriver's interface; only the tests ask for it.
bool KessaDriver::StartSampling()
{
    if (!mPort)
        return false;
    // Bytes left from earlier exchanges are dropped before the command goes out, so they can't be
    // taken for samples.
    mPort->PurgeInput();
    return WriteData(KessaProtocol::StartSampling);
}

// Offered with KessaDriver's interface; only the tests ask for it.
bool KessaDriver::StopSampling()
{
    return WriteData(KessaProtocol::StopSampling);
}

// Offered with KessaDriver's interface; only the tests ask for it.
bool KessaDriver::DoOneShotSample()
{
    return WriteData(OneShotSample);
}

// Offered with KessaDriver's interface; only the tests ask for it.
bool KessaDriver::SetSamplePeriods(int first, int second, int count, bool flag)
{
    // As with the other setting commands, the result reports the write alone; nothing is read back
    // from the device.
    const QByteArray command = SamplePeriodsCommand(first, second, count, flag);
    return WriteData(command.constData(), command.size());
}

// Offered with KessaDriver's interface; only the tests ask for it.
bool KessaDriver::SetInputSelect(int channel, int selection)
{
    const QByteArray command = InputSelectCommand(channel, selection);
    return WriteData(command.constData(), command.size());
}

// Offered with KessaDriver's interface; only the tests ask for it.
bool KessaDriver::SetTrigger(int channel, bool edge, int level)
{
    const QByteArray command = TriggerCommand(channel, edge, level);
    return WriteData(command.constData(), command.size());
}

// Offered with KessaDriver's interface; only the tests ask for it.
bool KessaDriver::SetRMSResolution(int resolution)
{
    const QByteArray command = RmsResolutionCommand(resolution);
    return WriteData(command.constData(), command.size());
}

// Makes up to two attempts and writes the outputs only on success, so callers must initialise
// their variables. Either pointer may be null when that answer is not wanted.
bool KessaDriver::Identify(bool* isRam, bool* isOtherVersion)
{
    if (!mPort)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Purging on each attempt keeps the late tail of a failed reply from being parsed as the
        // start of the next one.
        mPort->PurgeInput();
        if (!WriteData(KessaProtocol::Identify))
            continue;
        unsigned char reply[kIdentifyReplySize + 1] = {};
        int got = 0;
        const bool ok = SerialReadWithin(mPort, reply, kIdentifyReplySize, &got, 500, kReplyGapMs);
        // A read that fails is still parsed if at least 12 bytes came in; with 11 or fewer the
        // attempt is given up.
        if (got <= 11 && !ok)
            continue;
        const Identity identity = ParseIdentify(reply, got);
        if (!IsKessa(identity))
            continue;
        if (isOtherVersion)
            *isOtherVersion = identity.version != QLatin1String("1.1");
        if (isRam)
            *isRam = identity.kind == QLatin1String("RAM");
        return true;
    }
    return false;
}

// Sends the data as consecutive blocks, each confirmed before the next. A failure part way leaves
// the earlier blocks in the device, and a length of zero succeeds without sending anything.
bool KessaDriver::Download(int address, const void* data, int length)
{
    if (!mPort)
        return false;
    mPort->PurgeInput();
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (length > 0) {
        // The last block takes the remainder: kMaxBlockData + 1 bytes go out as one full block and
        // one block carrying a single byte.
        const int n = qMin(length, kMaxBlockData);
        const QByteArray block = DownloadBlock(address, bytes, n);
        if (!mPort->WriteData(block.constData(), block.size()))
            return false;
        unsigned char echo = 0;
        int got = 0;
        // The device confirms a block by returning its last byte. A missing or different byte ends
        // the download without a retry.
        if (!SerialReadWithin(mPort, &echo, 1, &got, 500) || got != 1
            || echo != static_cast<unsigned char>(block.back()))
            return false;
        address += n;
        bytes += n;
        length -= n;
    }
    return true;
}

bool KessaDriver::LoadPatch(bool adapter)
{
    QFile file(TorvuFirmwareFile::ResolvePath(GetPatchFilePath()));
    QByteArray patch;
    // Asking for one byte more than the expected size makes an overlong file fail the size check
    // below, instead of being silently cut to fit. A file that can't be opened leaves the array
    // empty and fails there too.
    if (file.open(QIODevice::ReadOnly))
        patch = file.read(kPatchSize + 1);
    if (patch.size() != kPatchSize) {
        qDebug("Failed to read Kessa patch code at %s", qPrintable(file.fileName()));
        return false;
    }
    // The speed is written into the copy in memory, not the file, and must match the speed Connect
    // sets after the patch has started.
    patch[kPatchSpeedByte] = static_cast<char>(adapter ? kPatchSpeed125000 : kPatchSpeed19200);
    if (!Download(kLoadAddress, patch.constData(), patch.size())) {
        qDebug("Failed to download Kessa patch code");
        return false;
    }
    if (!Execute()) {
        qDebug("Failed to execute Kessa patch code");
        return false;
    }
    return true;
}

bool KessaDriver::Connect()
{
    if (!mPort)
        return false;
    const bool adapter = IsUsbToSerialAdapter();
    qDebug("Connecting to Kessa...");
    bool isRam = false;

    if (adapter && SetSpeed(125000) && Identify(&isRam, nullptr)) {
        // The RAM firmware is already running at the adapter's speed.
        qDebug("Kessa successfully connected.");
        return true;
    }

    if (!SetSpeed(19200))
        return false;
    isRam = false;
    if (!Identify(&isRam, nullptr))
        return false;
    if (isRam) {
        qDebug("Kessa successfully connected.");
        return true;
    }

    if (!LoadPatch(adapter))
        return false;

    // The patch gets time to start before the host changes speed and queries it.
    ZSystemUtility::SleepMilliseconds(100);
    // Any Kessa identity will do at this point, as the main firmware is not loaded yet; hence the
    // null outputs.
    if (!SetSpeed(adapter ? 125000 : 19200) || !Identify(nullptr, nullptr)) {
        qDebug("Failed to detect Kessa after patch code was loaded");
        return false;
    }

    const QString path = GetFirmwareFilePath();
    TorvuFirmwareFile reader;
    // The reader needs the buffer at full window size beforehand and then cuts it to one past the
    // highest byte written: a last byte at offset 0x1FFF leaves 0x2000 bytes. Gaps between records
    // keep the zero fill.
    QByteArray image(kFirmwareWindow, '\0');
    if (!reader.ReadHexOrSRecFile(path, image, kLoadAddress, kFirmwareWindow)) {
        qDebug("Failed to read Kessa firmware at %s: err=%d", qPrintable(path), reader.mError);
        return false;
    }
    // Without this check an empty image would pass Download, which succeeds on zero bytes, and
    // Execute would then run with no new firmware loaded.
    if (image.isEmpty()) {
        qDebug("Failed: Kessa firmware contains no data");
        return false;
    }
    if (!Download(kLoadAddress, image.constData(), image.size())) {
        qDebug("Failed to download Kessa firmware");
        return false;
    }
    if (!Execute()) {
        qDebug("Failed to execute Kessa firmware");
        return false;
    }

    ZSystemUtility::SleepMilliseconds(1000);
    isRam = false;
    // An answer alone is not enough here: the identity must also report RAM, otherwise the main
    // firmware has not taken over.
    if (Identify(&isRam, nullptr) && isRam) {
        qDebug("Kessa successfully connected.");
        return true;
    }
    qDebug("Failed to detect Kessa after loading main firmware");
    return false;
}

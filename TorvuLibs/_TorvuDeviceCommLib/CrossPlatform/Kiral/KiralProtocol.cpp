/*
 * Builds the 6-byte Kiral blocks, recognises two of them, and converts between blocks, USB request
 * fields and inquiry texts. Physical values are scaled to integer codes, limited where the code
 * has a narrower range, and stored high byte first. The functions keep no state.
 */
#include "Kiral/KiralProtocol.h"

namespace KiralProtocol {

namespace {

Block Make(unsigned char b0, unsigned char b1 = 0, unsigned char b2 = 0, unsigned char b3 = 0,
           unsigned char b4 = 0, unsigned char b5 = 0)
{
    return Block{{b0, b1, b2, b3, b4, b5}};
}

// The last position is inclusive, hence the + 1: 8 to 15 is eight characters.
QString Field(const unsigned char* reply, int from, int to)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(reply + from), to - from + 1).trimmed();
}

} // namespace

Block InquiryBlock() { return Make(Inquiry, 0, 0, 0, kInquiryReplySize, 0); }
// Offered with KiralProtocol's interface; only the tests ask for it.
Block SetupBlock() { return Make(LoadSetup, 0x80, 0, 0, kSetupRecordSize, 0); }

Block OutputFrequencyBlock(double hertz)
{
    // Fractions of a millihertz are cut off. 1000 Hz gives 1000000, or 00 0F 42 40.
    const quint32 code = static_cast<quint32>(static_cast<qint64>(hertz * 1000.0));
    return Make(OutputFrequency, (code >> 24) & 0xFF, (code >> 16) & 0xFF, (code >> 8) & 0xFF, code & 0xFF, 0);
}

Block OutputACAmplitudeBlock(double volts)
{
    // 2.5 V gives 2047.5, cut to 2047 and sent as 07 FF.
    quint32 code = static_cast<quint32>(static_cast<qint32>(volts / 5.0 * 4095.0));
    if (code >= 4095u)
        code = 4095u;
    return Make(OutputACAmplitude, (code >> 8) & 0xFF, code & 0xFF);
}

Block OutputDCVoltageBlock(double volts)
{
    // The scale is inverted: 2.5 V gives -16383, sent as C0 01.
    qint32 code = static_cast<qint32>(volts * -32767.0 / 5.0);
    code = qBound(-32767, code, 32767);
    const quint16 bits = static_cast<quint16>(code);
    return Make(OutputDCLevel, (bits >> 8) & 0xFF, bits & 0xFF);
}

Block OutputWaveformBlock(unsigned char wave) { return Make(OutputWaveform, wave); }
Block OutputOffBlock() { return Make(OutputOff); }

bool IsLocalSampleRead(const unsigned char* block)
{
    return block[0] == ReadSampleData && block[1] == 0;
}

bool IsSetupBlock(const unsigned char* block)
{
    return block[0] == LoadSetup && block[1] == 0x80;
}

VendorRequest ToVendorRequest(const unsigned char* block)
{
    // Pairs are joined low byte first, so a block 0D 00 0F 42 40 gives value 0x0F00 and index
    // 0x4042.
    return {block[0], block[1] | (block[2] << 8), block[3] | (block[4] << 8)};
}

bool ParseInquiry(const unsigned char* reply, int length, QString& vendor, QString& product, QString& revision)
{
    if (!reply || length < kInquiryReplySize)
        return false;
    // Checked before the outputs are written, so a rejected reply leaves the caller's texts
    // unchanged.
    if (reply[32] != 'U' && reply[32] != 'D')
        return false;
    revision = Field(reply, 32, 35);
    product = Field(reply, 16, 31);
    vendor = Field(reply, 8, 15);
    return true;
}

} // namespace KiralProtocol

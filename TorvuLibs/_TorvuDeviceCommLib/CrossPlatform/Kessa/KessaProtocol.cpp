/*
 * Turns Kessa commands into the bytes to send and splits an identify reply into text fields. Each
 * builder starts with its opcode byte and passes wider numbers through AppendBE, so they go out
 * high byte first. No state is kept between calls: the caller sends the bytes and hands the reply
 * to ParseIdentify, whose result IsKessa judges.
 */
#include "Kessa/KessaProtocol.h"

namespace KessaProtocol {

namespace {

// Bits above size bytes are dropped: 512 in three bytes becomes 00 02 00.
void AppendBE(QByteArray& bytes, quint32 value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

QString Field(const unsigned char* reply, int count, int from, int to)
{
    // A reply that ends before the field starts gives an empty text, so short replies need no
    // special case.
    if (count <= from)
        return QString();
    const int end = qMin(count, to);
    return QString::fromLatin1(reinterpret_cast<const char*>(reply + from), end - from).trimmed();
}

} // namespace

unsigned char DownloadChecksum(int address, const unsigned char* data, int n)
{
    // One data byte 0x10 at address 512 sums to 5 + 2 + 16 = 0x17, and its complement is 0xE8.
    unsigned int sum = static_cast<unsigned int>(n + 4) + ((address >> 16) & 0xFF) + ((address >> 8) & 0xFF)
                       + (address & 0xFF);
    for (int i = 0; i < n; ++i)
        sum += data[i];
    return static_cast<unsigned char>(~sum & 0xFF);
}

QByteArray DownloadBlock(int address, const unsigned char* data, int n)
{
    QByteArray block;
    block.append(static_cast<char>(Download));
    // Counts three address bytes, the data and the checksum. It is a single byte, so n must not
    // exceed 251; kMaxBlockData gives 244.
    block.append(static_cast<char>(n + 4));
    AppendBE(block, static_cast<quint32>(address), 3);
    block.append(reinterpret_cast<const char*>(data), n);
    block.append(static_cast<char>(DownloadChecksum(address, data, n)));
    return block;
}

QByteArray SamplePeriodsCommand(int first, int second, int count, bool flag)
{
    QByteArray command(1, static_cast<char>(SamplePeriods));
    AppendBE(command, static_cast<quint32>(first), 4);
    AppendBE(command, static_cast<quint32>(second), 4);
    AppendBE(command, static_cast<quint32>(count), 2);
    command.append(static_cast<char>(flag ? 1 : 0));
    return command;
}

QByteArray InputSelectCommand(int channel, int selection)
{
    QByteArray command(1, static_cast<char>(InputSelect));
    command.append(static_cast<char>(channel));
    command.append(static_cast<char>(selection));
    return command;
}

QByteArray TriggerCommand(int channel, bool edge, int level)
{
    QByteArray command(1, static_cast<char>(Trigger));
    command.append(static_cast<char>(channel));
    command.append(static_cast<char>(edge ? 1 : 0));
    AppendBE(command, static_cast<quint32>(level), 2);
    return command;
}

QByteArray RmsResolutionCommand(int resolution)
{
    QByteArray command(1, static_cast<char>(RmsResolution));
    command.append(static_cast<char>(resolution));
    return command;
}

Identity ParseIdentify(const unsigned char* reply, int count)
{
    Identity identity;
    // A negative count becomes 0, so the scan reads nothing and the fields stay empty.
    count = qBound(0, count, kIdentifyReplySize);
    // The reply ends at the count received or its first NUL.
    int end = 0;
    while (end < count && reply[end] != 0)
        ++end;
    identity.model = Field(reply, end, 0, 8);
    identity.version = Field(reply, end, 8, 12);
    identity.kind = Field(reply, end, 12, end);
    return identity;
}

bool IsKessa(const Identity& identity)
{
    // The match is exact and case-sensitive; it relies on Field having trimmed the padding.
    return identity.model == QLatin1String("Kessai");
}

} // namespace KessaProtocol

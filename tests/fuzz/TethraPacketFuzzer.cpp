// Feeds arbitrary bytes to the adapter's packet assembler as its serial link
// delivers them and parses every complete packet as the receive loop does;
// the raw input is parsed as one packet too.
#include "Tethra/TethraProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckParsed(const QByteArray& packet)
{
    // An exact-size copy, so any read beyond the packet is caught.
    QByteArray copy(packet.constData(), packet.size());
    copy.detach();
    const TethraProtocol::Message message = TethraProtocol::Parse(copy);
    Check(message.body.size() <= copy.size());
    if (message.kind == TethraProtocol::Message::Request || message.kind == TethraProtocol::Message::Answer) {
        Check(message.command == 0x42);
        Check(copy.contains(message.body));
    } else {
        Check(message.body.isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 3 * TethraProtocol::kMaxPacket)
        return 0;
    CheckParsed(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));

    TethraProtocol::Assembler assembler;
    for (size_t i = 0; i < size; ++i) {
        switch (assembler.Feed(data[i])) {
        case TethraProtocol::Assembler::Complete: {
            const QByteArray& packet = assembler.packet();
            Check(packet.size() >= 4 && packet.size() <= TethraProtocol::kMaxPacket);
            Check(quint8(packet.at(0)) == 0x55);
            // The packet is exactly as long as its own length field says.
            const int total = quint8(packet.at(1)) != 0 ? quint8(packet.at(1)) + 3
                                                        : quint8(packet.at(2)) * 256 + quint8(packet.at(3)) + 5;
            Check(packet.size() == total);
            CheckParsed(packet);
            break;
        }
        case TethraProtocol::Assembler::Dropped:
            Check(assembler.droppedCount() > 0);
            break;
        case TethraProtocol::Assembler::Pending:
            break;
        }
    }
    return 0;
}

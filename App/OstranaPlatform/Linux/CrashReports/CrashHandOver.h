#pragma once

#include <cstdint>

// What a crashing process tells the crash-handler process. The process sends
// one Message as one datagram on the handler's socket (a SOCK_SEQPACKET pair
// made at start; the handler's end has SO_PASSCRED, so the kernel adds the
// sender's process id). When it could make one, it passes the write end of a
// fresh socket pair with the datagram (SCM_RIGHTS) and waits, at most
// kAnswerTimeoutMs, for the one byte the handler sends on it once the report
// is written; the process stays alive meanwhile, so that the handler can read
// its threads, maps and stack.
namespace CrashHandOver {

constexpr uint32_t kMagic = 0x4843524F; // "ORCH"

struct Message
{
    uint32_t magic = kMagic;
    int32_t thread = 0; // the crashing thread's id
    int32_t signal = 0;
    int32_t code = 0;   // si_code
    uint64_t address = 0;            // si_addr
    uint64_t instructionPointer = 0; // 0 where the architecture is not known
    uint64_t stackPointer = 0;
};

constexpr int kAnswerTimeoutMs = 10000;

// The handler's argument that names the socket it reads.
constexpr const char* kClientFdArgument = "--client-fd=";

} // namespace CrashHandOver

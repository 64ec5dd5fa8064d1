#include "CrashReports/CrashSignalHandler.h"

#include "CrashReports/CrashHandOver.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Plain integers only: the handler must not depend on memory the crash may
// have damaged beyond them.
std::atomic<int> sSocket{-1};
std::atomic<pid_t> sHandler{0};
// Lock-free, so safe in a signal handler; two threads crashing at once send
// one report.
std::atomic<bool> sEntered{false};
alignas(16) char sAltStack[64 * 1024];

void ReadRegisters(const void* context, CrashHandOver::Message& message)
{
    if (!context)
        return;
    const auto* user = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    message.instructionPointer = uint64_t(user->uc_mcontext.gregs[REG_RIP]);
    message.stackPointer = uint64_t(user->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    message.instructionPointer = uint64_t(user->uc_mcontext.pc);
    message.stackPointer = uint64_t(user->uc_mcontext.sp);
#else
    (void)user;
#endif
}

long long MonotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Waits until the handler answers on the socket, closes it or the time is up.
void AwaitAnswer(int answer)
{
    const long long deadline = MonotonicMs() + CrashHandOver::kAnswerTimeoutMs;
    for (;;) {
        const long long left = deadline - MonotonicMs();
        if (left <= 0)
            return;
        pollfd wait{answer, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        char byte;
        while (::read(answer, &byte, 1) < 0 && errno == EINTR) {
        }
        return;
    }
}

void HandOver(int signal, const siginfo_t* info, const void* context)
{
    const int socket = sSocket.load();
    if (socket < 0)
        return;
    // Where the system restricts reading another process's memory, the
    // handler may read this one's.
    const pid_t handler = sHandler.load();
    if (handler > 0)
        ::prctl(PR_SET_PTRACER, (unsigned long)handler, 0, 0, 0);

    CrashHandOver::Message message;
    message.thread = int32_t(::syscall(SYS_gettid));
    message.signal = signal;
    if (info) {
        message.code = info->si_code;
        message.address = uint64_t(uintptr_t(info->si_addr));
    }
    ReadRegisters(context, message);

    iovec part{&message, sizeof message};
    msghdr header;
    std::memset(&header, 0, sizeof header);
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    // A process out of descriptors still hands over; it just cannot wait.
    int answer[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, answer) == 0) {
        std::memset(control, 0, sizeof control);
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &answer[1], sizeof(int));
    }
    ssize_t sent;
    do {
        // Never blocks: a handler that reads nothing must not hold the crash.
        sent = ::sendmsg(socket, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (answer[1] >= 0)
        ::close(answer[1]);
    if (answer[0] >= 0) {
        if (sent == ssize_t(sizeof message))
            AwaitAnswer(answer[0]);
        ::close(answer[0]);
    }
}

void HandleFatalSignal(int signal, siginfo_t* info, void* context)
{
    if (!sEntered.exchange(true))
        HandOver(signal, info, context);
    // The default action ends the process once this handler returns.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

} // namespace

namespace CrashSignalHandler {

bool Install()
{
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = sAltStack;
    stack.ss_size = sizeof sAltStack;
    if (::sigaltstack(&stack, nullptr) != 0)
        return false;

    bool installed = true;
    for (int signal : kSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = &HandleFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (::sigaction(signal, &action, nullptr) != 0)
            installed = false;
    }
    return installed;
}

void SetHandler(int socket, pid_t handler)
{
    // The process first, so that a crash that sees the new socket also
    // names the process behind it.
    sHandler.store(handler);
    sSocket.store(socket);
}

void ClearHandler(int socket)
{
    int expected = socket;
    if (sSocket.compare_exchange_strong(expected, -1))
        sHandler.store(0);
}

} // namespace CrashSignalHandler

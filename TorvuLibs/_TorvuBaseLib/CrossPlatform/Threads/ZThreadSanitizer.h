#pragma once

// Hand-overs that ThreadSanitizer cannot see by itself, marked where they
// happen: Qt, built without it, passes events between threads and ends its
// threads through locks of its own. Z_TSAN_RELEASE(p) on the handing side
// before the hand-over, Z_TSAN_ACQUIRE(p) on the receiving side once it has
// arrived, with the same address p. Nothing in any other build.
#if defined(__SANITIZE_THREAD__)
#define Z_TSAN_ENABLED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define Z_TSAN_ENABLED 1
#endif
#endif

#ifdef Z_TSAN_ENABLED
#include <sanitizer/tsan_interface.h>
#define Z_TSAN_RELEASE(address) __tsan_release(const_cast<void*>(static_cast<const volatile void*>(address)))
#define Z_TSAN_ACQUIRE(address) __tsan_acquire(const_cast<void*>(static_cast<const volatile void*>(address)))
#else
#define Z_TSAN_RELEASE(address) static_cast<void>(0)
#define Z_TSAN_ACQUIRE(address) static_cast<void>(0)
#endif

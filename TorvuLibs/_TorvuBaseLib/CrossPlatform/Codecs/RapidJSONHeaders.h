#pragma once

// Every RapidJSON header the libraries use, included once from here.
// RapidJSON 1.1 adds to a null stack pointer on the first push of its parse
// stacks (undefined, though harmless in practice); clang's pointer-overflow
// check is kept off for RapidJSON's own functions so that the checked builds
// stop at our faults, not at that one. The standard headers RapidJSON pulls
// in come first, outside that region.
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <limits>
#include <new>
#include <streambuf>
#include <string>
#include <utility>

// Strings are scanned 16 bytes at a time (the page's requests carry texts of
// many megabytes). Not under AddressSanitizer or ThreadSanitizer: the aligned
// loads read past a text's terminating NUL, inside the block but outside the
// allocation, which they take for a fault.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OSTRANA_RAPIDJSON_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSTRANA_RAPIDJSON_CHECKED 1
#endif
#if defined(__SSE2__) && !defined(OSTRANA_RAPIDJSON_CHECKED) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#if defined(RAPIDJSON_SSE2)
#include <emmintrin.h>
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

// The engine's libraries, whole, as one shared library for the engine
// fuzzers; this file only gives the library a source of its own.

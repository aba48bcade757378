#pragma once
// One fuzz target: a function fed arbitrary bytes. Built with clang and ZEL_LIBFUZZER it becomes a
// libFuzzer program of its own; otherwise it is registered with the replay runner, which feeds it
// every file of fuzz/corpus/<name>/. A broken expectation (an "oracle") is reported with
// fuzzFail(), which aborts: libFuzzer keeps the input as a crash, the replay runner fails.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace zelfuzz {

using TargetFn = void (*)(const QByteArray &input);

// Registers a target under its corpus folder name (replay build only).
int registerTarget(const char *name, TargetFn fn);

// The process-wide Qt application, made on first use, with the log silenced (the link logs every
// datagram). Targets that need an event loop call this first.
void ensureApp();

[[noreturn]] void fuzzFail(const QString &what, const QByteArray &input);

} // namespace zelfuzz

#ifdef ZEL_LIBFUZZER
#define ZEL_FUZZ_TARGET(name)                                                                                        \
    static void zelFuzzTarget_##name(const QByteArray &input);                                                     \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {                            \
        zelFuzzTarget_##name(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));      \
        return 0;                                                                                                   \
    }                                                                                                               \
    static void zelFuzzTarget_##name(const QByteArray &input)
#else
#define ZEL_FUZZ_TARGET(name)                                                                                        \
    static void zelFuzzTarget_##name(const QByteArray &input);                                                     \
    [[maybe_unused]] static const int zelFuzzRegistered_##name =                                                   \
        zelfuzz::registerTarget(#name, &zelFuzzTarget_##name);                                                     \
    static void zelFuzzTarget_##name(const QByteArray &input)
#endif

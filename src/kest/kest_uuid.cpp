/*
 * Makes UUID texts, either from random bits or from a timestamp, a clock sequence and a node id.
 * The sequence and node are drawn once per process and shared by all time-based calls, together
 * with the last timestamp, which each call moves forward.
 */
#include "kest/kest_uuid.h"

#include <QRandomGenerator>
#include <QUuid>
#include <chrono>

namespace {

// 100-ns intervals between 1582-10-15 00:00 and 1970-01-01 00:00.
constexpr quint64 kGregorianOffset = 0x01B21DD213814000ULL;

struct V1State {
    quint64 lastTimestamp = 0;
    quint16 clockSeq = 0;
    quint8 node[6] = {};

    V1State() {
        auto *rng = QRandomGenerator::system();
        clockSeq = static_cast<quint16>(rng->generate() & 0x3FFF);
        const quint64 n = rng->generate64();
        for (int i = 0; i < 6; ++i)
            node[i] = static_cast<quint8>(n >> (8 * i));
        node[0] |= 0x01; // multicast bit: marks the node id as random
    }
};

V1State &state() {
    static V1State s;
    return s;
}

quint64 nowTicks() {
    using namespace std::chrono;
    const auto since = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<quint64>(since / 100) + kGregorianOffset;
}

} // namespace

namespace KestUuid {

QString v1() {
    return v1AtTicks(nowTicks());
}

QString v1AtTicks(quint64 gregorianTicks) {
    V1State &s = state();
    quint64 ts = gregorianTicks;
    // On a fresh state, readings of 100, 100 and 90 become 100, 101 and 102.
    if (ts <= s.lastTimestamp) {
        // Same tick, or the clock went back: move on past the last one handed out.
        ts = s.lastTimestamp + 1;
    }
    s.lastTimestamp = ts;
    ts &= 0x0FFFFFFFFFFFFFFFULL;

    // The lowest 32 bits come first in the text: the tick count 0x01B21DD213814000 starts as
    // 13814000-1dd2-11b2, where the leading 1 of the third group is the version.
    const auto timeLow = static_cast<uint>(ts & 0xFFFFFFFFULL);
    const auto timeMid = static_cast<ushort>((ts >> 32) & 0xFFFF);
    const auto timeHiVersion = static_cast<ushort>(((ts >> 48) & 0x0FFF) | 0x1000);
    // The top two bits are forced to 10, the variant mark, which leaves 14 bits for the sequence.
    const auto seqHi = static_cast<uchar>(((s.clockSeq >> 8) & 0x3F) | 0x80);
    const auto seqLow = static_cast<uchar>(s.clockSeq & 0xFF);
    const QUuid u(timeLow, timeMid, timeHiVersion, seqHi, seqLow, s.node[0], s.node[1], s.node[2], s.node[3],
                  s.node[4], s.node[5]);
    return u.toString(QUuid::WithoutBraces);
}

QString v4() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace KestUuid

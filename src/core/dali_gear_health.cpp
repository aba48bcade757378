/*
 * Turns the answer to a status query into a single State and maps that State to a translation key,
 * a file name or English words. query feeds fromStatus and catches KestError, so a silent gear
 * becomes a Reading like the others; readLine collects one Reading per address, in the given
 * order.
 */
#include "core/dali_gear_health.h"

#include "kest/kest.h"
#include "kest/kest_udp_dali.h"

DaliGearHealth::State DaliGearHealth::fromStatus(int statusByte) {
    if (statusByte < 0)
        return State::addressConflict;
    // The first match wins, so 0x03 is a gear failure although the lamp bit is set too. Bits
    // outside the three tested are ignored: 0x04 gives ok.
    if (statusByte & kGearFailureBit)
        return State::gearFailure;
    if (statusByte & kLampFailureBit)
        return State::lampFailure;
    if (statusByte & kResetStateBit)
        return State::resetState;
    return State::ok;
}

QCoro::Task<DaliGearHealth::Reading> DaliGearHealth::query(KestUdpDali &udp, int port, int sa) {
    Reading r;
    try {
        const int answer = co_await udp.queryStatus(port, sa);
        r.state = fromStatus(answer);
        r.statusByte = answer < 0 ? -1 : answer;
    } catch (const KestError &) {
        // statusByte keeps its initial -1, the same as for a collision; only state tells the two
        // apart.
        r.state = State::notAnswering;
    }
    co_return r;
}

QCoro::Task<QList<DaliGearHealth::Reading>> DaliGearHealth::readLine(KestUdpDali &udp, int port, QList<int> shortAddrs,
                                                                   std::function<void(int, int)> onProgress) {
    QList<Reading> out;
    const int total = int(shortAddrs.size());
    for (int sa : shortAddrs) {
        // Not inside a try, so what the callback throws leaves the coroutine and the readings so
        // far are lost.
        if (onProgress)
            onProgress(int(out.size()), total);
        out << co_await query(udp, port, sa);
    }
    if (onProgress)
        onProgress(total, total);
    co_return out;
}

const char *DaliGearHealth::key(State s) {
    switch (s) {
    case State::ok: return "Status_OK";
    case State::lampFailure: return "Lamp_failure";
    case State::gearFailure: return "Gear_failure";
    case State::resetState: return "Reset_state";
    case State::notAnswering: return "Not_answering";
    case State::addressConflict: return "Address_conflict";
    case State::unknown: break;
    }
    // Reached for unknown. With no default label, a compiler that warns on unhandled enumerators
    // can point out a State added later; id and words are built the same way.
    return "";
}

QString DaliGearHealth::id(State s) {
    switch (s) {
    case State::ok: return QStringLiteral("ok");
    case State::lampFailure: return QStringLiteral("lamp_failure");
    case State::gearFailure: return QStringLiteral("gear_failure");
    case State::resetState: return QStringLiteral("reset_state");
    case State::notAnswering: return QStringLiteral("not_answering");
    case State::addressConflict: return QStringLiteral("address_conflict");
    case State::unknown: break;
    }
    return QStringLiteral("unknown");
}

QString DaliGearHealth::words(State s) {
    switch (s) {
    case State::ok: return QStringLiteral("OK");
    case State::lampFailure: return QStringLiteral("lamp failure");
    case State::gearFailure: return QStringLiteral("gear failure");
    case State::resetState: return QStringLiteral("reset state");
    case State::notAnswering: return QStringLiteral("not answering");
    case State::addressConflict: return QStringLiteral("two gear answer");
    case State::unknown: break;
    }
    return {};
}

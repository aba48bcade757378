#pragma once
// A gear's health as QUERY STATUS reports it, in one word for a list, a report or a script.
#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>

class KestUdpDali;

class DaliGearHealth {
public:
    DaliGearHealth() = delete;

    // The worst of what the status byte says, in this order: gear failure, lamp failure, reset
    // state, OK. notAnswering: no answer; addressConflict: two gear answered at once.
    enum class State { unknown, ok, lampFailure, gearFailure, resetState, notAnswering, addressConflict };

    // Status byte bits (IEC 62386-102).
    static constexpr int kGearFailureBit = 0x01;
    static constexpr int kLampFailureBit = 0x02;
    static constexpr int kResetStateBit = 0x20;

    struct Reading {
        State state = State::unknown;
        int statusByte = -1;  // the answer; -1 when there was none or it was a collision
    };

    // The state of a status byte (-1: two gear answered at once).
    static State fromStatus(int statusByte);
    // One QUERY STATUS; never throws for a gear that does not answer (notAnswering).
    static QCoro::Task<Reading> query(KestUdpDali &udp, int port, int sa);
    // Every gear of a line, in order; onProgress(done, total) before each may throw to end the run.
    static QCoro::Task<QList<Reading>> readLine(KestUdpDali &udp, int port, QList<int> shortAddrs,
                                                std::function<void(int done, int total)> onProgress = {});

    // True for every state an installer has to look at (not OK and not unknown).
    static bool isFault(State s) { return s != State::ok && s != State::unknown; }
    // Its translation key ("Status_OK", "Lamp_failure", ...); empty for unknown.
    static const char *key(State s);
    // Its name in files and JSON: "ok", "lamp_failure", "gear_failure", "reset_state",
    // "not_answering", "address_conflict"; "unknown" when not read.
    static QString id(State s);
    // English words for a report: "OK", "lamp failure", ...; empty for unknown.
    static QString words(State s);
};

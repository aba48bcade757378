#pragma once
// One emulated DALI line: its control gear, the send-twice pairing and the device type enabled for
// the next command (both belong to the bus, since every gear sees the same frames), and the record
// of every forward frame for tests.
#include "sim/dali_gear.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace gwsim {

struct DaliBusRecord {
    enum class Pairing {
        None,      // not a send-twice command
        First,     // first frame of a send-twice pair: no effect yet
        Completed  // second frame within the window: the command took effect
    };
    static constexpr int noAnswer = -1;
    static constexpr int collision = -2;

    qint64 timeMs = 0;
    int port = 0;
    QByteArray frame;  // 1, 2 or 3 bytes as on the bus
    Pairing pairing = Pairing::None;
    bool fastStep = false;  // put on the bus by the gateway's fast search step
    int answer = noAnswer;  // the backward frame: a byte, noAnswer or collision

    bool tookEffectAsSendTwice() const { return pairing == Pairing::Completed; }
};

// What came back on the line after one forward frame.
struct DaliBackward {
    enum class Kind { None, Value, Collision };
    Kind kind = Kind::None;
    quint8 value = 0;
};

class DaliLine {
public:
    static constexpr qint64 sendTwiceWindowMs = 100;

    DaliLine(int port, DaliRandom *random);

    int port() const { return m_port; }

    // Puts one forward frame on the line at the emulator time nowMs.
    DaliBackward forward(const QByteArray &frame, qint64 nowMs, bool fastStep = false);
    // The gateway's fast search step: SEARCHADDRH/M/L and COMPARE; true when anything answered.
    bool fastSearchStep(quint32 searchAddress, qint64 nowMs);

    // Identical simultaneous answers decode as one byte instead of a collision.
    void setPassIdenticalAnswers(bool on) { m_passIdentical = on; }
    // RANDOMISE leaves every random address as it is (fixed addresses for scenarios).
    void setKeepRandomAddresses(bool on) { m_keepRandom = on; }

    int gearCount() const { return int(m_gear.size()); }
    DaliGear &gear(int index) { return m_gear[index]; }
    const DaliGear &gear(int index) const { return m_gear[index]; }
    const QList<DaliGear> &allGear() const { return m_gear; }
    int addGear(const DaliGear &gear);
    void removeGear(int index);
    void clearGear() { m_gear.clear(); }
    // Index of the (first) gear holding the short address, -1 when none.
    int indexOfShortAddress(int shortAddress) const;

    const QList<DaliBusRecord> &record() const { return m_record; }
    void clearRecord() { m_record.clear(); }
    // Oldest entries are dropped beyond this many (a long demo run must not grow without end).
    void setRecordLimit(int limit) { m_recordLimit = limit; }

    // The device type ENABLE DEVICE TYPE enabled for the next frame, -1 when none.
    int enabledDeviceType() const { return m_enabledType; }

private:
    struct Pending {
        QByteArray frame;
        qint64 timeMs;
        int enabledType;
    };

    bool isSendTwice(quint8 address, quint8 data, int enabledType) const;
    void execute(quint8 address, quint8 data, int enabledType, qint64 nowMs, QList<quint8> &answers);
    DaliBackward combine(const QList<quint8> &answers) const;
    void append(DaliBusRecord entry);

    int m_port;
    DaliRandom *m_random;
    QList<DaliGear> m_gear;
    QList<DaliBusRecord> m_record;
    std::optional<Pending> m_pending;
    int m_enabledType = -1;
    bool m_passIdentical = false;
    bool m_keepRandom = false;
    int m_recordLimit = 100000;
};

} // namespace gwsim

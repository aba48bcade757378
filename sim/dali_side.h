#pragma once
// The DALI side of one emulated gateway: its two DALI lines with their control gear, and the
// gateway's handling of every datagram that starts with 195 (DALI frames, Zel frames, the fast
// search step). The gateway side (GwSim) hands such datagrams here and sends back what this returns.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QCommandLineParser;

namespace gwsim {

class DaliLine;
class DaliGear;

class DaliSide {
public:
    // One control gear as configured at start.
    struct GearSpec {
        QList<int> deviceTypes;  // beyond the base type; {8} for colour-temperature gear
        qint64 randomAddress = -1;  // 24-bit; -1: drawn from the seed
        int shortAddress = -1;      // 0..63; -1: none
        int physicalMinimum = 1;    // also the minimum level after a reset
        int physicalCoolest = 153;  // mirek, device type 8 only
        int physicalWarmest = 370;
        // Health as the status byte and its queries report it.
        bool lampFailure = false;
        bool gearFailure = false;
        bool resetState = false;
        // Fault: ADD TO GROUP and REMOVE FROM GROUP change nothing (a gear whose memory is worn).
        bool ignoresGroupChanges = false;
    };
    // Gear of both lines and the DALI-side behaviour. Filled from the program's options or by tests;
    // fields may be added, never changed in meaning.
    struct Options {
        QList<GearSpec> gear[2];
        quint64 seed = 1;
        bool fastSearchStep = true;         // the gateway offers the fast search step
        bool passIdenticalAnswers = false;  // identical simultaneous answers decode as one byte
        bool noAnswerStatus = false;        // send the "no answer" status datagram instead of nothing
        int noAnswerStatusCode = 0;         // its status byte (anything but 16, which means a collision)
        bool keepRandomAddresses = false;   // RANDOMISE leaves random addresses as they are
    };

    // A Zel-family datagram as it arrived (195,112,36,128,0,...).
    struct ZelRecord {
        qint64 timeMs = 0;
        QByteArray datagram;
    };

    DaliSide();
    explicit DaliSide(const Options &options);
    ~DaliSide();
    DaliSide(const DaliSide &) = delete;
    DaliSide &operator=(const DaliSide &) = delete;

    // Handles one datagram whose first byte is 195; returns the datagrams the gateway sends back
    // (empty when nothing answers). nowMs is the emulator's scaled clock in milliseconds.
    QList<QByteArray> handle(const QByteArray &datagram, qint64 nowMs);

    // The program's options for the gear and the DALI faults, and reading them back.
    static void addOptions(QCommandLineParser &parser);
    static bool optionsFrom(const QCommandLineParser &parser, Options &out, QString &error);
    static Options defaultOptions();

    // Read and set-up access for tests and the program's log.
    DaliLine &line(int port);
    const DaliLine &line(int port) const;
    DaliGear &gear(int port, int index);
    const DaliGear &gear(int port, int index) const;
    int gearCount(int port) const;
    // Adds a gear at run time (random address drawn from the seed when none is given); its index.
    int addGear(int port, const GearSpec &setup);
    void removeGear(int port, int index);
    void setRandomAddress(int port, int index, quint32 randomAddress);
    void setShortAddress(int port, int index, int shortAddress);  // -1: none
    void setFastSearchStep(bool on);
    void setPassIdenticalAnswers(bool on);
    void setNoAnswerStatus(bool on, int code = 0);
    void setKeepRandomAddresses(bool on);
    const QList<ZelRecord> &zelRecord() const;
    // Empties the bus records of both lines and the Zel record.
    void clearRecords();
    // One line of text per gear (port, index, addresses, types) for the program's start-up log.
    QStringList describeGear() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace gwsim

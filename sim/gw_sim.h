#pragma once
// One emulated gateway on loopback: its UDP endpoint, identity, EEPROM, firmware store and the
// gateway commands. Datagrams starting with 195 (but the EEPROM write) belong to the DALI side.
//
// Usage in a test, on the test's own event loop:
//   gwsim::GwSim::Config cfg;           // 127.0.0.2, type 12, factory EEPROM
//   cfg.ip = "127.0.0.3";
//   gwsim::GwSim gw(cfg);
//   QString err = gw.start();           // empty on success
//   ... talk to 127.0.0.3:57277 ...
//   gw.received(); gw.sent();           // what crossed the wire
//
// Several instances may run at once, each on its own loopback address. Every program that
// creates one must run inside the private network namespace (scripts/netns.sh).
//
// Behaviour worth knowing when testing against it:
// - Every request is checked whole (guards, fixed bytes, length, end byte); anything else is
//   recorded and ignored, never answered.
// - Answers go from the address the request arrived on (broadcasts: the own address) to the
//   sender's address and port.
// - Handshakes of type 16 and 17 are both answered, unless Config::handshakeType names the one a
//   gateway answers; the other is then recorded and ignored.
// - Restart and factory initialisation leave it deaf for restartDowntimeMs; factory
//   initialisation puts factoryEeprom() back and keeps the identity.
// - An IP change naming its current address moves it at once to a new 127.x.y.z address, or
//   one of 10.214.0.1-254 (the test namespace's own range; any other value is only remembered); the old address still hears for ipMoveGraceMs, so the mask
//   and gateway frame the tool sends there right after still arrive.
// - Firmware: initialise, erase (clears the image), parts (refused with status 0 before an
//   erase), read-back (only during an update; unwritten bytes read 255), close.
#include "sim/dali_side.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator64>
#include <QString>
#include <memory>
#include <type_traits>

class QUdpSocket;
class QNetworkDatagram;

namespace gwsim {

// Faults to inject; all can change while the emulator runs (GwSim::setFaults and the setters).
struct Faults {
    double dropFraction = 0.0;        // share (0..1) of received datagrams lost before handling
    quint64 dropSeed = 1;             // seed of the loss pattern: same seed, same traffic, same losses
    int delayMs = 0;                  // every answer leaves this much later (emulator time)
    bool silent = false;              // datagrams are recorded, but neither acted on nor answered
    QString wrongSenderIp;            // not empty: answers leave from this loopback address instead
    QString reportedFirmwareVersion;  // not empty: the version request answers this text instead
    bool corruptReadBack = false;     // firmware read-back answers carry one altered data byte
    int dieAfterFirmwareParts = -1;   // >= 0: after acknowledging this many parts, answer nothing more
};

// One datagram that reached or left the emulator.
struct DatagramRecord {
    qint64 timeMs = 0;      // GwSim::elapsedMs() when it arrived or left (wall clock, unscaled)
    QString peerIp;         // sender of a received datagram, destination of a sent one
    quint16 peerPort = 0;
    QString localIp;        // address it arrived on ("255.255.255.255" for broadcasts) or left from
    QByteArray bytes;
    bool dropped = false;   // received only: lost by the drop fault
};

// How one emulated gateway starts (GwSim::Config).
struct GwSimConfig {
    QString ip = QStringLiteral("127.0.0.2");   // loopback address to listen and answer on
    quint16 port = 57277;
    bool listenBroadcast = true;                // also receive on 255.255.255.255
    QString subnetBroadcast;                    // not empty: also receive on this directed broadcast address
    int type = 12;                              // gateway type code
    int handshakeType = 0;                      // 16 or 17: answers only handshakes of that type; 0: either
    QByteArray mac;                             // 6 bytes; empty: 02-5A + the four IP bytes
    QString name = QStringLiteral("ZEL-2-DALI"); // up to 16 ASCII characters
    QString submask = QStringLiteral("255.255.255.0");
    QString gateway = QStringLiteral("127.0.0.1");
    QString firmwareVersion = QStringLiteral("2024031501"); // up to 10 ASCII characters
    QByteArray eeprom;                          // initial content; empty: factoryEeprom()
    int restartDowntimeMs = 300;                // silent after a restart or factory initialisation
    int ipMoveGraceMs = 2000;                   // the old address still hears this long after a move
    DaliSide::Options dali = DaliSide::defaultOptions();
    Faults faults;
    double timeScale = 1.0;                     // every emulator duration is multiplied by this
    bool verbose = false;                       // log every datagram (qInfo)
    int recordLimit = 100000;                   // records kept per direction; the oldest go first
};

class GwSim : public QObject {
    Q_OBJECT
public:
    static constexpr int eepromSize = 32768;        // covers every table of both DALI ports
    static constexpr int firmwareCapacity = 131072; // flash reserved for an uploaded image
    static constexpr quint16 defaultPort = 57277;
    // 10.214.0.0/24: local to the test namespace (scripts/netns.sh), not loopback by number.
    static constexpr quint32 kLocalRange = 0x0AD60000u;

    using Config = GwSimConfig;

    explicit GwSim(const Config &config = Config(), QObject *parent = nullptr);
    ~GwSim() override;

    // Binds the sockets. Returns an empty text on success, otherwise why it failed (nothing bound).
    QString start();
    // Closes every socket and forgets pending delayed answers. start() may be called again.
    void stop();
    bool isRunning() const;

    // Identity as the gateway reports it. ip() is the address it was given last (also one it
    // could not move to); boundIp() the loopback address it listens on.
    QString ip() const;
    QString boundIp() const;
    int type() const;
    QByteArray mac() const;         // 6 bytes
    QString name() const;           // stored name without zero bytes
    QByteArray nameBytes() const;   // the 16 stored bytes
    QString submask() const;
    QString gateway() const;
    void setType(int type);

    // EEPROM: eepromSize bytes, kept across requests; factory initialisation restores the defaults.
    QByteArray eeprom() const;
    QByteArray eeprom(int address, int length) const;   // out-of-range part left off
    void setEeprom(int address, const QByteArray &bytes); // out-of-range part ignored
    void setEeprom(const QByteArray &all);                // padded with 255 or cut to eepromSize
    // Defaults: empty device lists (255), DMX patch address i -> channel i + 1, Zel patch
    // address i -> zone 1, channel i + 1; every other byte 255 (erased).
    static QByteArray factoryEeprom();

    // Firmware: the version text it reports, and the image received by the last update (the
    // bytes from 0 to the end of the highest part written; gaps 255).
    QString firmwareVersion() const;
    void setFirmwareVersion(const QString &version);
    QByteArray firmwareImage() const;
    bool firmwareUpdateActive() const;   // between initialise and close
    int firmwarePartsAcknowledged() const; // upload parts acknowledged since the last initialise

    int restartCount() const;      // restarts received
    int factoryInitCount() const;  // factory initialisations received

    // Every datagram received (including dropped and ignored ones) and sent, in order (at most
    // Config::recordLimit of each, the latest).
    QList<DatagramRecord> received() const;
    QList<DatagramRecord> sent() const;
    void clearRecords();
    qint64 elapsedMs() const;   // the records' clock: wall milliseconds since construction

    Faults faults() const;
    // Replaces every fault; returns an error text when the wrong sender address cannot be bound
    // (the other faults are applied anyway). Restarts the loss pattern from its seed, and the
    // part count of dieAfterFirmwareParts (a gateway that died answers again).
    QString setFaults(const Faults &faults);
    void setDrop(double fraction, quint64 seed);    // restarts the loss pattern
    void setDelayMs(int ms);
    void setSilent(bool silent);
    QString setWrongSenderIp(const QString &ip);   // empty: answer from the own address again
    void setReportedFirmwareVersion(const QString &version);
    void setCorruptReadBack(bool corrupt);
    void setDieAfterFirmwareParts(int parts);       // -1: never; resets the part count

    // Emulator time: durations are multiplied by the scale; nowMs() runs 1/scale times as fast as
    // the wall clock and is what the DALI side sees.
    double timeScale() const;
    void setTimeScale(double scale);
    qint64 nowMs() const;

    DaliSide &dali();
    const Config &config() const;   // as constructed

Q_SIGNALS:
    void datagramReceived(const gwsim::DatagramRecord &record);
    void datagramSent(const gwsim::DatagramRecord &record);

private:
    enum class Via { Own, Old, Broadcast, Wrong };
    void onReadyRead(QUdpSocket *socket, Via via);
    void handleDatagram(const QNetworkDatagram &datagram, Via via, QUdpSocket *socket);
    QList<QByteArray> process(const QByteArray &request);
    QList<QByteArray> gatewayCommand(const QByteArray &r);
    QList<QByteArray> firmwareCommand(const QByteArray &r);
    QList<QByteArray> eepromRead(const QByteArray &r);
    QList<QByteArray> eepromWrite(const QByteArray &r);
    void moveTo(const QString &newIp);
    void restart();
    void sendAnswer(const QByteArray &answer, const QString &peerIp, quint16 peerPort, QUdpSocket *arrivedOn);
    void transmit(const QByteArray &answer, const QString &peerIp, quint16 peerPort, QPointer<QUdpSocket> from);
    QUdpSocket *bindSocket(const QString &ip, Via via, QString &error);
    void closeSocket(QUdpSocket *&socket);
    int realMs(int emulatorMs) const;
    // Only when verbose; the text is made only then, so a quiet emulator spends nothing on it.
    template <typename MakeText>
        requires std::is_invocable_r_v<QString, MakeText>
    void log(MakeText &&makeText) const {
        if (m_config.verbose)
            warn(makeText());
    }
    void warn(const QString &text) const;   // always

    Config m_config;
    bool m_running = false;
    quint64 m_runId = 0;
    QUdpSocket *m_own = nullptr;
    QUdpSocket *m_old = nullptr;
    QUdpSocket *m_broadcast = nullptr;
    QUdpSocket *m_subnetBroadcast = nullptr;
    QUdpSocket *m_wrong = nullptr;

    QString m_ip;
    QString m_boundIp;
    int m_type;
    QByteArray m_mac;
    QByteArray m_name;   // 16 bytes
    QByteArray m_submask; // 4 bytes
    QByteArray m_gateway; // 4 bytes
    QByteArray m_eeprom;
    QString m_firmwareVersion;
    QByteArray m_flash;   // firmwareCapacity bytes
    int m_flashEnd = 0;
    enum class FwMode { Off, Initialised, Erased } m_fwMode = FwMode::Off;
    int m_partsAcked = 0;
    int m_partsTowardDeath = 0;   // parts acknowledged since the die-after fault was set
    bool m_dead = false;
    int m_restarts = 0;
    int m_inits = 0;
    qint64 m_downUntil = -1;   // elapsedMs() until which a restart keeps it deaf

    Faults m_faults;
    QRandomGenerator64 m_dropRng;
    QList<DatagramRecord> m_received;
    QList<DatagramRecord> m_sent;

    QElapsedTimer m_clock;
    double m_scale = 1.0;
    qint64 m_scaledBase = 0;
    qint64 m_anchorReal = 0;

    std::unique_ptr<DaliSide> m_dali;
};

// "02-00-00-00-00-01" or "02:00:00:00:00:01" -> 6 bytes; empty on a malformed text.
QByteArray parseMac(const QString &text);
// Dotted IPv4 text -> 4 bytes; empty when it is not one.
QByteArray parseIpv4(const QString &text);
QString ipv4Text(const QByteArray &four);
QString hexText(const QByteArray &bytes);   // "C0-24-..."

} // namespace gwsim

/*
 * Emulates one gateway on UDP: it binds the sockets, records and logs traffic, injects faults and
 * keeps the device state that the command handlers read and change. A datagram goes from
 * onReadyRead through handleDatagram, which may discard it, to process; each answer then passes
 * through sendAnswer, possibly delayed, to transmit. The constructor accepts any configuration and
 * start() validates it before binding. Two clocks are in use: elapsedMs() gives real time for
 * records and downtime, nowMs() scaled time for the DALI side. The run id, raised by start() and
 * stop(), invalidates timers left over from an earlier run.
 */
#include "sim/gw_sim.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QUdpSocket>
#include <QtDebug>
#include <cmath>

namespace gwsim {

namespace {
constexpr auto kBroadcast = "255.255.255.255";

// Cuts or zero-pads to exactly size bytes, as the fixed fields on the wire need: "GW1" with size
// 16 gives three letters and thirteen zeros.
QByteArray fixedAscii(const QString &text, int size) {
    QByteArray out = text.toLatin1().left(size);
    out.append(QByteArray(size - out.size(), '\0'));
    return out;
}

bool isAscii(const QString &text) {
    for (QChar c : text)
        if (c.unicode() > 127)
            return false;
    return true;
}
} // namespace

// Returns six bytes, or an empty array on any error, so callers test the size. Groups are split at
// "-" or ":" and may have one or two hex digits; an empty group fails the conversion.
QByteArray parseMac(const QString &text) {
    const QStringList parts = text.trimmed().split(QRegularExpression(QStringLiteral("[-:]")));
    if (parts.size() != 6)
        return {};
    QByteArray out;
    for (const QString &p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok, 16);
        if (!ok || p.size() > 2 || v > 255)
            return {};
        out.append(char(v));
    }
    return out;
}

// Returns four bytes, first number first, or an empty array on error. Base 10 is given explicitly
// so that "010" means 10 and is not read as octal.
QByteArray parseIpv4(const QString &text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return {};
    QByteArray out;
    for (const QString &p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok, 10);
        if (!ok || p.isEmpty() || p.size() > 3 || v > 255)
            return {};
        out.append(char(v));
    }
    return out;
}

QString ipv4Text(const QByteArray &four) {
    QStringList parts;
    for (char c : four)
        parts << QString::number(quint8(c));
    return parts.join(QLatin1Char('.'));
}

QString hexText(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex('-').toUpper());
}

// Bad address texts do not fail here; they become zeros so that the fixed-size fields keep their
// size, and start() reports them later.
GwSim::GwSim(const Config &config, QObject *parent)
    : QObject(parent), m_config(config), m_dali(std::make_unique<DaliSide>(config.dali)) {
    m_clock.start();
    // nowMs() divides by the scale, so zero and negative values are replaced by 1.
    m_scale = config.timeScale > 0 ? config.timeScale : 1.0;
    m_ip = config.ip;
    m_type = config.type;
    m_mac = config.mac;
    if (m_mac.size() != 6) {
        const QByteArray ip = parseIpv4(config.ip);
        m_mac = QByteArray::fromHex("025A") + (ip.size() == 4 ? ip : QByteArray(4, '\0'));
    }
    m_name = fixedAscii(config.name, 16);
    m_submask = parseIpv4(config.submask);
    if (m_submask.size() != 4)
        m_submask = QByteArray(4, '\0');
    m_gateway = parseIpv4(config.gateway);
    if (m_gateway.size() != 4)
        m_gateway = QByteArray(4, '\0');
    m_eeprom = factoryEeprom();
    // A given image replaces the factory content entirely: if it is short, the rest becomes 255
    // and not the factory values.
    if (!config.eeprom.isEmpty())
        setEeprom(config.eeprom);
    m_firmwareVersion = config.firmwareVersion;
    m_flash = QByteArray(firmwareCapacity, char(0xFF));
    m_faults = config.faults;
    m_dropRng.seed(m_faults.dropSeed);
}

GwSim::~GwSim() { stop(); }

// Returns an empty text on success, also when already running, and otherwise the reason. A failed
// start closes the sockets it had bound, so it can be tried again.
QString GwSim::start() {
    if (m_running)
        return {};
    if (parseIpv4(m_config.ip).size() != 4)
        return QStringLiteral("%1 is not an IPv4 address").arg(m_config.ip);
    // Checked here because the constructor has already cut the stored name to 16 bytes without
    // saying so.
    if (m_config.name.size() > 16 || !isAscii(m_config.name))
        return QStringLiteral("the name must be at most 16 ASCII characters");
    if (m_config.firmwareVersion.size() > 10 || !isAscii(m_config.firmwareVersion))
        return QStringLiteral("the firmware version must be at most 10 ASCII characters");
    if (parseIpv4(m_config.submask).size() != 4 || parseIpv4(m_config.gateway).size() != 4)
        return QStringLiteral("the subnet mask and the default gateway must be IPv4 addresses");

    QString error;
    // After a stop, start again where it listened last (an address it moved to).
    const QString bindIp = m_boundIp.isEmpty() ? m_config.ip : m_boundIp;
    m_own = bindSocket(bindIp, Via::Own, error);
    if (!m_own)
        return error;
    m_boundIp = bindIp;
    if (m_config.listenBroadcast) {
        m_broadcast = bindSocket(QString::fromLatin1(kBroadcast), Via::Broadcast, error);
        if (!m_broadcast) {
            closeSocket(m_own);
            return error;
        }
    }
    if (!m_config.subnetBroadcast.isEmpty()) {
        m_subnetBroadcast = bindSocket(m_config.subnetBroadcast, Via::Broadcast, error);
        if (!m_subnetBroadcast) {
            closeSocket(m_own);
            // This socket may be null when broadcast listening is off; closeSocket accepts that.
            closeSocket(m_broadcast);
            return error;
        }
    }
    if (!m_faults.wrongSenderIp.isEmpty()) {
        m_wrong = bindSocket(m_faults.wrongSenderIp, Via::Wrong, error);
        if (!m_wrong) {
            closeSocket(m_own);
            closeSocket(m_broadcast);
            closeSocket(m_subnetBroadcast);
            return error;
        }
    }
    m_running = true;
    ++m_runId;
    log([&] { return QStringLiteral("listening on %1:%2").arg(m_boundIp).arg(m_config.port); });
    return {};
}

void GwSim::stop() {
    if (!m_running)
        return;
    // Cleared before the sockets close, so that onReadyRead leaves its loop if stop() was called
    // while a datagram was being handled. m_boundIp stays set for the next start().
    m_running = false;
    ++m_runId;   // pending delayed answers see a new run id and are dropped
    closeSocket(m_own);
    closeSocket(m_old);
    closeSocket(m_broadcast);
    closeSocket(m_subnetBroadcast);
    closeSocket(m_wrong);
    log([&] { return QStringLiteral("stopped"); });
}

bool GwSim::isRunning() const { return m_running; }

// Returns a bound socket owned by this object, or null with error filled in. The role is fixed at
// binding and decides both the address check and how arriving datagrams are treated.
QUdpSocket *GwSim::bindSocket(const QString &ip, Via via, QString &error) {
    auto *socket = new QUdpSocket(this);
    const QHostAddress address(ip);
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol) {
        error = QStringLiteral("%1 is not an IPv4 address").arg(ip);
        delete socket;
        return nullptr;
    }
    // A gateway lives on a loopback address of its own; 127.0.0.1 is where the tool's requests
    // come from, and a socket bound there would take the answers meant for the tool. The test
    // namespace's local range (scripts/netns.sh) stands for a gateway's LAN address.
    const quint32 v4 = address.toIPv4Address();
    const bool loopback = (v4 >> 24) == 127 && v4 != 0x7F000001u && (v4 & 0xFFFFFFu) != 0 && (v4 & 0xFFFFFFu) != 0xFFFFFFu;
    const bool localRange = (v4 & 0xFFFFFF00u) == kLocalRange && (v4 & 0xFFu) != 0 && (v4 & 0xFFu) != 0xFFu;
    if (via != Via::Broadcast && !loopback && !localRange) {
        error = QStringLiteral("%1 is not a loopback address other than 127.0.0.1").arg(ip);
        delete socket;
        return nullptr;
    }
    // Sharing lets several emulated gateways listen on the same broadcast address and port at
    // once.
    if (!socket->bind(address, m_config.port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        error = QStringLiteral("cannot bind %1:%2: %3").arg(ip).arg(m_config.port).arg(socket->errorString());
        delete socket;
        return nullptr;
    }
    connect(socket, &QUdpSocket::readyRead, this, [this, socket, via] { onReadyRead(socket, via); });
    return socket;
}

// Takes the pointer by reference to null the caller's member, and does nothing on null. Deletion
// is deferred because moveTo can close the very socket whose readyRead is being handled, when a
// request came in on the previous address.
void GwSim::closeSocket(QUdpSocket *&socket) {
    if (!socket)
        return;
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
    socket = nullptr;
}

void GwSim::onReadyRead(QUdpSocket *socket, Via via) {
    // Reads until nothing is pending, since QUdpSocket does not signal readyRead again while an
    // earlier datagram is left unread. That is why the Wrong socket is emptied too, though its
    // input is discarded.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (via == Via::Wrong)
            continue;   // this address only speaks
        handleDatagram(datagram, via, socket);
        // Handling emits signals, and a connected slot may have stopped the gateway and closed
        // this socket.
        if (!m_running)
            return;
    }
}

// Records, logs and signals the datagram before deciding whether to act on it, so dropped and
// ignored requests still show up in received().
void GwSim::handleDatagram(const QNetworkDatagram &datagram, Via via, QUdpSocket *socket) {
    DatagramRecord rec;
    rec.timeMs = elapsedMs();
    // Going through the IPv4 value gives plain dotted text even if the sender is reported as an
    // IPv4-mapped IPv6 address.
    rec.peerIp = QHostAddress(datagram.senderAddress().toIPv4Address()).toString();
    rec.peerPort = quint16(datagram.senderPort());
    rec.localIp = via == Via::Broadcast && socket != m_subnetBroadcast
                      ? QString::fromLatin1(kBroadcast)
                      : QHostAddress(socket->localAddress().toIPv4Address()).toString();
    rec.bytes = datagram.data();
    if (m_faults.dropFraction > 0)
        rec.dropped = m_dropRng.generateDouble() < m_faults.dropFraction;
    m_received.append(rec);
    if (m_received.size() > m_config.recordLimit)
        m_received.remove(0, m_received.size() - qMax(0, m_config.recordLimit));
    log([&] {
        return QStringLiteral("recv %1:%2 -> %3 len=%4%5: %6")
            .arg(rec.peerIp).arg(rec.peerPort).arg(rec.localIp).arg(rec.bytes.size())
            .arg(rec.dropped ? QStringLiteral(" (dropped)") : QString())
            .arg(hexText(rec.bytes.left(64)) + (rec.bytes.size() > 64 ? QStringLiteral("......") : QString()));
    });
    Q_EMIT datagramReceived(rec);

    if (rec.dropped || m_faults.silent || m_dead)
        return;
    // A negative m_downUntil means no restart is pending. The comparison uses real time, as
    // restart() sets it.
    if (m_downUntil >= 0 && elapsedMs() < m_downUntil)
        return;
    if (datagram.senderAddress().isNull() || rec.peerPort == 0)
        return;
    const QList<QByteArray> answers = process(rec.bytes);
    // An answer leaves from the socket the request came in on, so the client sees the address it
    // wrote to. For a broadcast, null is passed and the gateway's own socket is used.
    for (const QByteArray &answer : answers)
        sendAnswer(answer, rec.peerIp, rec.peerPort, via == Via::Broadcast ? nullptr : socket);
}

void GwSim::sendAnswer(const QByteArray &answer, const QString &peerIp, quint16 peerPort, QUdpSocket *arrivedOn) {
    if (!m_running)
        return;
    // The delay is configured in emulator time and converted to real time for the timer.
    const int delay = realMs(m_faults.delayMs);
    if (delay <= 0) {
        transmit(answer, peerIp, peerPort, arrivedOn);
        return;
    }
    const quint64 runId = m_runId;
    // Guards against the socket being deleted before the timer fires: the pointer then becomes
    // null by itself.
    QPointer<QUdpSocket> from(arrivedOn);
    const bool viaBroadcast = arrivedOn == nullptr;
    QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, runId, answer, peerIp, peerPort, from, viaBroadcast] {
        if (!m_running || runId != m_runId)
            return;
        // An answer to a unicast whose socket closed meanwhile (address moved) goes from the current one.
        transmit(answer, peerIp, peerPort, viaBroadcast || !from ? QPointer<QUdpSocket>(m_own) : from);
    });
}

void GwSim::transmit(const QByteArray &answer, const QString &peerIp, quint16 peerPort, QPointer<QUdpSocket> from) {
    // The wrong-sender socket wins over everything, then the given socket, then the gateway's own.
    QUdpSocket *socket = m_wrong ? m_wrong : (from ? from.data() : m_own);
    if (!socket)
        return;
    const qint64 written = socket->writeDatagram(answer, QHostAddress(peerIp), peerPort);
    DatagramRecord rec;
    rec.timeMs = elapsedMs();
    rec.peerIp = peerIp;
    rec.peerPort = peerPort;
    rec.localIp = QHostAddress(socket->localAddress().toIPv4Address()).toString();
    rec.bytes = answer;
    // Recorded even if the write failed; such a failure is logged below whether or not verbose is
    // on.
    m_sent.append(rec);
    if (m_sent.size() > m_config.recordLimit)
        m_sent.remove(0, m_sent.size() - qMax(0, m_config.recordLimit));
    if (m_config.verbose || written != answer.size())
        warn(QStringLiteral("send %1 -> %2:%3 len=%4%5: %6")
                .arg(rec.localIp, peerIp).arg(peerPort).arg(answer.size())
                .arg(written != answer.size() ? QStringLiteral(" (failed: %1)").arg(socket->errorString()) : QString())
                .arg(hexText(answer.left(64)) + (answer.size() > 64 ? QStringLiteral("......") : QString())));
    Q_EMIT datagramSent(rec);
}

// The new address is reported and matched from now on, even where the sockets stay put: when
// stopped, when the address is outside the two bindable ranges, when it is the one already bound,
// or when binding fails.
void GwSim::moveTo(const QString &newIp) {
    m_ip = newIp;
    const quint32 v4 = QHostAddress(newIp).toIPv4Address();
    const bool bindable = (v4 >> 24) == 127 || (v4 & 0xFFFFFF00u) == kLocalRange;
    if (!m_running || !bindable || newIp == m_boundIp) {
        log([&] { return QStringLiteral("address set to %1; still listening on %2").arg(newIp, m_boundIp); });
        return;
    }
    QString error;
    // Binds the new address before touching the current socket, so a failure leaves the gateway
    // reachable where it was.
    QUdpSocket *next = bindSocket(newIp, Via::Own, error);
    if (!next) {
        warn(QStringLiteral("address set to %1 but %2; still listening on %3").arg(newIp, error, m_boundIp));
        return;
    }
    // One previous address is kept at most; a second move within the grace time closes the older
    // one at once.
    closeSocket(m_old);
    m_old = m_own;
    m_own = next;
    log([&] { return QStringLiteral("moved from %1 to %2").arg(m_boundIp, newIp); });
    m_boundIp = newIp;
    // Frames sent to the old address right after the change (the mask and gateway follow it) still
    // arrive for a while, as on a gateway that switches over only once the request is done.
    const quint64 runId = m_runId;
    QPointer<QUdpSocket> old(m_old);
    QTimer::singleShot(realMs(m_config.ipMoveGraceMs), this, [this, runId, old] {
        // The timer acts on the socket it was started for and no other: after a second move or a
        // new run, m_old belongs to someone else.
        if (runId != m_runId || !old || old != m_old)
            return;
        closeSocket(m_old);
    });
}

// The sockets stay bound during the downtime, so requests are still received and recorded but get
// no answer.
void GwSim::restart() {
    m_fwMode = FwMode::Off;
    m_downUntil = elapsedMs() + realMs(m_config.restartDowntimeMs);
}

// Converts emulator to real milliseconds, the reverse of nowMs(): at scale 0.1, 3000 becomes 300.
// Small values can round to 0, which sendAnswer treats as no delay.
int GwSim::realMs(int emulatorMs) const {
    if (emulatorMs <= 0)
        return 0;
    return int(std::llround(double(emulatorMs) * m_scale));
}

void GwSim::warn(const QString &text) const {
    qInfo().noquote() << QStringLiteral("[gwsim %1] %2").arg(m_boundIp.isEmpty() ? m_config.ip : m_boundIp, text);
}

QString GwSim::ip() const { return m_ip; }
QString GwSim::boundIp() const { return m_boundIp; }
int GwSim::type() const { return m_type; }
QByteArray GwSim::mac() const { return m_mac; }
QString GwSim::name() const { return QString::fromLatin1(m_name).remove(QChar(0)); }
QByteArray GwSim::nameBytes() const { return m_name; }
QString GwSim::submask() const { return ipv4Text(m_submask); }
QString GwSim::gateway() const { return ipv4Text(m_gateway); }
void GwSim::setType(int type) { m_type = type; }

QByteArray GwSim::eeprom() const { return m_eeprom; }

// A range running past the end is shortened to what exists; a start outside the image gives an
// empty array.
QByteArray GwSim::eeprom(int address, int length) const {
    if (address < 0 || length <= 0 || address >= m_eeprom.size())
        return {};
    return m_eeprom.mid(address, length);
}

void GwSim::setEeprom(int address, const QByteArray &bytes) {
    for (int i = 0; i < bytes.size(); ++i) {
        // Computed in 64 bits so that a large address cannot overflow. Bytes outside the image are
        // skipped one by one: five bytes at address -2 store the last three at 0 to 2.
        const qint64 a = qint64(address) + i;
        if (a >= 0 && a < m_eeprom.size())
            m_eeprom[int(a)] = bytes[i];
    }
}

// Cuts or pads to eepromSize, so the image size is the same whatever is passed in.
void GwSim::setEeprom(const QByteArray &all) {
    m_eeprom = all.left(eepromSize);
    m_eeprom.append(QByteArray(eepromSize - m_eeprom.size(), char(0xFF)));
}

QByteArray GwSim::factoryEeprom() {
    QByteArray e(eepromSize, char(0xFF));
    // Each port has two tables of 64 two-byte entries, 128 bytes each, so port 1 starts at 7552
    // and 11648. The first table holds the channel number, low byte first: the last entry of port
    // 0 puts 64, 0 at 7550. The second holds 1 and then the entry number.
    for (int port = 0; port < 2; ++port) {
        const int dmx = 7424 + 128 * port;
        const int zel = 11520 + 128 * port;
        for (int i = 0; i < 64; ++i) {
            const int channel = i + 1;
            e[dmx + 2 * i] = char(channel & 0xFF);
            e[dmx + 2 * i + 1] = char(channel >> 8);
            e[zel + 2 * i] = char(1);
            e[zel + 2 * i + 1] = char(i + 1);
        }
        // the device list (15616 + 1000 * port, 1000 bytes) stays 255: no gear recorded
    }
    return e;
}

QString GwSim::firmwareVersion() const { return m_firmwareVersion; }
void GwSim::setFirmwareVersion(const QString &version) { m_firmwareVersion = version; }
// Ends at the highest byte uploaded since the last erase; gaps between parts read as 255.
QByteArray GwSim::firmwareImage() const { return m_flash.left(m_flashEnd); }
bool GwSim::firmwareUpdateActive() const { return m_fwMode != FwMode::Off; }
int GwSim::firmwarePartsAcknowledged() const { return m_partsAcked; }
int GwSim::restartCount() const { return m_restarts; }
int GwSim::factoryInitCount() const { return m_inits; }

QList<DatagramRecord> GwSim::received() const { return m_received; }
QList<DatagramRecord> GwSim::sent() const { return m_sent; }
void GwSim::clearRecords() {
    m_received.clear();
    m_sent.clear();
}
qint64 GwSim::elapsedMs() const { return m_clock.elapsed(); }

Faults GwSim::faults() const { return m_faults; }

// Replaces all faults, restarts the drop sequence and revives a gateway that had stopped
// answering. The wrong-sender socket is rebound only if its address changed; while stopped the
// address is just stored and start() binds it. A non-empty return concerns that socket alone: the
// other faults still apply.
QString GwSim::setFaults(const Faults &faults) {
    QString error;
    m_dropRng.seed(faults.dropSeed);
    m_dead = false;
    m_partsTowardDeath = 0;
    if (faults.wrongSenderIp != m_faults.wrongSenderIp) {
        closeSocket(m_wrong);
        if (m_running && !faults.wrongSenderIp.isEmpty())
            m_wrong = bindSocket(faults.wrongSenderIp, Via::Wrong, error);
    }
    m_faults = faults;
    if (!error.isEmpty())
        m_faults.wrongSenderIp.clear();
    return error;
}

// Restarts the random sequence but, unlike setFaults, leaves a gateway that stopped answering as
// it is.
void GwSim::setDrop(double fraction, quint64 seed) {
    Faults f = m_faults;
    f.dropFraction = fraction;
    f.dropSeed = seed;
    m_dropRng.seed(seed);
    m_faults = f;
}
void GwSim::setDelayMs(int ms) { m_faults.delayMs = ms; }
void GwSim::setSilent(bool silent) { m_faults.silent = silent; }
QString GwSim::setWrongSenderIp(const QString &ip) {
    Faults f = m_faults;
    f.wrongSenderIp = ip;
    return setFaults(f);
}
void GwSim::setReportedFirmwareVersion(const QString &version) { m_faults.reportedFirmwareVersion = version; }
void GwSim::setCorruptReadBack(bool corrupt) { m_faults.corruptReadBack = corrupt; }
// Starts counting afresh and revives the gateway; a negative number turns the fault off.
void GwSim::setDieAfterFirmwareParts(int parts) {
    m_faults.dieAfterFirmwareParts = parts;
    m_dead = false;
    m_partsTowardDeath = 0;
}

double GwSim::timeScale() const { return m_scale; }

void GwSim::setTimeScale(double scale) {
    // Read with the old scale before anything changes, so emulator time runs on without a jump.
    // After 1000 real ms at scale 0.5 it stands at 2000; switching to 1 then gives 2500 at 1500
    // real ms.
    const qint64 now = nowMs();
    m_scaledBase = now;
    m_anchorReal = m_clock.elapsed();
    m_scale = scale > 0 ? scale : 1.0;
}

// Real time since the last scale change, divided by the scale, on top of the time reached by then:
// at 0.1, 100 real ms count as 1000.
qint64 GwSim::nowMs() const {
    return m_scaledBase + qint64(double(m_clock.elapsed() - m_anchorReal) / m_scale);
}

DaliSide &GwSim::dali() { return *m_dali; }
const GwSim::Config &GwSim::config() const { return m_config; }

} // namespace gwsim

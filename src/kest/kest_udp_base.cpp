/*
 * Drives one UDP socket: every valid datagram that arrives goes to the named listeners in
 * recvEventMap, and coroutines build request-and-answer exchanges on top of that. An exchange
 * waits in one of two ways. waitForResponse adds its own listener and lets a matcher pick the
 * answer, while _keyedWait polls responseMap for an entry under its key. A keep-alive timer shares
 * lastRecvTime with the receive path and sends a handshake only after a quiet spell. init() has to
 * bind the socket before anything is sent, since sendRaw throws without one.
 */
#include "kest/kest_udp_base.h"
#include "kest/kest_udp_observer.h"
#include "kest/kest_port_lock.h"

#include "zel_build_settings.h"

#include <QHostAddress>
#include <QVariant>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <memory>

namespace {
// Limits only the hex of received datagrams in the log: one of 100 bytes is logged with
// length=100, its first 64 bytes and dots. Sent frames are logged whole.
constexpr int kLoggedBytes = 64;

// What a keyed wait asked for, in words, and the DALI port whose answer it awaited (-1: none).
std::pair<QString, int> keyedRequestOf(const QString &key) {
    // "daliRes;daliPort=2" gives {"DALI query", 2}. When the text after the prefix is not a whole
    // number the port becomes -1, which the error text treats as no port.
    static const QString daliKey = QStringLiteral("daliRes;daliPort=");
    if (key.startsWith(daliKey)) {
        bool ok = false;
        const int port = key.mid(daliKey.size()).toInt(&ok);
        return {QStringLiteral("DALI query"), ok ? port : -1};
    }
    if (key == QStringLiteral("fastSearchAddrHML"))
        return {QStringLiteral("fast search step"), -1};
    // Other keys are passed on as they are, so the error message shows the raw key.
    return {key, -1};
}

// The four codes are the same for each brand; only the names differ.
QMap<int, QString> brandTable(const char *hub, const char *octa, const char *duo, const char *duoMaster) {
    return {{48, QString::fromLatin1(hub)},
            {11, QString::fromLatin1(octa)},
            {12, QString::fromLatin1(duo)},
            {13, QString::fromLatin1(duoMaster)}};
}
} // namespace

// Port 0 counts as a real DALI port, so the test is for >= 0 and not for a non-zero value. An
// empty address shortens the text to "the gateway".
QString KestNoAnswerError::readable() const {
    const QString who = m_ip.isEmpty() ? QStringLiteral("the gateway") : QStringLiteral("the gateway at ") + m_ip;
    if (m_daliPort >= 0)
        return QStringLiteral("no answer came through DALI port %1 of %2 (request: %3)").arg(m_daliPort).arg(who, m_request);
    // Both texts go in through a single arg call, so a "%2" that happens to stand inside the
    // address is not replaced by the request.
    return QStringLiteral("%1 does not answer (request: %2)").arg(who, m_request);
}

KestUdpBase::KestUdpBase(QObject *parent) : QObject(parent) {
    gwTypeMap.insert(QStringLiteral("alvane"), brandTable("AV-HUB3", "AV-OCTA2", "AV-DUO2", "AV-DUO2_Master"));
    gwTypeMap.insert(QStringLiteral("borel"), brandTable("BR-HUB3", "BR-OCTA2", "BR-DUO2", "BR-DUO2 Master"));
    gwTypeMap.insert(QStringLiteral("cintra"), brandTable("CTXHUB", "CTXOCTA", "CTXDUO", "CTXDUO Master"));
}

// The order matters. The timer goes first, so no tick can start on an object being destroyed. The
// socket is deleted by hand because, as a child object, it would otherwise be closed only in the
// QObject destructor, after the members and with them the port lock are gone; another program
// could then take the lock while this socket still received.
KestUdpBase::~KestUdpBase() {
    if (connectTimer)
        delete connectTimer.data();
    // The port is free for another program only once the socket is closed.
    delete _udp;
    _udp = nullptr;
}

// False means only that init had already run. A refused port or a failed bind still returns true
// and leaves _udp null, so callers must look at portLockFailure and portHolder, or meet the "udp
// is not bound!" error when sending.
bool KestUdpBase::init() {
    if (isInited) {
        Kest::log(QStringLiteral("udp is inited already!"));
        return false;
    }
    isInited = true;
    // Only the gateway port is guarded by the lock; a link on another local port binds without
    // one.
    if (_localPort == kPort) {
        QString kind;
        qint64 pid = 0;
        QString failure;
        m_portLock = KestPortLock::acquire(kPort, &kind, &pid, &failure);
        // A null lock has two meanings, told apart by the failure text: filled, no folder could
        // hold the lock; empty, another process has it and portHolder says which.
        if (!m_portLock && !failure.isEmpty()) {
            portLockFailure = failure;
            Kest::log(QStringLiteral("udp port %1 refused: cannot lock it: %2").arg(kPort).arg(failure));
            return true;
        }
        if (!m_portLock) {
            portHolder = PortHolder{kind, pid};
            Kest::log(QStringLiteral("udp port %1 is in use by %2 (process %3)")
                          .arg(kPort)
                          .arg(KestPortLock::describe(kind))
                          .arg(pid));
            return true;
        }
    }
    auto *socket = new QUdpSocket(this);
    // Datagrams to a gateway never go through a proxy; without this a proxy look-up thread starts.
    socket->setProxy(QNetworkProxy::NoProxy);
    // The lock keeps other programs off the port; sharing it lets an emulated gateway in the same
    // process bind it too.
    if (!socket->bind(QHostAddress::AnyIPv4, static_cast<quint16>(_localPort),
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        Kest::log(QStringLiteral("udp bind failed: ") + socket->errorString());
        delete socket;
        // Without a socket this link has no use for the port, so it gives up its share of the
        // lock. Other links of the process that hold the same lock keep it.
        m_portLock.reset();
        return true;
    }
    // A TTL of 1 keeps multicast datagrams on the local network: the first router drops them.
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(1));
    _udp = socket;
    connect(_udp, &QUdpSocket::readyRead, this, &KestUdpBase::_onReadyRead);
    return true;
}

void KestUdpBase::_onReadyRead() {
    // One readyRead may stand for several datagrams, so the queue is emptied here. _udp is tested
    // on each pass because listeners run in between.
    while (_udp && _udp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _udp->receiveDatagram();
        if (!datagram.isValid())
            continue;
        const ByteList data = Kest::fromBytes(datagram.data());
        QString hex = data.size() <= kLoggedBytes
                          ? Kest::byteListToHexString(data)
                          : Kest::byteListToHexString(data.first(kLoggedBytes)) + QStringLiteral("......");
        Kest::log(QStringLiteral("Recv: length=%1; data=%2").arg(data.size()).arg(hex));
        // Any datagram from any sender counts as a sign of life, even one no listener wants;
        // _connectTick reads this time to decide whether a handshake is needed.
        lastRecvTime = Kest::nowMs();

        QHostAddress sender = datagram.senderAddress();
        bool mapped = false;
        const quint32 v4 = sender.toIPv4Address(&mapped);
        if (mapped)
            sender = QHostAddress(v4);
        const QString ip = sender.toString();
        KestUdpObserver::tapReceived(data, ip, datagram.senderPort());

        // A listener may add or remove listeners (its own among them): walk a snapshot of the
        // names and skip those that are gone by the time their turn comes.
        QStringList names;
        names.reserve(static_cast<qsizetype>(recvEventMap.size()));
        for (const auto &entry : recvEventMap)
            names << entry.first;
        for (const QString &name : names) {
            auto it = std::find_if(recvEventMap.begin(), recvEventMap.end(),
                                   [&](const auto &entry) { return entry.first == name; });
            if (it == recvEventMap.end())
                continue;
            // Called through a copy: a listener that removes itself or adds another would destroy
            // or move the stored function while it is running.
            const Listener listener = it->second;
            // A listener that throws must not keep the later ones from the datagram, nor let the
            // exception escape into Qt's event handling.
            try {
                listener(ip, data);
            } catch (const std::exception &e) {
                Kest::log(QStringLiteral("listener %1 failed: %2").arg(name, QString::fromUtf8(e.what())));
            } catch (...) {
                Kest::log(QStringLiteral("listener %1 failed").arg(name));
            }
        }
    }
}

// An address given by the caller wins over defaultTargetIp. It must be a numeric IPv4 address, as
// host names are not looked up. Each failure is thrown as a KestError.
void KestUdpBase::sendRaw(const ByteList &data, std::optional<QString> ip) {
    if (!ip && !defaultTargetIp)
        throw KestError(QStringLiteral("ip and defaultTargetIp are both null!"));
    const QString target = ip ? *ip : *defaultTargetIp;
    const QHostAddress address(target);
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol)
        throw KestError(target + QStringLiteral(" is an invalid ip!"));
    Kest::log(QStringLiteral("Send:") + Kest::byteListToHexString(data));
    if (!_udp)
        throw KestError(QStringLiteral("udp is not bound!"));
    // Success means that the system accepted the datagram, not that it arrived. The observer is
    // told only after this point, so it never sees a frame that failed to leave.
    if (_udp->writeDatagram(Kest::toBytes(data), address, static_cast<quint16>(_remotePort)) < 0)
        throw KestError(QStringLiteral("Send failed: ") + _udp->errorString());
    KestUdpObserver::tapSent(data, target, static_cast<quint16>(_remotePort));
}

// The pause follows each transmission, the last included, and is at least 5 ms: three
// transmissions with awaitTimeout 50 complete after about 150 ms. The arguments are taken by value
// because the coroutine may outlive the caller's variables.
QCoro::Task<> KestUdpBase::send(ByteList data, SendOptions options) {
    const int pause = std::max(5, options.awaitTimeout);
    for (int i = 0; i < options.transmitTimes; ++i) {
        sendRaw(data, options.ip);
        co_await Kest::sleep(pause);
    }
}

QCoro::Task<> KestUdpBase::sendExt(ByteList data, SendOptions options) {
    co_await send(extHeader + data, std::move(options));
}

QCoro::Task<> KestUdpBase::sendInt(ByteList data) {
    co_await send(intHeader + data);
}

// A known key gets its listener replaced in place; a new one goes to the end. Listeners are
// therefore called in the order their keys were first added, and two users of one key displace
// each other.
void KestUdpBase::addRecvEvent(const QString &key, Listener listener) {
    auto it = std::find_if(recvEventMap.begin(), recvEventMap.end(), [&](const auto &e) { return e.first == key; });
    if (it != recvEventMap.end())
        it->second = std::move(listener);
    else
        recvEventMap.emplace_back(key, std::move(listener));
}

// An unknown key is ignored, so the waits can call this on every way out.
void KestUdpBase::removeRecvEvent(const QString &key) {
    std::erase_if(recvEventMap, [&](const auto &e) { return e.first == key; });
}

bool KestUdpBase::hasRecvEvent(const QString &key) const {
    return std::any_of(recvEventMap.begin(), recvEventMap.end(), [&](const auto &e) { return e.first == key; });
}

QStringList KestUdpBase::recvEventKeys() const {
    QStringList keys;
    for (const auto &e : recvEventMap)
        keys << e.first;
    return keys;
}

bool KestUdpBase::sameAddress(const QString &a, const QString &b) {
    return QHostAddress(a).isEqual(QHostAddress(b), QHostAddress::ConvertV4MappedToIPv4);
}

// The length is tested first so that the indexes exist. It also tells an answer from our own
// handshake heard back from a broadcast: that frame has the same bytes at 0, 6 and 7 but is only 8
// bytes long.
bool KestUdpBase::isHandshakeAnswer(const ByteList &data) {
    return data.size() == 16 && data[0] == GwFrame::Gateway && data[6] == zel::build::handshakeCode &&
           data[7] == GwFrame::End;
}

QString KestUdpBase::requestName(const ByteList &frame) {
    // A frame too short for a byte yields the default instead of a read out of range.
    const int family = frame.value(0, -1);
    const int kind = frame.value(1, -1);
    if (family == GwFrame::Gateway) {
        if (kind == GwFrame::HandshakeDefault || kind == GwFrame::HandshakeOther)
            return QStringLiteral("handshake");
        if (kind == GwFrame::Information)
            return QStringLiteral("information");
        if (kind == GwFrame::FirmwareVersion)
            return QStringLiteral("firmware version");
    }
    if (family == GwFrame::EepromRead && kind == GwFrame::EepromSection)
        return QStringLiteral("EEPROM read");
    if (family == GwFrame::Bus && kind == GwFrame::EepromWrite)
        return QStringLiteral("EEPROM write");
    if (family == GwFrame::Firmware) {
        switch (kind) {
        case GwFrame::FwInit: return QStringLiteral("firmware update start");
        case GwFrame::FwErase: return QStringLiteral("firmware erase");
        case GwFrame::FwUpload: return QStringLiteral("firmware part upload");
        case GwFrame::FwReadBack: return QStringLiteral("firmware part read-back");
        case GwFrame::FwExit: return QStringLiteral("firmware update end");
        default: break;
        }
    }
    // Also reached by a known first byte with an unlisted second one; the first two bytes in hex
    // then have to identify the request.
    return QStringLiteral("frame ") + Kest::byteListToHexString(frame.mid(0, 2));
}

std::optional<QString> KestUdpBase::expectedSender(const std::optional<QString> &ip) const {
    const std::optional<QString> target = ip ? ip : defaultTargetIp;
    if (!target || *target == kBroadcastIp || QHostAddress(*target) == QHostAddress::Broadcast)
        return std::nullopt;
    return target;
}

void KestUdpBase::fireAndForget(QCoro::Task<> task, QString what) { Kest::detach(std::move(task), std::move(what)); }

// The first send is not counted as a retry, and each timeout triggers another one until budget
// falls below zero. With retryCount 1 and timeout 500 the frame leaves at about 0, 500 and 1000
// ms, and the wait fails some 50 ms after the last.
QCoro::Task<ByteList> KestUdpBase::waitForResponse(SendRequest sendRequest, Matcher matchResponse, WaitOptions wait,
                                                   std::optional<QString> fromIp) {
    int budget = wait.retryCount;
    // Each wait needs a key of its own, since addRecvEvent would replace the listener of another
    // wait still running. The index runs from 0 to 1000 and starts again.
    const QString key = QStringLiteral("recvAutoKey-%1").arg(recvAutoKeyIndex);
    if (++recvAutoKeyIndex > 1000)
        recvAutoKeyIndex = 0;

    // Shared with the listener, because _onReadyRead runs a copy of it that does not depend on
    // this coroutine's variables. If several answers match between two polls, the last one is
    // kept.
    auto result = std::make_shared<std::optional<ByteList>>();
    addRecvEvent(key, [result, matchResponse, fromIp](const QString &ip, const ByteList &data) {
        if (fromIp && !sameAddress(ip, *fromIp))
            return;
        if (auto accepted = matchResponse(ip, data))
            *result = std::move(accepted);
    });

    // The listener is already in place, so even an immediate answer is caught. The send is not
    // awaited, and polling goes on during its pause.
    fireAndForget(sendRequest(), QStringLiteral("send ") + key);
    KestStopwatch stopwatch;
    while (!result->has_value() && budget >= 0) {
        if (stopwatch.elapsedMs() > wait.timeout) {
            Kest::log(QStringLiteral("retry get key = ") + key + QStringLiteral(" - ") +
                      Kest::getDateTimeString(QStringLiteral("yyyy-MM-dd HH:mm:ss"), true));
            fireAndForget(sendRequest(), QStringLiteral("send ") + key);
            --budget;
            stopwatch.restart();
        }
        co_await Kest::sleep(50);
    }
    removeRecvEvent(key);
    if (result->has_value())
        co_return **result;
    throw KestError(QStringLiteral("Unable to read auto generated key = ") + key);
}

QCoro::Task<ByteList> KestUdpBase::request(ByteList frame, std::optional<QString> ip, Matcher matchResponse,
                                           WaitOptions wait) {
    // The lambda is no coroutine itself: send takes its own copies of frame and options, so a
    // detached send still running does not need these captures.
    const SendRequest sendRequest = [this, frame, ip] { return send(frame, SendOptions{ip, 1, 50}); };
    const std::optional<QString> from = expectedSender(ip);
    try {
        co_return co_await waitForResponse(sendRequest, std::move(matchResponse), wait, from);
    } catch (const KestError &e) {
        // The generated key in the plain error tells a user nothing, so the address and the
        // request's name are added for readable().
        throw KestNoAnswerError(e.message(), ip.value_or(defaultTargetIp.value_or(QString())), requestName(frame));
    }
}

// Here budget counts the repeats after the first send, and each send gets the full timeout: a
// budget of 2 gives three sends before the error. Unlike waitForResponse, sends are awaited, so
// their errors reach the caller.
QCoro::Task<QList<int>> KestUdpBase::_keyedWait(QString key, SendRequest sendRequest, int minDuration, int budget,
                                                int timeout, QString retryCountText) {
    const std::pair<QString, int> keyedRequest = keyedRequestOf(key);
    // An entry left by an earlier request under this key would otherwise end the wait at once with
    // an old answer. It must go before the send, or a quick new answer could be lost.
    responseMap.remove(key);
    co_await sendRequest();
    KestStopwatch stopwatch;
    while (!responseMap.contains(key)) {
        if (stopwatch.elapsedMs() > timeout) {
            if (budget > 0) {
                Kest::log(QStringLiteral("Retry get responseKey - \"") + key + QStringLiteral("\"; retryCount=") +
                          retryCountText);
                --budget;
                co_await sendRequest();
                // Restarted after the send has finished, so its pause is not charged to the
                // timeout, and minDuration counts from the latest send.
                stopwatch.restart();
            } else {
                removeRecvEvent(key);
                throw KestNoAnswerError(QStringLiteral("Cannot get responseKey - \"") + key + QStringLiteral("\""),
                                        defaultTargetIp.value_or(QString()), keyedRequest.first, keyedRequest.second);
            }
        }
        co_await Kest::sleep(10);
    }
    // With minDuration 300 and an answer after 120 ms the remaining 180 ms are waited. With
    // minDuration 0 the rest is negative and the wait is the least one, 50 ms.
    const qint64 rest = minDuration - stopwatch.elapsedMs();
    co_await Kest::sleep(rest > 50 ? static_cast<int>(rest) : 50);
    removeRecvEvent(key);
    // Read after the final pause, so an entry updated during it is returned in its newer form; one
    // removed meanwhile gives an empty list.
    co_return responseMap.value(key);
}

// A single attempt of 250 ms, with no repeat.
QCoro::Task<QList<int>> KestUdpBase::waitForResponseKey(QString key, SendRequest sendRequest) {
    co_return co_await _keyedWait(std::move(key), std::move(sendRequest), 0, 0, 250, QStringLiteral("null"));
}

QCoro::Task<QList<int>> KestUdpBase::waitForResponseKeyFromBus(QString key, SendRequest sendRequest,
                                                               BusWaitOptions wait) {
    // Only for the log: "null" says that the caller gave no count, while 2 repeats are used.
    const QString retryText = wait.retryCount ? QString::number(*wait.retryCount) : QStringLiteral("null");
    co_return co_await _keyedWait(std::move(key), std::move(sendRequest), wait.minDuration.value_or(defaultMinDuration),
                                  wait.retryCount.value_or(2), wait.timeout, retryText);
}

// Failures become false, a missing socket or a bad address included, with the cause in the log
// only. Sent to the broadcast address, it is true as soon as any one gateway answers.
QCoro::Task<bool> KestUdpBase::handshake(int handshakeType, std::optional<QString> ip, WaitOptions wait) {
    const ByteList frame{GwFrame::Gateway,
                         static_cast<quint8>(handshakeType),
                         zel::build::commandGuard[0],
                         zel::build::commandGuard[1],
                         0,
                         0,
                         zel::build::handshakeCode,
                         GwFrame::End};
    // The sender can be ignored here, as waitForResponse has already filtered by address.
    const Matcher matcher = [](const QString &, const ByteList &data) -> std::optional<ByteList> {
        return isHandshakeAnswer(data) ? std::optional<ByteList>(data) : std::nullopt;
    };
    try {
        co_await request(frame, ip, matcher, wait);
        co_return true;
    } catch (const std::exception &e) {
        Kest::log(QString::fromUtf8(e.what()));
        co_return false;
    }
}

void KestUdpBase::startConnectTimer(std::function<void()> onConnectionLost) {
    stopConnectTimer();
    Kest::log(QStringLiteral("start connectWorker"));
    // Ticks carry the number of the session they began in; one that outlives its session finds a
    // different number and drops its result.
    const quint64 session = ++_connectSession;
    connectTimer = Kest::setInterval([this, onConnectionLost, session] {
        // A tick that comes while the previous keep-alive handshake still runs would only
        // duplicate it.
        if (!_connectTickRunning)
            fireAndForget(_connectTick(onConnectionLost, session), QStringLiteral("connectWorker"));
    }, 5000);
    _connectTimerHeld = true;
}

// Traffic within the last 3 s proves the link, so no handshake is sent. The callback is taken by
// value because stopping the timer may destroy the timer's own copy while the handshake is
// awaited.
QCoro::Task<> KestUdpBase::_connectTick(std::function<void()> onConnectionLost, quint64 session) {
    if (Kest::nowMs() - lastRecvTime < 3000)
        co_return;
    _connectTickRunning = true;
    const WaitOptions patient{.retryCount = 3, .timeout = 1000};
    const bool alive = co_await handshake(GwFrame::HandshakeDefault, std::nullopt, patient);
    if (session != _connectSession) {
        // The user left that gateway meanwhile (a new session may run its own tick already).
        Kest::log(QStringLiteral("connectWorker: result of an ended session dropped"));
        // _connectTickRunning is left alone: stopConnectTimer has already cleared it, and it may
        // since have been set by the new session's tick.
        co_return;
    }
    // Cleared before the callback, which may start a new session whose flag must not be
    // overwritten afterwards.
    _connectTickRunning = false;
    if (!alive && onConnectionLost)
        onConnectionLost();
}

// The session number is raised even when no timer was ever started, which also makes a handshake
// under way report to nobody.
void KestUdpBase::stopConnectTimer() {
    ++_connectSession;
    _connectTickRunning = false;
    if (!_connectTimerHeld)
        return;
    Kest::clearTimeout(connectTimer);
    Kest::log(QStringLiteral("connectTimer is stopped"));
}

bool KestUdpBase::isConnectTimerRunning() const {
    return connectTimer && connectTimer->isActive();
}

// Names come from the "alvane" table alone: 11 gives "AV-OCTA2", and an unknown code gives null
// rather than an empty name.
std::optional<QString> KestUdpBase::getGwTypeNameByCode(int code) const {
    const auto table = gwTypeMap.value(QStringLiteral("alvane"));
    if (!table.contains(code))
        return std::nullopt;
    return table.value(code);
}

ByteList KestUdpBase::restartFrame() {
    return {GwFrame::Gateway, GwFrame::Restart, zel::build::commandGuard[0], zel::build::commandGuard[1], 0,
            GwFrame::RestartOnly, GwFrame::End};
}

// Returns without waiting for the send or for an answer, so the caller cannot tell from it whether
// the gateway restarted.
void KestUdpBase::restartGw(const QString &ip) {
    fireAndForget(send(restartFrame(), SendOptions{ip, 1, 50}), QStringLiteral("restartGw"));
}

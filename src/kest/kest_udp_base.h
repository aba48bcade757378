#pragma once
// The one UDP endpoint of the application: framing, dispatch of received datagrams to listeners,
// and the two ways of waiting for an answer (a matcher with an automatic key, or a response key
// that a listener fills).
#include "kest/gw_frame_codes.h"
#include "kest/kest.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class KestPortLock;
class QUdpSocket;
class QTimer;

// No accepted answer came to a request. what() is the link's own text ("Unable to read auto
// generated key = ...", "Cannot get responseKey - ..."); the fields say what was asked of whom.
class KestNoAnswerError : public KestError {
public:
    KestNoAnswerError(const QString &message, QString ip, QString request, int daliPort = -1)
        : KestError(message), m_ip(std::move(ip)), m_request(std::move(request)), m_daliPort(daliPort) {}
    QString ip() const { return m_ip; }            // the gateway asked
    QString request() const { return m_request; } // "handshake", "information", "EEPROM read", ...
    int daliPort() const { return m_daliPort; }    // a bus answer awaited on this port; -1: the gateway's own
    // The sentence a person reads: "the gateway at 10.0.0.5 does not answer (request: information)".
    QString readable() const;

private:
    QString m_ip;
    QString m_request;
    int m_daliPort;
};

// Where and how often `send` transmits a frame.
struct KestSendOptions {
    std::optional<QString> ip;  // none: defaultTargetIp
    int transmitTimes = 1;
    int awaitTimeout = 50;  // pause after each transmission, at least 5 ms
};

// How long a request waits for its answer: it goes again after `timeout` ms without one, at most
// `retryCount` more times.
struct KestWaitOptions {
    int retryCount = 2;
    int timeout = 250;
};

// The keyed wait for a bus answer. Unset values take the link's defaults (defaultMinDuration and 2
// retries); the retry log tells an unset count from a given one.
struct KestBusWaitOptions {
    std::optional<int> minDuration;
    std::optional<int> retryCount;
    int timeout = 250;
};

class KestUdpBase : public QObject {
    Q_OBJECT
public:
    // A receive listener gets the sender's IP text and the datagram's bytes.
    using Listener = std::function<void(const QString &ip, const ByteList &data)>;
    // A matcher returns the answer it accepts, or nothing.
    using Matcher = std::function<std::optional<ByteList>(const QString &ip, const ByteList &data)>;
    // Sends a request; may be asynchronous. Must not be a capturing coroutine lambda: return the
    // task of a member coroutine instead.
    using SendRequest = std::function<QCoro::Task<>()>;

    using SendOptions = KestSendOptions;
    using WaitOptions = KestWaitOptions;
    using BusWaitOptions = KestBusWaitOptions;

    static constexpr quint16 kPort = 57277;
    static inline const QString kBroadcastIp = QStringLiteral("255.255.255.255");

    explicit KestUdpBase(QObject *parent = nullptr);
    ~KestUdpBase() override;

    QMap<QString, QMap<int, QString>> gwTypeMap;
    std::optional<QString> defaultTargetIp;
    ByteList extHeader{GwFrame::Bus, GwFrame::BusPrefix, GwFrame::DaliFamily};
    ByteList intHeader{GwFrame::Bus, GwFrame::BusPrefix, GwFrame::OwnFamily};
    int recvAutoKeyIndex = 0;
    // Answers filed by listeners; values are lists of ints because a bus collision files -1.
    QHash<QString, QList<int>> responseMap;
    int defaultMinDuration = 100;
    bool isInited = false;
    int _localPort = kPort;
    int _remotePort = kPort;
    QUdpSocket *_udp = nullptr;
    qint64 lastRecvTime = 0;

    // Another program holding the port, when init() found one: its kind (see KestPortLock; empty
    // when it cannot be told) and process id (0 when unknown). The link then has no socket.
    struct PortHolder {
        QString kind;
        qint64 pid = 0;
    };
    std::optional<PortHolder> portHolder;
    // Why the port was refused when no folder could hold its lock (see KestPortLock::acquire);
    // the link then has no socket either.
    QString portLockFailure;

    // Takes the port (the process's lock on it first) and binds the socket. False only when done
    // already; a port another program holds leaves _udp null and fills portHolder.
    bool init();
    void sendRaw(const ByteList &data, std::optional<QString> ip = std::nullopt);
    QCoro::Task<> send(ByteList data, SendOptions options = {});
    QCoro::Task<> sendExt(ByteList data, SendOptions options = {});
    QCoro::Task<> sendInt(ByteList data);

    void addRecvEvent(const QString &key, Listener listener);
    void removeRecvEvent(const QString &key);
    bool hasRecvEvent(const QString &key) const;
    QStringList recvEventKeys() const;

    // Waits for a datagram the matcher accepts. When fromIp is given (a unicast request), only
    // datagrams from that address are offered to the matcher: a peer cannot answer for another.
    QCoro::Task<ByteList> waitForResponse(SendRequest sendRequest, Matcher matchResponse, WaitOptions wait = {},
                                          std::optional<QString> fromIp = std::nullopt);
    QCoro::Task<QList<int>> waitForResponseKey(QString key, SendRequest sendRequest);
    QCoro::Task<QList<int>> waitForResponseKeyFromBus(QString key, SendRequest sendRequest, BusWaitOptions wait = {});

    // Gateway connection and identity.
    QCoro::Task<bool> handshake(int handshakeType = GwFrame::HandshakeDefault, std::optional<QString> ip = std::nullopt,
                                WaitOptions wait = {});
    void startConnectTimer(std::function<void()> onConnectionLost);
    void stopConnectTimer();
    bool isConnectTimerRunning() const;
    std::optional<QString> getGwTypeNameByCode(int code) const;
    void restartGw(const QString &ip);
    // The restart request restartGw() sends, for a caller that awaits its sending.
    static ByteList restartFrame();

    // The address a unicast request to ip (none: defaultTargetIp) must be answered from, or none
    // for a broadcast, which any gateway may answer.
    std::optional<QString> expectedSender(const std::optional<QString> &ip) const;
    static bool sameAddress(const QString &a, const QString &b);
    // A gateway's answer to the handshake.
    static bool isHandshakeAnswer(const ByteList &data);
    // What a request frame asks, in words ("handshake", "EEPROM write", ...).
    static QString requestName(const ByteList &frame);

protected:
    // Runs a task to its end without awaiting it; a failure is logged, never lost.
    static void fireAndForget(QCoro::Task<> task, QString what);
    // One request to a gateway: the frame goes to ip (none: defaultTargetIp) once per try, and the
    // first answer the matcher accepts from that gateway (any gateway for a broadcast) is the result.
    QCoro::Task<ByteList> request(ByteList frame, std::optional<QString> ip, Matcher matchResponse,
                                  WaitOptions wait = {});

private:
    void _onReadyRead();
    QCoro::Task<QList<int>> _keyedWait(QString key, SendRequest sendRequest, int minDuration, int budget, int timeout,
                                       QString retryCountText);
    QCoro::Task<> _connectTick(std::function<void()> onConnectionLost, quint64 session);

    std::vector<std::pair<QString, Listener>> recvEventMap;
    std::shared_ptr<KestPortLock> m_portLock;
    QPointer<QTimer> connectTimer;
    bool _connectTimerHeld = false;
    bool _connectTickRunning = false;
    // Counts keep-alive sessions (each start and stop ends the one before): a handshake that ends
    // after its session is over reports nothing.
    quint64 _connectSession = 0;
};

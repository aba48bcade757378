// The UDP link against the gateway emulator over real sockets: sending, listeners, waits,
// handshake, keep-alive, gateway information and the sender checks.
#include "kest/kest_port_lock.h"
#include "kest/kest_udp_dali.h"
#include "sim/gw_sim.h"
#include "support/test_support.h"
#include "zel_build_settings.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

using testsupport::LogCapture;
using testsupport::run;

namespace {
// Sets an environment variable for a scope, putting back what was there.
class EnvSet {
public:
    // The old value is read in the initialiser list, before the body overwrites it. The name is
    // kept as a pointer, so it must outlive the object; string literals do.
    EnvSet(const char *name, const QString &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, value.toLocal8Bit());
    }
    ~EnvSet() {
        // A variable that was unset is unset again, not left as an empty string, because code
        // reading the environment can tell the two apart.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // A copy would put the old value back a second time, at a moment nobody expects, so copying is
    // ruled out.
    EnvSet(const EnvSet &) = delete;
    EnvSet &operator=(const EnvSet &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// Each emulated gateway has its own loopback address, so several can use the same port number on
// one machine and still be told apart by sender.
const QString kGw1 = QStringLiteral("127.0.0.2");
const QString kGw2 = QStringLiteral("127.0.0.3");

// Builds the eight bytes a handshake request is expected to have on the wire: 192, the type, the
// two guard bytes, two zeros, the handshake code and 5. Type 16 gives a second byte of 0x10. Some
// tests also send this frame themselves to provoke a 16-byte answer.
QByteArray handshakeFrame(int type) {
    return QByteArray::fromRawData(nullptr, 0) +
           Kest::toBytes({192, static_cast<quint8>(type), zel::build::commandGuard[0], zel::build::commandGuard[1], 0, 0,
                          zel::build::handshakeCode, 5});
}

// Received datagrams the emulator recorded that start with the given bytes.
QList<gwsim::DatagramRecord> receivedStartingWith(const gwsim::GwSim &gw, const QByteArray &prefix) {
    // Records are copied out in the order the emulator stored them, so indexes into the result
    // follow arrival order.
    QList<gwsim::DatagramRecord> out;
    for (const auto &r : gw.received())
        if (r.bytes.startsWith(prefix))
            out << r;
    return out;
}

// A bare UDP peer for answers the emulator would never give (wrong lengths, junk).
class RawPeer {
public:
    // Binds the port the link itself uses, on another loopback address; sharing the address lets
    // the binds coexist. With broadcast set, a second socket listens on the broadcast address,
    // since a socket bound to one unicast address does not get broadcasts on Linux. Without it
    // that socket stays unbound and its handler never fires.
    explicit RawPeer(const QString &ip, bool broadcast = false) {
        m_socket.bind(QHostAddress(ip), KestUdpBase::kPort, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
        if (broadcast)
            m_broadcast.bind(QHostAddress::Broadcast, KestUdpBase::kPort,
                             QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
        // The loop empties the socket because readyRead is not signalled again for datagrams left
        // waiting. Requests are counted before the answer is looked up, so a peer with no answer
        // set still counts. Replies always leave through m_socket, so a broadcast request is also
        // answered from the peer's own address.
        auto answerFrom = [this](QUdpSocket *s) {
            while (s->hasPendingDatagrams()) {
                const QNetworkDatagram d = s->receiveDatagram();
                ++requests;
                if (answer)
                    for (const QByteArray &a : answer(d.data()))
                        m_socket.writeDatagram(a, d.senderAddress(), d.senderPort());
            }
        };
        // The lambda is captured by value because answerFrom is a local that is gone once the
        // constructor returns, while the connections live on.
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [=, this] { answerFrom(&m_socket); });
        QObject::connect(&m_broadcast, &QUdpSocket::readyRead, &m_broadcast, [=, this] { answerFrom(&m_broadcast); });
    }
    // Sends without having been asked, from the peer's address to the link at 127.0.0.1. Tests use
    // it for junk and for background traffic.
    void sendToTool(const QByteArray &bytes) {
        m_socket.writeDatagram(bytes, QHostAddress(QStringLiteral("127.0.0.1")), KestUdpBase::kPort);
    }
    // Maps one request to the datagrams to send back. An empty list means staying silent for that
    // request; several entries go out in order.
    std::function<QList<QByteArray>(const QByteArray &)> answer;
    int requests = 0;

private:
    QUdpSocket m_socket;
    QUdpSocket m_broadcast;
};

// An information answer holding just the head bytes 192 and 36 and the type at index 3, with zeros
// elsewhere. The length must be at least 4 for these writes; 40 is the full size, and a test
// passes 39 to get an answer that is one byte short.
QByteArray infoAnswer(int type, int length = 40) {
    QByteArray a(length, '\0');
    a[0] = char(192);
    a[1] = char(36);
    a[3] = char(type);
    return a;
}
} // namespace

// QtTest calls init() and cleanup() around each test function and each data row, so every case
// starts with a fresh, bound link and no gateway. Tests that need a gateway start one themselves;
// tests about the port lock first drop the link, as it holds the lock.
class TestLink : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<KestUdpDali> udp;
    std::unique_ptr<gwsim::GwSim> gw;

    // Tests that pass no address still talk to kGw1, so they rely on that being the emulator's
    // default address. A second call replaces the earlier gateway.
    void startGateway(gwsim::GwSim::Config config = {}) {
        gw = std::make_unique<gwsim::GwSim>(config);
        const QString error = gw->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

private Q_SLOTS:
    // A true result from init() does not prove that the port was obtained: it is also true when
    // the lock is refused, with _udp left null. Hence the separate check of _udp here and in the
    // lock tests.
    void init() {
        Kest::setTimeScale(1.0);
        udp = std::make_unique<KestUdpDali>();
        QVERIFY(udp->init());
        QVERIFY(udp->_udp);
    }
    // Runs after a failed test too, so a changed time scale cannot leak into the next one. The
    // link goes before the gateway it may still be talking to.
    void cleanup() {
        udp.reset();
        gw.reset();
        Kest::setTimeScale(1.0);
    }

    void initTwice() {
        LogCapture log;
        QVERIFY(!udp->init());
        QCOMPARE(log.linesStartingWith(QStringLiteral("udp is inited already!")).size(), 1);
    }

    // The links of one process share the port's lock: both bind, the lock and its note stay
    // until the last one is gone. The note names this process and its kind.
    void linksOfOneProcessShareThePort() {
        // The link made by init() took the lock before this kind was set. The note is therefore
        // checked further down on the third link, which takes the lock afresh after it was
        // released.
        KestPortLock::setProgramKind(KestPortLock::kCli);
        const QString lock = KestPortLock::lockPath(KestUdpBase::kPort);
        QVERIFY(QFile::exists(lock));
        {
            KestUdpDali second;
            QVERIFY(second.init());
            QVERIFY(second._udp);
            QVERIFY(!second.portHolder);
            // Drops the link that took the lock first while the second still lives; the lock must
            // depend on the last user, not on the first.
            udp.reset();
            QVERIFY(QFile::exists(lock));
        }
        QVERIFY(!QFile::exists(lock));
        QVERIFY(!QFile::exists(lock + QStringLiteral(".kind")));
        KestUdpDali third;
        QVERIFY(third.init());
        QVERIFY(third._udp);
        QFile note(lock + QStringLiteral(".kind"));
        QVERIFY(note.open(QIODevice::ReadOnly));
        QCOMPARE(note.readAll(), QByteArray::number(QCoreApplication::applicationPid()) + "\ncli\n");
        // The kind belongs to the whole process, so it is cleared for the tests that follow.
        KestPortLock::setProgramKind({});
        QCOMPARE(KestPortLock::describe(KestPortLock::kCli), QStringLiteral("the CLI"));
        QCOMPARE(KestPortLock::describe(QString()), QStringLiteral("another program"));
    }

    // A lock file and note left by a program that ended without removing them (it crashed, the
    // machine lost power) keep nobody off the port: the next program takes it and writes its own.
    void leftLockFileDoesNotKeepThePort() {
        // The link from init() must let go first, or the lock file on disk would be a live one
        // rather than the planted leftover.
        udp.reset();
        const QString lock = KestPortLock::lockPath(KestUdpBase::kPort);
        QVERIFY(!QFile::exists(lock));
        // The first line of the lock file is the owner's process id. 999999999 lies above the
        // highest id Linux hands out (4194304), so no running process can match it.
        QVERIFY(testsupport::writeFile(lock, "999999999\nzel2dali\nsomehost\n"));
        QVERIFY(testsupport::writeFile(lock + QStringLiteral(".kind"), "999999999\ntool\n"));
        KestUdpDali next;
        QVERIFY(next.init());
        QVERIFY(next._udp);
        QVERIFY(!next.portHolder);
        // Reading our own id in the first line shows that the stale file was taken over, not
        // merely ignored.
        QCOMPARE(testsupport::readFile(lock).split('\n').value(0), QByteArray::number(QCoreApplication::applicationPid()));
    }

    // A link put at the lock's path, or at its note's side file, is never written through: what it
    // points to stays byte for byte as it was, and the program still gets the port (the lock in
    // the private folder when the lock's own name is taken).
    void linksAtTheLockAreNotFollowed_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("lock") << QString();
        QTest::newRow("note's side file") << QStringLiteral(".kind.new");
    }
    void linksAtTheLockAreNotFollowed() {
        QFETCH(QString, suffix);
        udp.reset();
        const QString lock = KestPortLock::lockPath(KestUdpBase::kPort);
        QTemporaryDir dir;
        // Moves the private folder into the temporary directory, so the fallback lock does not
        // touch the user's real cache. Being declared after dir, it is undone before the directory
        // is deleted.
        EnvSet cache("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")));
        const QString target = dir.filePath(QStringLiteral("precious"));
        const QByteArray kept = "not the lock's\n";
        QVERIFY(testsupport::writeFile(target, kept));
        QVERIFY(QFile::link(target, lock + suffix));
        // Where the lock should end up depends on what is blocked. With the link at the lock's own
        // path the private lock is used; with the link at the note's side file the normal path is
        // still free and is kept.
        const QString held = suffix.isEmpty() ? KestPortLock::privateLockPath(KestUdpBase::kPort) : lock;
        {
            KestUdpDali next;
            QVERIFY(next.init());
            QVERIFY(next._udp);
            QVERIFY(!next.portHolder);
            QCOMPARE(testsupport::readFile(target), kept);
            QCOMPARE(testsupport::readFile(held).split('\n').value(0), QByteArray::number(QCoreApplication::applicationPid()));
            QCOMPARE(testsupport::readFile(held + QStringLiteral(".kind")).split('\n').value(0),
                     QByteArray::number(QCoreApplication::applicationPid()));
        }
        // Checked after the link has gone: releasing the lock must remove the lock itself, yet
        // neither alter the target nor swap it for a link.
        QVERIFY(!QFile::exists(held));
        QCOMPARE(testsupport::readFile(target), kept);
        QVERIFY(!QFileInfo(target).isSymLink());
        // The planted link lies outside the temporary directory, so it has to be removed by hand.
        // QFile::remove deletes the link and not its target.
        QFile::remove(lock + suffix);
    }

    // A runtime folder that cannot hold the lock sends it to the user's private folder, made
    // owner-only; the port is still this program's alone.
    void runtimeFolderThatCannotHoldTheLock_data() {
        QTest::addColumn<bool>("runtimeIsAFile");
        QTest::newRow("folder at the lock's path") << false;
        QTest::newRow("runtime folder is a file") << true;
    }
    void runtimeFolderThatCannotHoldTheLock() {
        QFETCH(bool, runtimeIsAFile);
        udp.reset();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("file"));
        QVERIFY(testsupport::writeFile(file, "x"));
        // In the file row both the runtime and the temporary folder point at a plain file, so
        // neither can hold a lock. In the other row the runtime folder is real and only the lock's
        // own path is blocked.
        EnvSet runtime("XDG_RUNTIME_DIR", runtimeIsAFile ? file : dir.filePath(QStringLiteral("run")));
        EnvSet temp("TMPDIR", runtimeIsAFile ? file : QDir::tempPath());
        EnvSet cache("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")));
        if (!runtimeIsAFile) {
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("run"))));
            // A runtime directory is expected to be accessible to its owner alone, so the folder
            // is given exactly those rights and the blocked path stays the one thing wrong with
            // it.
            QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                                 QFileDevice::ExeOwner));
            // A directory with the lock's name makes it impossible to create a file there. This
            // must come after the environment is set, because lockPath() then points into the
            // temporary folder.
            QVERIFY(QDir().mkpath(KestPortLock::lockPath(KestUdpBase::kPort)));
        }
        const QString held = KestPortLock::privateLockPath(KestUdpBase::kPort);
        {
            KestUdpDali next;
            QVERIFY(next.init());
            QVERIFY(next._udp);
            QVERIFY(next.portLockFailure.isEmpty());
            QCOMPARE(testsupport::readFile(held).split('\n').value(0), QByteArray::number(QCoreApplication::applicationPid()));
            // Masks out the owner's bits, so the comparison fails if group or others have even one
            // right on the private folder.
            const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                                    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
            QCOMPARE(QFileInfo(KestPortLock::privateFolder()).permissions() & others, QFileDevice::Permissions());
        }
        QVERIFY(!QFile::exists(held));
    }

    // No folder for the lock at all: the port is refused, and the link says why, rather than
    // going on without the lock.
    void noFolderForTheLockRefusesThePort() {
        udp.reset();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("file"));
        QVERIFY(testsupport::writeFile(file, "x"));
        EnvSet runtime("XDG_RUNTIME_DIR", file);
        EnvSet temp("TMPDIR", file);
        // The cache path runs through a plain file, so the private folder cannot be created. With
        // the two settings above, each of the places tried is unusable.
        EnvSet cache("XDG_CACHE_HOME", file + QStringLiteral("/cache"));
        KestUdpDali next;
        // init() still succeeds here; the refusal shows in the null _udp. An empty portHolder
        // together with a filled portLockFailure separates "no lock could be made" from "another
        // program has the port".
        QVERIFY(next.init());
        QVERIFY(!next._udp);
        QVERIFY(!next.portHolder);
        // The message names the first path tried with the system's reason, then goes on to the
        // private folder, so a user can see both places that failed.
        QVERIFY2(next.portLockFailure.startsWith(file + QStringLiteral("/zel2dali-udp-57277.lock: Not a directory; ")),
                 qPrintable(next.portLockFailure));
        QVERIFY2(next.portLockFailure.contains(KestPortLock::privateFolder()), qPrintable(next.portLockFailure));
        QCOMPARE(testsupport::readFile(file), QByteArray("x"));
    }

    // Both failures are thrown directly by sendRaw, not returned as a result: no address given
    // with no default set, and text that is not an IP address.
    void sendRawFailures() {
        try {
            udp->sendRaw({1, 2});
            QFAIL("no address");
        } catch (const KestError &e) {
            QCOMPARE(e.message(), QStringLiteral("ip and defaultTargetIp are both null!"));
        }
        QVERIFY_THROWS_EXCEPTION(KestError, udp->sendRaw({1}, QStringLiteral("not-an-ip")));
    }

    void sendRepeatsAndPauses() {
        startGateway();
        udp->defaultTargetIp = kGw1;
        QElapsedTimer clock;
        clock.start();
        // The options are target, number of transmissions and pause in milliseconds. With no
        // target given, defaultTargetIp is used.
        QVERIFY(run(udp->send({9, 9, 1}, {std::nullopt, 3, 0})).ok());
        // awaitTimeout 0 still pauses 5 ms after each datagram.
        QVERIFY(clock.elapsed() >= 14);
        // A count of zero sends nothing, even with a pause set; the last check of this test
        // confirms that no such frame arrived.
        QVERIFY(run(udp->send({9, 9, 2}, {std::nullopt, 0, 50})).ok());
        QVERIFY(run(udp->sendExt({134, 0, 255, 0}, {.transmitTimes = 2, .awaitTimeout = 5})).ok());
        QVERIFY(run(udp->sendInt({128, 0, 1})).ok());
        // Three raw frames, none from the zero count, two from sendExt and one from sendInt make
        // six. Indexes 0 to 2 are therefore the raw frames, 3 and 4 the sendExt ones and 5 the
        // sendInt one.
        QTRY_COMPARE(gw->received().size(), 6);
        const auto got = gw->received();
        QCOMPARE(got[0].bytes, QByteArray("\x09\x09\x01", 3));
        QCOMPARE(got[2].bytes, QByteArray("\x09\x09\x01", 3));
        // sendExt puts 195, 112, 0 in front of its payload and sendInt puts 195, 112, 36, which is
        // how the two are told apart on the wire.
        QCOMPARE(Kest::fromBytes(got[3].bytes), (ByteList{195, 112, 0, 134, 0, 255, 0}));
        QCOMPARE(Kest::fromBytes(got[5].bytes), (ByteList{195, 112, 36, 128, 0, 1}));
        QVERIFY(receivedStartingWith(*gw, QByteArray("\x09\x09\x02", 3)).isEmpty());
    }

    void handshake_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("16") << 16;
        QTest::newRow("17") << 17;
    }
    void handshake() {
        QFETCH(int, type);
        startGateway();
        const auto ok = run(udp->handshake(type, kGw1));
        QVERIFY(ok.ok());
        // ok() says the task finished without an error; the value says whether the gateway
        // answered. A silent gateway gives ok() with false, so both must be checked.
        QVERIFY(*ok.value);
        const auto frames = receivedStartingWith(*gw, QByteArray(1, char(192)));
        // A single frame shows that the answer to the first try was accepted and no retry went
        // out.
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].bytes, handshakeFrame(type));
        // The handshake's wait left no listener; the DALI answer listener stays for the link's life.
        QCOMPARE(udp->recvEventKeys(), QStringList{KestUdpDali::daliResEventKey});
    }

    void handshakeSilentGateway() {
        gwsim::GwSim::Config config;
        config.faults.silent = true;
        startGateway(config);
        udp->defaultTargetIp = kGw1;
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        const auto ok = run(udp->handshake());
        const qint64 took = clock.elapsed();
        QVERIFY(ok.ok());
        QVERIFY(!*ok.value);
        // One first try plus three retries. Sent at least 250 ms apart, the fourth leaves no
        // earlier than 750 ms after the first, which is the lower bound checked next.
        QCOMPARE(gw->received().size(), 4);
        QVERIFY2(took >= 750 && took <= 1300, qPrintable(QString::number(took)));
        QCOMPARE(log.linesStartingWith(QStringLiteral("Unable to read auto generated key = recvAutoKey-0")).size(), 1);
        QCOMPARE(log.linesStartingWith(QStringLiteral("retry get key = recvAutoKey-0 - ")).size(), 3);
        // Giving up must also remove the temporary listener, or every failed handshake would leave
        // one behind.
        QVERIFY(!udp->hasRecvEvent(QStringLiteral("recvAutoKey-0")));
        // Repetitions come one time-out (plus at most one poll) apart.
        const auto got = gw->received();
        for (int i = 1; i < got.size(); ++i) {
            const qint64 gap = got[i].timeMs - got[i - 1].timeMs;
            QVERIFY2(gap >= 250 && gap <= 360, qPrintable(QString::number(gap)));
        }
    }

    // The accepted answer is exactly 16 bytes long; one less and one more must both be refused, so
    // a mere minimum check would fail here.
    void handshakeAnswerLength_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("15") << 15 << false;
        QTest::newRow("16") << 16 << true;
        QTest::newRow("17") << 17 << false;
    }
    void handshakeAnswerLength() {
        QFETCH(int, length);
        QFETCH(bool, accepted);
        RawPeer peer(QStringLiteral("127.0.0.7"));
        // The content is right for each length, so only the size can cause a refusal. Requests
        // that do not begin with 192 get no answer.
        peer.answer = [length](const QByteArray &request) {
            QByteArray a(length, '\0');
            a[0] = char(192);
            a[6] = char(zel::build::handshakeCode);
            a[7] = 5;
            return request.startsWith(char(192)) ? QList<QByteArray>{a} : QList<QByteArray>{};
        };
        // No retries and a short time-out: a refused answer ends the wait after about 100 ms
        // instead of running through four tries.
        const auto ok = run(udp->handshake(16, QStringLiteral("127.0.0.7"), {.retryCount = 0, .timeout = 100}));
        QVERIFY(ok.ok());
        QCOMPARE(*ok.value, accepted);
    }

    void spoofedAnswerIgnored() {
        // The gateway answers from another address: the handshake must not trust it.
        gwsim::GwSim::Config config;
        // The emulator still hears requests on kGw1 but replies from 127.0.0.9.
        config.faults.wrongSenderIp = QStringLiteral("127.0.0.9");
        startGateway(config);
        const auto ok = run(udp->handshake(16, kGw1, {.retryCount = 0, .timeout = 100}));
        QVERIFY(ok.ok());
        QVERIFY(!*ok.value);
        QVERIFY(!gw->sent().isEmpty());  // it did answer, from the wrong address
        // Discovery by broadcast accepts any sender.
        const auto list = run(udp->readDaliGwInfo(KestUdpBase::kBroadcastIp));
        QVERIFY(list.ok());
        QCOMPARE(list.value->size(), 1);
        // The entry carries the address the datagram came from, not an address taken from the
        // request.
        QCOMPARE(list.value->at(0).ip, QStringLiteral("127.0.0.9"));
        // A unicast information read does not.
        const auto direct = run(udp->readDaliGwInfo(kGw1));
        QVERIFY(direct.ok());
        QVERIFY(direct.value->isEmpty());
    }

    void automaticKeyWraps() {
        startGateway();
        // 1000 is the last index before the wrap: one wait brings the counter to 0, the next uses
        // recvAutoKey-0 and leaves it at 1.
        udp->recvAutoKeyIndex = 1000;
        auto matcher = [](const QString &, const ByteList &d) -> std::optional<ByteList> {
            return d.size() == 16 ? std::optional<ByteList>(d) : std::nullopt;
        };
        // Passed as a function because the wait calls it anew for each try.
        auto send = [this] { return udp->send(Kest::fromBytes(handshakeFrame(16)), {kGw1, 1, 50}); };
        QVERIFY(run(udp->waitForResponse(send, matcher)).ok());
        QCOMPARE(udp->recvAutoKeyIndex, 0);
        gw->setSilent(true);
        const auto failed = run(udp->waitForResponse(send, matcher, {.retryCount = 0, .timeout = 100}));
        QCOMPARE(failed.error, QStringLiteral("Unable to read auto generated key = recvAutoKey-0"));
        QCOMPARE(udp->recvAutoKeyIndex, 1);
    }

    void keyedWaitTiming_data() {
        QTest::addColumn<bool>("fromBus");
        QTest::addColumn<int>("expected");
        QTest::newRow("waitForResponseKey") << false << 80;
        QTest::newRow("waitForResponseKeyFromBus") << true << 100;
    }
    void keyedWaitTiming() {
        QFETCH(bool, fromBus);
        QFETCH(int, expected);
        gwsim::GwSim::Config config;
        // The answer comes 30 ms after the request while the send pauses just 5 ms, so it is not
        // there yet when the send ends and the wait really has to wait.
        config.faults.delayMs = 30;
        startGateway(config);
        const QString key = QStringLiteral("handshakeAnswer");
        // The keyed waits look in responseMap and not at datagrams, so this listener plays the
        // part that files answers. Byte 7 of the handshake answer is 5, hence the expected result
        // {5}.
        udp->addRecvEvent(QStringLiteral("filer"), [this, key](const QString &, const ByteList &d) {
            if (d.size() == 16 && d[0] == 192)
                udp->responseMap.insert(key, QList<int>{d[7]});
        });
        auto send = [this] { return udp->send(Kest::fromBytes(handshakeFrame(16)), {kGw1, 1, 5}); };
        QElapsedTimer clock;
        clock.start();
        const auto got = fromBus ? run(udp->waitForResponseKeyFromBus(key, send)) : run(udp->waitForResponseKey(key, send));
        const qint64 took = clock.elapsed();
        QVERIFY2(got.ok(), qPrintable(got.error));
        QCOMPARE(*got.value, QList<int>{5});
        // The window runs from 5 ms below to 45 ms above the expected time: 75 to 125 ms for the
        // first row, 95 to 145 ms for the second.
        QVERIFY2(took >= expected - 5 && took <= expected + 45, qPrintable(QString::number(took)));
        QCOMPARE(gw->received().size(), 1);
    }

    void keyedWaitGivesUp() {
        gwsim::GwSim::Config config;
        config.faults.silent = true;
        startGateway(config);
        LogCapture log;
        const QString key = QStringLiteral("never");
        // The wait has to discard this entry before it sends; otherwise it would return {1} at
        // once and the error below would never come.
        udp->responseMap.insert(key, {1});  // an old answer must not count
        auto send = [this] { return udp->send({1, 2, 3}, {kGw1, 1, 5}); };
        const auto once = run(udp->waitForResponseKey(key, send));
        QCOMPARE(once.error, QStringLiteral("Cannot get responseKey - \"never\""));
        QCOMPARE(gw->received().size(), 1);
        // The counts add up over the test: one send above, then a try and one retry here, giving
        // three.
        const auto retried = run(udp->waitForResponseKeyFromBus(key, send, {.retryCount = 1, .timeout = 100}));
        QCOMPARE(retried.error, QStringLiteral("Cannot get responseKey - \"never\""));
        QCOMPARE(gw->received().size(), 3);
        QCOMPARE(log.linesStartingWith(QStringLiteral("Retry get responseKey - \"never\"; retryCount=1")).size(), 1);
        // With no retryCount given the log shows null, yet two retries are made. Three more sends
        // bring the total from three to six.
        const auto defaults = run(udp->waitForResponseKeyFromBus(key, send, {.timeout = 50}));
        QVERIFY(!defaults.ok());
        QCOMPARE(log.linesStartingWith(QStringLiteral("Retry get responseKey - \"never\"; retryCount=null")).size(), 2);
        QCOMPARE(gw->received().size(), 6);
    }

    void receiveLogAndJunk() {
        // No datagram, whatever its size or content, stops the other listeners from seeing it.
        int seen = 0;
        int bigSeen = 0;
        // Registered before the counting listener, so its exception on 0xEE would hide that
        // datagram from the next one if it ended the round. The empty check comes first because a
        // zero-length datagram has no byte 0.
        udp->addRecvEvent(QStringLiteral("a"), [](const QString &, const ByteList &d) {
            if (!d.isEmpty() && d[0] == 0xEE)
                throw KestError(QStringLiteral("listener trouble"));
        });
        udp->addRecvEvent(QStringLiteral("b"), [&](const QString &, const ByteList &d) {
            ++seen;
            if (d.size() > 60000)
                ++bigSeen;
        });
        RawPeer peer(QStringLiteral("127.0.0.8"));
        LogCapture log;
        peer.sendToTool(QByteArray());
        peer.sendToTool(QByteArray(1, char(0xEE)));
        // 64 bytes are logged in full; from 65 on the log shows the first 64 followed by dots. The
        // two sizes test both sides of that limit.
        peer.sendToTool(QByteArray(64, char(0xAB)));
        peer.sendToTool(QByteArray(65, char(0xAB)));
        // 65507 is the largest payload an IPv4 UDP datagram can carry: 65535 less 20 bytes of IP
        // header and 8 of UDP header.
        peer.sendToTool(QByteArray(65507, char(0xC3)));
        auto *rng = QRandomGenerator::global();
        for (int i = 0; i < 50; ++i) {
            // bounded() leaves out its upper end, so sizes run from 1 to 199 and index 0 always
            // exists. The first byte then cycles through 192 to 195, the range that frames in
            // these tests start with, so the junk looks like real traffic.
            QByteArray junk(rng->bounded(1, 200), '\0');
            for (auto &c : junk)
                c = char(rng->bounded(256));
            junk[0] = char(192 + (i % 4));
            peer.sendToTool(junk);
        }
        // Five fixed datagrams plus fifty random ones. Only the 65507-byte one is over 60000,
        // hence a bigSeen of 1.
        QTRY_COMPARE(seen, 55);
        QCOMPARE(bigSeen, 1);
        const QString hex64 = Kest::byteListToHexString(ByteList(64, 0xAB));
        QCOMPARE(log.linesStartingWith(QStringLiteral("Recv: length=64; data=") + hex64 + QStringLiteral(" - ")).size(), 1);
        QCOMPARE(log.linesStartingWith(QStringLiteral("Recv: length=65; data=") + hex64 + QStringLiteral("...... - ")).size(), 1);
        QCOMPARE(log.linesStartingWith(QStringLiteral("Recv: length=0; data= - ")).size(), 1);
        QVERIFY(udp->lastRecvTime > 0);
    }

    void listenerMayRemoveItself() {
        QStringList calls;
        udp->addRecvEvent(QStringLiteral("first"), [&](const QString &, const ByteList &) {
            calls << QStringLiteral("first");
            // Changes the list of listeners while it is being run through. The second was still
            // registered when the datagram came in, but once removed it must not be called, and
            // the third must not be skipped.
            udp->removeRecvEvent(QStringLiteral("first"));
            udp->removeRecvEvent(QStringLiteral("second"));
        });
        udp->addRecvEvent(QStringLiteral("second"), [&](const QString &, const ByteList &) { calls << QStringLiteral("second"); });
        udp->addRecvEvent(QStringLiteral("third"), [&](const QString &, const ByteList &) { calls << QStringLiteral("third"); });
        // Replacing keeps the place in the order.
        udp->addRecvEvent(QStringLiteral("third"), [&](const QString &, const ByteList &) { calls << QStringLiteral("third'"); });
        RawPeer peer(QStringLiteral("127.0.0.8"));
        peer.sendToTool("x");
        QTRY_COMPARE(calls, (QStringList{QStringLiteral("first"), QStringLiteral("third'")}));
    }

    void gatewayInformation() {
        gwsim::GwSim::Config one;
        one.ip = kGw1;
        one.name = QStringLiteral("Hall");
        one.mac = QByteArray::fromHex("0A1B2C3D4E5F");
        one.submask = QStringLiteral("255.255.0.0");
        one.gateway = QStringLiteral("10.1.0.254");
        gwsim::GwSim::Config two;
        two.ip = kGw2;
        two.type = 13;
        // Fills the name field completely, leaving no terminating zero, so the parser must stop at
        // the field's end by itself.
        two.name = QStringLiteral("Stage-Left-North");  // all 16 characters
        gwsim::GwSim g1(one), g2(two);
        QVERIFY(g1.start().isEmpty());
        QVERIFY(g2.start().isEmpty());
        // Listens for broadcasts as well, to put an answer that is one byte short beside two good
        // ones.
        RawPeer shortAnswer(QStringLiteral("127.0.0.6"), true);
        shortAnswer.answer = [](const QByteArray &r) {
            return r.startsWith(QByteArray("\xC0\x24", 2)) ? QList<QByteArray>{infoAnswer(12, 39)} : QList<QByteArray>{};
        };
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        const auto all = run(udp->readDaliGwInfo(KestUdpBase::kBroadcastIp));
        // A broadcast read waits out its full second even when answers arrive early, since it
        // cannot know how many gateways there are.
        QVERIFY(clock.elapsed() >= 1000);
        QVERIFY(all.ok());
        QCOMPARE(all.value->size(), 2);
        // This has to be read before the second broadcast further down, which reaches the peer too
        // and raises the count.
        QCOMPARE(shortAnswer.requests, 1);  // it did get the request; its 39-byte answer was ignored
        // Gateways may answer in either order, so the entries are picked by address.
        const auto hall = all.value->at(0).ip == kGw1 ? all.value->at(0) : all.value->at(1);
        const auto stage = all.value->at(0).ip == kGw1 ? all.value->at(1) : all.value->at(0);
        QCOMPARE(hall.name, QStringLiteral("Hall"));
        QCOMPARE(hall.mac, QStringLiteral("0A-1B-2C-3D-4E-5F"));
        QCOMPARE(hall.submask, QStringLiteral("255.255.0.0"));
        QCOMPARE(hall.gateway, QStringLiteral("10.1.0.254"));
        QCOMPARE(hall.type, 12);
        QCOMPARE(hall.handshakeType, 16);
        QCOMPARE(stage.name, QStringLiteral("Stage-Left-North"));
        QCOMPARE(stage.type, 13);
        QVERIFY(hall.uuid != stage.uuid);
        QVERIFY(!log.linesStartingWith(QStringLiteral("\x1b[33mgwName=Hall\x1b[0m")).isEmpty());
        // The type is logged as two hexadecimal digits: 13 becomes 0x0d. The escape codes around
        // it colour the line yellow.
        QVERIFY(!log.linesStartingWith(QStringLiteral("\x1b[33mgwType=0x0d\x1b[0m")).isEmpty());
        QVERIFY(!udp->hasRecvEvent(QStringLiteral("readGwInfo")));

        // With type 11 the second gateway falls outside the filter {12, 13}. The unfiltered
        // unicast read afterwards must still find it and report the new type.
        g2.setType(11);
        const auto filtered = run(udp->readDaliGwInfo(KestUdpBase::kBroadcastIp, QList<int>{12, 13}));
        QVERIFY(filtered.ok());
        QCOMPARE(filtered.value->size(), 1);
        QCOMPARE(filtered.value->at(0).ip, kGw1);

        const auto direct = run(udp->readDaliGwInfo(kGw2));
        QVERIFY(direct.ok());
        QCOMPARE(direct.value->size(), 1);
        QCOMPARE(direct.value->at(0).type, 11);
    }

    void informationRequestAskedAgain_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("lost");       // information requests the gateway does not hear
        QTest::addColumn<int>("requests");   // how many the link sends
        QTest::addColumn<int>("found");
        QTest::newRow("unicast, first lost") << kGw1 << 1 << 2 << 1;
        QTest::newRow("unicast, two lost") << kGw1 << 2 << 3 << 1;
        QTest::newRow("unicast, every one lost") << kGw1 << 99 << 3 << 0;
        QTest::newRow("broadcast, lost") << KestUdpBase::kBroadcastIp << 99 << 1 << 0;
    }

    void informationRequestAskedAgain() {
        // A unicast read asks its gateway again after each silent second, twice at most; a
        // broadcast collects one second of answers and is not repeated.
        QFETCH(QString, ip);
        QFETCH(int, lost);
        QFETCH(int, requests);
        QFETCH(int, found);
        // At a tenth of real time each silent second lasts 100 ms.
        Kest::setTimeScale(0.1);
        startGateway();
        const QByteArray infoHead("\xC0\x24", 2);
        // The handler is kept by the connection, so the counter it shares is owned jointly rather
        // than being a reference to a local.
        auto heard = std::make_shared<int>(0);
        QObject::connect(gw.get(), &gwsim::GwSim::datagramReceived, gw.get(),
                         [g = gw.get(), heard, lost, infoHead](const gwsim::DatagramRecord &r) {
                             const bool info = r.bytes.startsWith(infoHead);
                             // Relies on the emulator signalling a datagram before deciding
                             // whether to answer it. With lost = 1 the first information request
                             // gives 0 < 1 and is left unanswered, the second gives 1 < 1 and is
                             // answered. Other datagrams are not counted.
                             g->setSilent(info && (*heard)++ < lost);
                         });
        const auto read = run(udp->readDaliGwInfo(ip));
        QVERIFY(read.ok());
        QCOMPARE(read.value->size(), found);
        QCOMPARE(receivedStartingWith(*gw, infoHead).size(), requests);
    }

    void restart() {
        startGateway();
        // There is no result to wait for, so the test polls the emulator's restart count instead.
        udp->restartGw(kGw1);
        QTRY_COMPARE(gw->restartCount(), 1);
        QCOMPARE(Kest::fromBytes(gw->received().at(0).bytes),
                 (ByteList{192, 3, zel::build::commandGuard[0], zel::build::commandGuard[1], 0, 0, 5}));
    }

    void typeNames() {
        QCOMPARE(udp->getGwTypeNameByCode(12), std::optional<QString>(QStringLiteral("AV-DUO2")));
        QCOMPARE(udp->getGwTypeNameByCode(13), std::optional<QString>(QStringLiteral("AV-DUO2_Master")));
        // An unknown code gives an empty optional rather than an empty name.
        QVERIFY(!udp->getGwTypeNameByCode(99).has_value());
    }

    void keepAliveQuietWhileTrafficFlows() {
        // At a quarter of real time: ticks every 1.25 s, the 3 s silence limit is 0.75 s.
        Kest::setTimeScale(0.25);
        gwsim::GwSim::Config config;
        // The emulator has its own time scale, which must be set along with the one for the link.
        config.timeScale = 0.25;
        startGateway(config);
        udp->defaultTargetIp = kGw1;
        int lost = 0;
        RawPeer chatter(QStringLiteral("127.0.0.8"));
        QTimer traffic;
        QObject::connect(&traffic, &QTimer::timeout, [&] { chatter.sendToTool("alive"); });
        traffic.start(100);
        udp->startConnectTimer([&] { ++lost; });
        // Ticks fall at about 1.25 s and 2.5 s, and both must find recent traffic and send
        // nothing.
        QTest::qWait(3000);  // two ticks
        traffic.stop();
        QCOMPARE(gw->received().size(), 0);
        QCOMPARE(lost, 0);
        // Silence from here on: the next tick after 0.75 s of quiet sends a handshake, which the
        // gateway answers.
        QTRY_VERIFY_WITH_TIMEOUT(!gw->received().isEmpty(), 3000);
        // Leaves time for the handshake's answer to be handled, so that a wrongly reported loss
        // would show in the next check.
        QTest::qWait(300);
        QCOMPARE(lost, 0);
        udp->stopConnectTimer();
    }

    void keepAliveReportsLostGateway() {
        Kest::setTimeScale(0.25);
        gwsim::GwSim::Config config;
        config.timeScale = 0.25;
        config.faults.silent = true;
        startGateway(config);
        udp->defaultTargetIp = kGw1;
        LogCapture log;
        int lost = 0;
        QElapsedTimer clock;
        clock.start();
        qint64 lostAt = -1;
        udp->startConnectTimer([&] {
            ++lost;
            lostAt = clock.elapsed();
            // Stops the timer from within its own callback, which the link must allow; the checks
            // after the wait show that it has really stopped.
            udp->stopConnectTimer();
        });
        QCOMPARE(log.linesStartingWith(QStringLiteral("start connectWorker")).size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(lost, 1, 6000);
        const auto sent = gw->received();
        QCOMPARE(sent.size(), 5);
        // First tick after 5 s, handshakes a little over 1 s apart, then the callback: all scaled.
        QVERIFY2(sent[0].timeMs >= 1180 && sent[0].timeMs <= 1450, qPrintable(QString::number(sent[0].timeMs)));
        // Gaps of 250 to 300 ms are 1.0 to 1.2 s at full speed.
        for (int i = 1; i < sent.size(); ++i) {
            const qint64 gap = sent[i].timeMs - sent[i - 1].timeMs;
            QVERIFY2(gap >= 250 && gap <= 300, qPrintable(QString::number(gap)));
        }
        QVERIFY(lostAt > sent.last().timeMs);
        QVERIFY(!udp->isConnectTimerRunning());
        QCOMPARE(log.linesStartingWith(QStringLiteral("connectTimer is stopped")).size(), 1);
        // Longer than one scaled tick of 1.25 s, so a timer that was still running would have sent
        // another handshake by now.
        QTest::qWait(1500);
        QCOMPARE(gw->received().size(), 5);
    }

    // The user leaves the gateway while a keep-alive handshake still waits for it: when that
    // handshake gives up, the ended session's lost-connection handling is not called; the next
    // session's own ticks go on and report to its own handling.
    void staleKeepAliveResultDropped() {
        Kest::setTimeScale(0.25);
        gwsim::GwSim::Config config;
        config.timeScale = 0.25;
        config.faults.silent = true;
        startGateway(config);
        udp->defaultTargetIp = kGw1;
        LogCapture log;
        int lostFirst = 0;
        int lostNext = 0;
        udp->startConnectTimer([&] { ++lostFirst; });
        QTRY_VERIFY_WITH_TIMEOUT(!gw->received().isEmpty(), 3000);  // the first handshake is out
        // Stopping the timer does not end the handshake already waiting. Starting the next session
        // straight away makes that old result arrive while a newer session is active, so checking
        // merely whether a timer runs would not be enough.
        udp->stopConnectTimer();
        udp->startConnectTimer([&] {
            ++lostNext;
            udp->stopConnectTimer();
        });
        // The first handshake's four tries end about 1 s after it started, before the next
        // session's first tick has finished its own.
        QTRY_VERIFY_WITH_TIMEOUT(
            !log.linesStartingWith(QStringLiteral("connectWorker: result of an ended session dropped")).isEmpty(), 3000);
        // At the moment the old result is dropped neither handler may have run: not the ended
        // session's, and not the new one's by mistake.
        QCOMPARE(lostFirst, 0);
        QCOMPARE(lostNext, 0);
        // The new session must still find the loss through its own handshakes, which shows that
        // dropping the old result did not stop its ticks.
        QTRY_COMPARE_WITH_TIMEOUT(lostNext, 1, 4000);
        QCOMPARE(lostFirst, 0);
    }
};

// Sockets and timers need an event loop but no display, so a core application is enough. The moc
// include after it is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLink)
#include "test_link.moc"

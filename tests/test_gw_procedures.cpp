// The gateway procedures the screens and the command line share, against emulated gateways:
// connecting, the search step and a whole line search with its stored list, moving a short
// address (also when the bus fails half way), and a gear's parameters read and stored through the
// one table.
#include "dali_search_run.h"

#include "core/dali_gear_params.h"
#include "core/dali_gw_connection.h"
#include "core/dali_gw_flash_utils.h"
#include "core/dali_line_search.h"
#include "core/dali_short_address.h"
#include "kest/dali_commands.h"
#include "zel_build_settings.h"

using namespace linktest;
using testsupport::run;

namespace {

// The searches run on fast clocks; the emulator's send-twice window stays wide.
constexpr double kToolScale = 0.1;
constexpr double kSimScale = 0.5;

// The failure types of the procedures, named in the failure text so a check can see them.
template <typename T>
QCoro::Task<T> tagged(QCoro::Task<T> task) {
    // Success leaves through the co_return inside the try, so the lines after the handlers run for
    // a failure alone. The typed handlers must stay above std::exception: handlers are tried in
    // order, and the general one would otherwise take every failure and drop its prefix.
    QString failure;
    try {
        co_return co_await std::move(task);
    } catch (const DaliDeviceListNotStored &e) {
        failure = QStringLiteral("not stored: ") + e.message();
    } catch (const DaliSearchFirmwareError &e) {
        failure = QStringLiteral("firmware: ") + e.message();
    } catch (const DaliGwConnectError &e) {
        // The message goes in last because each arg() call fills the lowest marker left in the
        // string. A percent sign followed by a digit inside an earlier argument could be taken for
        // a marker by the next call. A refused type 13 gives "connect 2 (type 13): ...".
        failure = QStringLiteral("connect %1 (type %2): %3").arg(int(e.reason())).arg(e.type()).arg(e.message());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    throw KestError(failure);
}

// Reads the emulator's memory directly, not through the link under test, so a check sees what
// really arrived in the gateway's table.
QList<ControlGear> storedList(const gwsim::GwSim &gw, int port) {
    return DaliGwFlashUtils::controlGearListFromBytes(
        toByteList(gw.eeprom(DaliGwFlashUtils::deviceListAddress(port), DaliGwFlashUtils::kDeviceListLength)));
}

// Fills the table behind the link's back. No write datagram is recorded for it, which
// stopBeforeTheSearchSendsNothing relies on when it expects no EEPROM writes after a run.
void storeList(gwsim::GwSim &gw, int port, const QList<ControlGear> &list) {
    gw.setEeprom(DaliGwFlashUtils::deviceListAddress(port), toArray(DaliGwFlashUtils::controlGearListToBytes(list, port)));
}

// Returns text rather than a bool so that a failed QCOMPARE with an empty string names the gear.
// Random address 0x0A0B0C gives "gear 0a0b0c still initialising"; a line with no such gear, or
// with no gear at all, gives an empty string.
QString leftInitialising(const Rig &rig, int port = 0) {
    for (const auto &g : rig.gw->dali().line(port).allGear())
        if (g.initialising())
            return QStringLiteral("gear %1 still initialising").arg(g.randomAddress, 6, 16, QLatin1Char('0'));
    return {};
}

// Makes one send of the link fail: the first datagram that starts with `prefix` finds the link
// without its socket. The socket is back for the next send, so what the procedure does after the
// failure still reaches the bus. (The link logs each datagram before it sends it.)
class FailOneSend {
public:
    // The message handler is global to the process and finds its object through s_active, so one
    // object may exist at a time. s_active is set before the handler is installed, so the first
    // message already finds the object. The link is held by reference and must outlive it.
    FailOneSend(KestUdpDali &link, QString prefix) : m_link(link), m_prefix(std::move(prefix)) {
        s_active = this;
        m_previous = qInstallMessageHandler(&FailOneSend::handler);
    }
    // Restores the old handler before s_active is cleared. If the failed send was the last one, no
    // later message has put the socket back, so it is done here; otherwise the link would stay
    // without a socket after the object is gone.
    ~FailOneSend() {
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
        if (m_socket)
            m_link._udp = m_socket;
    }
    // Tells that the socket was taken away, so a test can prove its failure was really provoked.
    // Without this check a prefix that matches nothing would go unnoticed here.
    bool failed() const { return m_done; }

private:
    // Static because Qt takes a plain function pointer, which cannot carry an object; s_active
    // stands in for it.
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
        FailOneSend *self = s_active;
        if (self && message.startsWith(QStringLiteral("Send:"))) {
            // Giving the socket back is tried before the prefix match. Send 1 matches and loses
            // the socket, so it fails; the log line of send 2 returns the socket just before send
            // 2 needs it. m_done then keeps later matching sends, such as repeats of the same
            // frame, from failing too.
            if (self->m_socket) {
                self->m_link._udp = self->m_socket;
                self->m_socket = nullptr;
            } else if (!self->m_done && message.startsWith(QStringLiteral("Send:") + self->m_prefix)) {
                // The pointer is only parked here and the socket itself stays open, so the link
                // later carries on with the same socket and port.
                self->m_socket = self->m_link._udp;
                self->m_link._udp = nullptr;
                self->m_done = true;
            }
        }
        // Passes each message on, so the test log still shows the link's output while this handler
        // is installed.
        if (self && self->m_previous)
            self->m_previous(type, context, message);
    }

    KestUdpDali &m_link;
    // The hex text expected right after "Send:" in the log line. An empty prefix matches whichever
    // datagram is sent next.
    QString m_prefix;
    // Set only between the failed send and the next one; not null means the link is without its
    // socket at the moment.
    QUdpSocket *m_socket = nullptr;
    bool m_done = false;
    QtMessageHandler m_previous = nullptr;
    static inline FailOneSend *s_active = nullptr;
};

// alsoElsewhere: the gateway answers, and a second host answers the handshake too;
// wrongSender: the gateway answers from another address only.
enum class Peer { gateway, gatewayType13, silent, handshakeOnly, alsoElsewhere, wrongSender };

} // namespace

// Needed for QFETCH and addColumn to carry these types in a QVariant. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace, and before the test class that uses
// it.
Q_DECLARE_METATYPE(Peer)
Q_DECLARE_METATYPE(QList<ControlGear>)

class TestGwProcedures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this once before the tests, and if it fails none of them is run. So no test
    // works with preferences that could not be isolated.
    void initTestCase() { QVERIFY(testsupport::isolatePreferences()); }
    // Runs after each test and each data row, also when a check failed. The time scale is global,
    // and a failing QCOMPARE returns early, so a reset at the end of the test body would be
    // skipped and the next test would run on the wrong clock.
    void cleanup() { Kest::setTimeScale(1.0); }

    // ---- Connect -----------------------------------------------------------------------------

    void connectGateway_data() {
        QTest::addColumn<Peer>("peer");
        QTest::addColumn<int>("handshakeType");
        QTest::addColumn<QString>("failure");  // empty: connected
        const QString ip = QStringLiteral("127.0.41.2");
        QTest::newRow("type 12") << Peer::gateway << 16 << QString();
        QTest::newRow("stored handshake type 17") << Peer::gateway << 17 << QString();
        // The number after "connect" is the reason: 0 no handshake from the address asked, 1 no
        // information after the handshake, 2 a type that is not supported, 3 more than one host.
        // Type -1 stands where the failure came before a type was known.
        QTest::newRow("silent") << Peer::silent << 16
                                << QStringLiteral("connect 0 (type -1): the gateway at %1 does not answer (request: "
                                                  "handshake)").arg(ip);
        QTest::newRow("no information")
            << Peer::handshakeOnly << 16
            << QStringLiteral("connect 1 (type -1): the gateway at %1 does not answer (request: information)").arg(ip);
        // One arg() call fills both places of %1, because arg() replaces every occurrence of the
        // lowest marker.
        QTest::newRow("a second host answers too")
            << Peer::alsoElsewhere << 16
            << QStringLiteral("connect 3 (type -1): more than one host answers %1 (%1, 127.0.41.9): it is not the "
                              "address of one gateway").arg(ip);
        QTest::newRow("answers from another address")
            << Peer::wrongSender << 16
            << QStringLiteral("connect 0 (type -1): the gateway at %1 does not answer (request: handshake); "
                              "127.0.41.9 answered in its place, which is not trusted").arg(ip);
        QTest::newRow("type 13") << Peer::gatewayType13 << 16
                                 << QStringLiteral("connect 2 (type 13): %1: gateway type 13 (AV-DUO2_Master) is not "
                                                   "supported; only type 12 is")
                                        .arg(ip);
    }
    void connectGateway() {
        QFETCH(Peer, peer);
        QFETCH(int, handshakeType);
        QFETCH(QString, failure);
        const QString ip = QStringLiteral("127.0.41.2");
        // Exactly one of the two is set, depending on the row, and the last check picks its
        // request log by that. Both are declared before the link, so the link is destroyed first,
        // while its peer still exists.
        std::unique_ptr<gwsim::GwSim> gw;
        std::unique_ptr<RawPeer> raw;
        if (peer == Peer::handshakeOnly || peer == Peer::alsoElsewhere) {
            // Answers the handshake and nothing else (and, as a second host, once more from there).
            const bool twice = peer == Peer::alsoElsewhere;
            // An empty answer list means no reply. The information request gets none, which is
            // what drives the handshakeOnly row into reason 1.
            const RawPeer::Responder answer = [twice](int, const QByteArray &request) -> QList<RawPeer::Answer> {
                if (request.size() != 8 || quint8(request[0]) != GwFrame::Gateway)
                    return {};
                QByteArray bytes(16, 0);
                bytes[0] = char(GwFrame::Gateway);
                bytes[6] = char(zel::build::handshakeCode);
                bytes[7] = char(GwFrame::End);
                // The same bytes are sent twice; the flag makes the second copy leave from the
                // other address handed to RawPeer below. Two equal, valid answers therefore differ
                // only by their sender, and that alone has to make the connect fail.
                if (twice)
                    return {{bytes}, {bytes, true}};
                return {{bytes}};
            };
            raw = std::make_unique<RawPeer>(ip, answer, QStringLiteral("127.0.41.9"));
        } else {
            gwsim::GwSim::Config c = gwConfig(ip);
            // A type 13 gateway answers like any other, so its row fails on the type it reports
            // and not on a missing reply.
            c.type = peer == Peer::gatewayType13 ? 13 : 12;
            c.faults.silent = peer == Peer::silent;
            if (peer == Peer::wrongSender)
                c.faults.wrongSenderIp = QStringLiteral("127.0.41.9");
            gw = startGw(c);
        }
        KestUdpDali link;
        QVERIFY(link.init());
        Kest::setTimeScale(0.2);  // the information read collects for a second

        const auto connected = run(tagged(DaliGwConnection::connect(link, ip, handshakeType)));
        // The failure text is empty on success, so this one comparison covers both outcomes: a
        // connect that should have failed shows up here as well.
        QCOMPARE(connected.error, failure);
        // Checked for each row, the failing ones too: the link keeps pointing at the address that
        // was tried, even when the connect was refused.
        QCOMPARE(link.defaultTargetIp.value_or(QString()), ip);
        if (failure.isEmpty()) {
            QCOMPARE(connected.value->ip, ip);
            QCOMPARE(connected.value->type, 12);
            QCOMPARE(connected.value->name, gw->name());
        }
        // The handshake goes first, with the gateway record's type.
        const QByteArray first = gw ? gw->received().value(0).bytes : raw->requests().value(0);
        // value(0) yields an empty record when nothing was received, so a missing handshake fails
        // this comparison instead of reading past the end. The type passed to connect has to
        // arrive unchanged as byte 1: 17 in, 17 on the wire.
        QCOMPARE(first.left(2), head({GwFrame::Gateway, handshakeType}));
    }

    // A broadcast address this computer does not take for one (here the loopback subnet's, which
    // two gateways listen on): both answer the handshake, and nothing more is asked of either.
    void connectRefusesSeveralHosts() {
        const QString broadcast = QStringLiteral("127.255.255.255");
        std::vector<std::unique_ptr<gwsim::GwSim>> gateways;
        for (const QString ip : {QStringLiteral("127.0.41.7"), QStringLiteral("127.0.41.8")}) {
            gwsim::GwSim::Config c = gwConfig(ip);
            c.subnetBroadcast = broadcast;
            gateways.push_back(startGw(c));
        }
        KestUdpDali link;
        QVERIFY(link.init());
        Kest::setTimeScale(0.2);
        const auto connected = run(tagged(DaliGwConnection::connect(link, broadcast)));
        // The two answers may arrive in either order, so only the start of the text is fixed; the
        // check after it looks for each address on its own.
        QVERIFY2(connected.error.startsWith(QStringLiteral("connect 3 (type -1): more than one host answers %1 (")
                                                .arg(broadcast)),
                 qPrintable(connected.error));
        QVERIFY(connected.error.contains(QStringLiteral("127.0.41.7")) && connected.error.contains(QStringLiteral("127.0.41.8")));
        // The handler that collects the answering hosts must be gone after the failure too, or it
        // would go on catching replies meant for later requests on this link.
        QVERIFY(!link.hasRecvEvent(QStringLiteral("connectAnswerers")));
        // Each gateway must have been reached, else the loop over its datagrams would pass with
        // nothing to check. Byte 1 of each datagram then has to be the default handshake type,
        // which connect uses when no type is given.
        for (const auto &gw : gateways) {
            QVERIFY(!gw->received().isEmpty());
            for (const auto &r : gw->received())
                QCOMPARE(quint8(r.bytes[1]), quint8(GwFrame::HandshakeDefault));
        }
    }

    // ---- Search ------------------------------------------------------------------------------

    void chooseStep_data() {
        QTest::addColumn<QString>("version");  // empty: the gateway is silent
        QTest::addColumn<bool>("askedGeneral");
        QTest::addColumn<bool>("lacksFastStep");
        QTest::addColumn<bool>("general");
        QTest::addColumn<QString>("failure");
        // The first two rows pin the limit: 2023042800 still lacks the fast step, 2023042801 has
        // it. The general search is chosen when it was asked for or when the firmware lacks the
        // fast step, so the third row gets it despite new firmware.
        QTest::newRow("one below") << "2023042800" << false << true << true << QString();
        QTest::newRow("first with the fast step") << "2023042801" << false << false << false << QString();
        QTest::newRow("general asked for") << "2024031501" << true << false << true << QString();
        QTest::newRow("old and general asked for") << "2020010101" << true << true << true << QString();
        QTest::newRow("no number") << "V2.1" << false << false << false << "firmware: Unreadable firmware version: V2.1";
        QTest::newRow("no answer") << QString() << false << false << false
                                   << "firmware: Unable to read the firmware version: the gateway at 127.0.41.3 does not answer "
                                      "(request: firmware version)";
    }
    void chooseStep() {
        QFETCH(QString, version);
        QFETCH(bool, askedGeneral);
        QFETCH(bool, lacksFastStep);
        QFETCH(bool, general);
        QFETCH(QString, failure);
        Rig rig(QStringLiteral("127.0.41.3"), {}, 0.2);
        if (version.isEmpty())
            rig.gw->setSilent(true);
        else
            rig.gw->setReportedFirmwareVersion(version);
        const auto step = run(tagged(DaliLineSearch::chooseStep(*rig.link, askedGeneral)));
        // A failing row has no step to look at, so the test ends here and the bool columns of such
        // a row are placeholders.
        if (!failure.isEmpty()) {
            QVERIFY2(step.error.startsWith(failure), qPrintable(step.error));
            return;
        }
        QVERIFY2(step.ok(), qPrintable(step.error));
        QCOMPARE(step.value->firmwareVersion, version);
        QCOMPARE(step.value->firmwareLacksFastStep, lacksFastStep);
        QCOMPARE(step.value->isGeneralSearch, general);
        // Choosing the step asks the gateway alone; no frame may reach the DALI line before the
        // search itself starts.
        QVERIFY(rig.bus(0).isEmpty());
    }

    // The stored list becomes the old list (the stored one or the caller's) followed by the gear
    // found; a new installation keeps nothing.
    void searchStoresOldAndFound_data() {
        QTest::addColumn<bool>("expansion");
        QTest::addColumn<bool>("oldGiven");
        QTest::addColumn<int>("oldCount");     // of the two listed gear
        QTest::addColumn<QList<int>>("found");  // short addresses given
        // Addresses 0 and 1 are in use on the line, so the third gear gets 2. The next row hands
        // in a list with address 0 only and still expects 2: address 1 is held by a gear on the
        // line and must not be given out again, even though the list does not mention it.
        QTest::newRow("expansion, stored list") << true << false << 2 << QList<int>{2};
        QTest::newRow("expansion, list given") << true << true << 1 << QList<int>{2};
        QTest::newRow("new installation") << false << true << 0 << QList<int>{0, 1, 2};
    }
    void searchStoresOldAndFound() {
        QFETCH(bool, expansion);
        QFETCH(bool, oldGiven);
        QFETCH(int, oldCount);
        QFETCH(QList<int>, found);
        // A row holds the port first, then the random address, and the short address last. The
        // emulated gear below carry the same random and short addresses, so list and line agree at
        // the start.
        const QList<ControlGear> listed{{0, 0x100000, 6, 0}, {0, 0x200000, 6, 1}};
        Rig rig(QStringLiteral("127.0.41.4"),
                {gearByRandom(0x100000, {}, 0), gearByRandom(0x200000, {}, 1), gearByRandom(0x300000)},
                kToolScale, kSimScale);
        storeList(*rig.gw, 0, listed);

        DaliLineSearch::Options options{.port = 0, .isExpansion = expansion};
        // Without a given list an expansion has to read the stored one from the gateway. The given
        // list is one row shorter than the stored one, so the result shows which of the two was
        // used.
        if (oldGiven)
            options.oldList = listed.mid(0, 1);
        QList<QList<ControlGear>> progress;
        QList<ControlGear> ready;
        DaliLineSearch::Hooks hooks;
        hooks.onProgress = [&progress](const QList<ControlGear> &list) { progress << list; };
        // Called with the final list before the first write. A QVERIFY in a lambda only leaves the
        // lambda, so a failure here also leaves ready empty, and the comparison after the run
        // fails as well.
        hooks.onListReady = [&ready, &rig](const QList<ControlGear> &list) {
            QVERIFY(storedList(*rig.gw, 0) != list);  // not written yet
            ready = list;
        };
        const DaliSearchStep step{.isGeneralSearch = false};
        const auto result = run(DaliLineSearch::run(*rig.link, step, options, hooks));
        QVERIFY2(result.ok(), qPrintable(result.error));

        QCOMPARE(result.value->stopped, false);
        QList<int> shorts;
        for (const ControlGear &g : result.value->found)
            shorts << g.shortAddr;
        QCOMPARE(shorts, found);
        QCOMPARE(mismatch(rig, result.value->found), QString());
        // mid(0, 2) keeps both old rows, mid(0, 1) the first, and mid(0, 0) none, as a new
        // installation wants.
        QCOMPARE(result.value->written, listed.mid(0, oldCount) + result.value->found);
        QCOMPARE(ready, result.value->written);
        QCOMPARE(storedList(*rig.gw, 0), result.value->written);
        // One call for each gear found, and each call hands over the whole list so far rather than
        // the new gear alone, so the last one equals the result.
        QCOMPARE(progress.size(), found.size());
        QCOMPARE(progress.last(), result.value->found);
        QCOMPARE(leftInitialising(rig), QString());
    }

    // Stopped after the first gear: that one is addressed and stored, the line is left with
    // TERMINATE, and the result says it ended early.
    void stoppedSearchStoresWhatItFound() {
        Rig rig(QStringLiteral("127.0.41.5"), {gearByRandom(0x0A0B0C), gearByRandom(0x654321), gearByRandom(0xF00001)},
                kToolScale, kSimScale);
        KestUdpDali *link = rig.link.get();
        DaliLineSearch::Hooks hooks;
        // The stop comes from inside the run, after a gear has been given its address. The run has
        // to finish by itself: leave the line, store the list and return without an error.
        hooks.onProgress = [link](const QList<ControlGear> &) { link->stopSearch(); };
        const DaliLineSearch::Options options{.port = 0};
        const auto result = run(DaliLineSearch::run(*link, DaliSearchStep{}, options, hooks));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QVERIFY(result.value->stopped);
        QCOMPARE(result.value->found.size(), 1);
        // This is the smallest of the three random addresses, which a DALI compare search reaches
        // first. It comes back unchanged, so with the default options the gear are not randomised.
        QCOMPARE(result.value->found[0].addrHML, 0x0A0B0C);
        QCOMPARE(result.value->written, result.value->found);
        QCOMPARE(storedList(*rig.gw, 0), result.value->found);
        // The two gear not found were in the initialisation state until TERMINATE.
        QCOMPARE(leftInitialising(rig), QString());
        // -1 is a gear without a short address: the stop left the second gear as it was.
        QCOMPARE(rig.gw->dali().gear(0, 1).shortAddress, -1);
    }

    // A stop that came while the expansion read the stored list ends the run before the bus is
    // touched; a stop left over from an earlier run is forgotten.
    void stopBeforeTheSearchSendsNothing() {
        const QList<ControlGear> listed{{0, 0x100000, 6, 0}};
        Rig rig(QStringLiteral("127.0.41.10"), {gearByRandom(0x100000, {}, 0), gearByRandom(0x300000)}, kToolScale,
                kSimScale);
        storeList(*rig.gw, 0, listed);
        KestUdpDali *link = rig.link.get();
        // The stop is tied to the gateway receiving the read of its table, so it falls inside the
        // run. A stop set before the run would be forgotten at its start and would test nothing.
        QObject::connect(rig.gw.get(), &gwsim::GwSim::datagramReceived, rig.gw.get(),
                         [link](const gwsim::DatagramRecord &r) {
                             if (r.bytes.startsWith(head({GwFrame::EepromRead, GwFrame::EepromSection})))
                                 link->stopSearch();
                         });
        const DaliLineSearch::Options expansion{.port = 0, .isExpansion = true};
        const auto stopped = run(DaliLineSearch::run(*link, DaliSearchStep{}, expansion));
        QVERIFY2(stopped.ok(), qPrintable(stopped.error));
        QVERIFY(stopped.value->stopped);
        // The result still carries the list in written although nothing was written; this flag
        // lets a caller tell the two cases apart.
        QVERIFY(stopped.value->listUnchanged);
        QVERIFY(stopped.value->found.isEmpty());
        QCOMPARE(stopped.value->written, listed);
        QVERIFY(rig.bus(0).isEmpty());
        QVERIFY(eepromWrites(*rig.gw).isEmpty());

        // The second expansion reads the table too, so with the hook left in place it would be
        // stopped again. Passing nullptr as the slot removes all connections of this signal to
        // this receiver.
        QObject::disconnect(rig.gw.get(), &gwsim::GwSim::datagramReceived, rig.gw.get(), nullptr);
        link->stopSearch();  // left over: the next run ignores it
        const auto searched = run(DaliLineSearch::run(*link, DaliSearchStep{}, expansion));
        QVERIFY2(searched.ok(), qPrintable(searched.error));
        QVERIFY(!searched.value->stopped);
        QCOMPARE(searched.value->found.size(), 1);
        QCOMPARE(storedList(*rig.gw, 0), listed + searched.value->found);
    }

    // The gear are addressed but the gateway stops answering at the list's first write.
    void unstoredListSaysSo() {
        Rig rig(QStringLiteral("127.0.41.6"), {gearByRandom(0x200000)}, kToolScale, kSimScale);
        // The emulator goes silent only once the first write reaches it, when the search and the
        // addressing are over. Going silent any earlier would fail the search instead of the
        // storing.
        QObject::connect(rig.gw.get(), &gwsim::GwSim::datagramReceived, rig.gw.get(),
                         [&rig](const gwsim::DatagramRecord &r) {
                             if (r.bytes.startsWith(head({GwFrame::Bus, GwFrame::EepromWrite})))
                                 rig.gw->setSilent(true);
                         });
        QList<ControlGear> ready;
        DaliLineSearch::Hooks hooks;
        hooks.onListReady = [&ready](const QList<ControlGear> &list) { ready = list; };
        const auto result = run(tagged(DaliLineSearch::run(*rig.link, DaliSearchStep{}, {.port = 0}, hooks)));
        QVERIFY2(result.error.startsWith(QStringLiteral("not stored: ")), qPrintable(result.error));
        // The list was handed out before the write failed, so the caller still has it although the
        // gateway does not. The gear keeps address 0 on the line.
        QCOMPARE(ready.size(), 1);
        QCOMPARE(rig.gw->dali().gear(0, 0).shortAddress, 0);
    }

    // A run that fails after it changed the line stores what it left there: the gear addressed
    // so far (behind an expansion's old list), or an empty list once a new installation removed
    // the addresses. One that changed nothing leaves the table alone.
    void failedSearchStoresTheLine_data() {
        QTest::addColumn<bool>("expansion");
        QTest::addColumn<bool>("afterFirstGear");  // else at INITIALISE
        QTest::addColumn<int>("oldKept");          // of the two listed
        QTest::addColumn<int>("foundKept");        // of the first gear found
        QTest::addColumn<bool>("written");
        // A new installation has already removed the addresses when INITIALISE fails, so the old
        // list no longer holds and an empty one is written. An expansion has changed nothing by
        // then, and its two rows stay without a write. After one gear the lists hold 0 + 1 and 2 +
        // 1 rows.
        QTest::newRow("new installation, at INITIALISE") << false << false << 0 << 0 << true;
        QTest::newRow("new installation, after a gear") << false << true << 0 << 1 << true;
        QTest::newRow("expansion, at INITIALISE") << true << false << 2 << 0 << false;
        QTest::newRow("expansion, after a gear") << true << true << 2 << 1 << true;
    }
    void failedSearchStoresTheLine() {
        QFETCH(bool, expansion);
        QFETCH(bool, afterFirstGear);
        QFETCH(int, oldKept);
        QFETCH(int, foundKept);
        QFETCH(bool, written);
        const QList<ControlGear> listed{{0, 0x100000, 6, 0}, {0, 0x200000, 6, 1}};
        Rig rig(QStringLiteral("127.0.41.12"),
                {gearByRandom(0x100000, {}, 0), gearByRandom(0x200000, {}, 1), gearByRandom(0x300000),
                 gearByRandom(0x400000)},
                kToolScale, kSimScale);
        storeList(*rig.gw, 0, listed);
        const int writesBefore = int(eepromWrites(*rig.gw).size());

        // Held in an optional because the failure is armed at different times: before the run for
        // INITIALISE, or from within the progress hook after the first gear.
        std::optional<FailOneSend> fail;
        const ByteList initialise{DaliCmd::Initialise, expansion ? DaliCmd::InitialiseUnaddressed : DaliCmd::InitialiseAll};
        // The prefix is built as the link builds its datagram, header and body in hex, so it
        // matches the log line of exactly this command on port 0. An expansion initialises only
        // gear without an address, hence the two forms of the command.
        if (!afterFirstGear)
            fail.emplace(*rig.link, Kest::byteListToHexString(rig.link->extHeader + KestUdpDali::daliDatagramBody(initialise, 0)));
        QList<ControlGear> found;
        std::optional<QList<ControlGear>> ready;
        DaliLineSearch::Hooks hooks;
        KestUdpDali *link = rig.link.get();
        // The general step puts the search address on the bus first: that send fails.
        hooks.onProgress = [&found, &fail, link](const QList<ControlGear> &list) {
            found = list;
            // Arms the failure once. With an object already there, emplace would destroy it and
            // make a new one, and a second send would fail.
            if (!fail)
                fail.emplace(*link, QString());
        };
        hooks.onListReady = [&ready](const QList<ControlGear> &list) { ready = list; };
        const DaliLineSearch::Options options{.port = 0, .isExpansion = expansion, .isRandomize = false};
        const auto result = run(DaliLineSearch::run(*rig.link, DaliSearchStep{.isGeneralSearch = true}, options, hooks));
        QVERIFY(fail && fail->failed());
        // Puts back the message handler, and the socket if it is still parked, before the results
        // are checked. From here on no send is made to fail.
        fail.reset();
        // The run stores the list and leaves the line after the failure, yet the caller still gets
        // the link's own first error.
        QCOMPARE(result.error, QStringLiteral("udp is not bound!"));
        QCOMPARE(found.size(), foundKept);
        const QList<ControlGear> left = listed.mid(0, oldKept) + found;
        QCOMPARE(storedList(*rig.gw, 0), left);
        // Compares for more writes than before, not for a fixed number, since how many datagrams
        // one list takes does not matter here.
        QCOMPARE(eepromWrites(*rig.gw).size() > writesBefore, written);
        QCOMPARE(ready.has_value(), written);
        if (ready)
            QCOMPARE(*ready, left);
        QCOMPARE(mismatch(rig, found), QString());
        QCOMPARE(leftInitialising(rig), QString());
    }

    // A gear found again takes its old row (same random address, or the short address it was
    // given); the others follow in the order found.
    void mergedList_data() {
        QTest::addColumn<QList<ControlGear>>("old");
        QTest::addColumn<QList<ControlGear>>("found");
        QTest::addColumn<QList<ControlGear>>("expected");
        // The b variants each change one thing: bAgain keeps both addresses, bMoved keeps the
        // random address and takes short address 3, and bNewRandom keeps short address 1 under a
        // new random address. d also has short address 3, which makes bMoved match two old rows at
        // once.
        const ControlGear a{0, 0x100000, 6, 0}, b{0, 0x200000, 6, 1}, c{0, 0x300000, 6, 2};
        const ControlGear bAgain{0, 0x200000, 8, 1}, bMoved{0, 0x200000, 6, 3}, bNewRandom{0, 0x250000, 6, 1};
        const ControlGear d{0, 0x400000, 6, 3}, e{0, 0x500000, 6, 4};
        QTest::newRow("nothing old") << QList<ControlGear>{} << QList<ControlGear>{a, b} << QList<ControlGear>{a, b};
        QTest::newRow("new gear follow") << QList<ControlGear>{a, b} << QList<ControlGear>{d, e}
                                         << QList<ControlGear>{a, b, d, e};
        QTest::newRow("same random and address") << QList<ControlGear>{a, b, c} << QList<ControlGear>{bAgain}
                                                 << QList<ControlGear>{a, bAgain, c};
        QTest::newRow("same random, other address") << QList<ControlGear>{a, b, c} << QList<ControlGear>{bMoved}
                                                    << QList<ControlGear>{a, bMoved, c};
        // bNewRandom matches b through short address 1 and takes its place in the middle. d
        // matches no old row by either address, so it goes to the end.
        QTest::newRow("new random, same address") << QList<ControlGear>{a, b, c} << QList<ControlGear>{bNewRandom, d}
                                                  << QList<ControlGear>{a, bNewRandom, c, d};
        // Its random address in one row, the address it was given in another: one row stays.
        QTest::newRow("two rows of one gear") << QList<ControlGear>{a, b, d} << QList<ControlGear>{bMoved}
                                              << QList<ControlGear>{a, bMoved};
    }
    void mergedList() {
        QFETCH(QList<ControlGear>, old);
        QFETCH(QList<ControlGear>, found);
        QFETCH(QList<ControlGear>, expected);
        QCOMPARE(DaliLineSearch::merged(old, found), expected);
    }

    // A listed gear that lost its short address is found again by an expansion: three rows for
    // three gear, stored, each at the address its row gives.
    void expansionReplacesRefoundRow_data() {
        QTest::addColumn<bool>("randomize");
        QTest::newRow("random address kept") << false;
        QTest::newRow("randomised") << true;
    }
    void expansionReplacesRefoundRow() {
        QFETCH(bool, randomize);
        const QList<ControlGear> listed{{0, 0x100000, 6, 0}, {0, 0x200000, 6, 1}, {0, 0x300000, 6, 2}};
        Rig rig(QStringLiteral("127.0.41.13"),
                {gearByRandom(0x100000, {}, 0), gearByRandom(0x200000), gearByRandom(0x300000, {}, 2)}, kToolScale,
                kSimScale);
        storeList(*rig.gw, 0, listed);
        const DaliLineSearch::Options options{.port = 0, .isExpansion = true, .isRandomize = randomize};
        const auto result = run(DaliLineSearch::run(*rig.link, DaliSearchStep{}, options));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.value->found.size(), 1);
        const ControlGear again = result.value->found[0];
        // Addresses 0 and 2 are taken by the other two gear, so 1 is the first free one, and the
        // gear gets back the address its old row gives.
        QCOMPARE(again.shortAddr, 1);
        // After randomising, the random address cannot be foretold. The old row is then found
        // through short address 1 alone, which is why the row count must stay at three in both
        // cases.
        if (!randomize)
            QCOMPARE(again.addrHML, 0x200000);
        const QList<ControlGear> expected{listed[0], again, listed[2]};
        QCOMPARE(result.value->written, expected);
        QCOMPARE(storedList(*rig.gw, 0), expected);
        QCOMPARE(mismatch(rig, expected), QString());
    }

    // ---- Move a short address ----------------------------------------------------------------

    // INITIALISE, the gear's random address as the search address, PROGRAM SHORT ADDRESS twice,
    // TERMINATE; then the list with the new address, sorted, is stored.
    void moveShortAddress_data() {
        QTest::addColumn<int>("port");
        QTest::newRow("port 0") << 0;
        QTest::newRow("port 1") << 1;
    }
    void moveShortAddress() {
        QFETCH(int, port);
        const QList<ControlGear> list{{port, 0x100000, 6, 0}, {port, 0x200000, 8, 1}, {port, 0x300000, 6, 2}};
        const QList<Gear> gear{gearByRandom(0x100000, {}, 0), gearByRandom(0x200000, {8}, 1),
                               gearByRandom(0x300000, {}, 2)};
        // The gear go on one port and the other stays empty, so a move that addressed the wrong
        // port would find nothing to change.
        Rig rig(QStringLiteral("127.0.41.7"), port == 0 ? gear : QList<Gear>{}, 0.25, 1.0, true,
                port == 1 ? gear : QList<Gear>{});
        storeList(*rig.gw, port, list);
        QList<ControlGear> ready;
        const std::function<void(const QList<ControlGear> &)> onListReady = [&ready](const QList<ControlGear> &l) {
            ready = l;
        };
        const auto moved = run(DaliShortAddress::move(*rig.link, port, list, 0, 10, onListReady));
        QVERIFY2(moved.ok(), qPrintable(moved.error));

        // The moved gear goes from first to last, since the list is sorted by short address: 1, 2,
        // 10. Its random address stays as it was.
        const QList<ControlGear> expected{list[1], list[2], {port, 0x100000, 6, 10}};
        QCOMPARE(*moved.value, expected);
        QCOMPARE(ready, expected);
        QCOMPARE(storedList(*rig.gw, port), expected);
        using namespace DaliCmd;
        // Random address 0x100000 is sent as three bytes: 0x10, 0, 0. INITIALISE must go to all
        // gear, because the one to be moved already has a short address and the form for
        // unaddressed gear would pass it by.
        const QList<ByteList> frames = times(4, {Initialise, InitialiseAll}) + times(4, {SearchAddrH, 0x10}) +
                                       times(4, {SearchAddrM, 0}) + times(4, {SearchAddrL, 0}) +
                                       times(4, {ProgramShortAddress, shortAddressCommand(10)}) +
                                       times(4, {Terminate, 0});
        QCOMPARE(rig.frames(port), frames);
        QCOMPARE(rig.gw->dali().gear(port, 0).shortAddress, 10);
        // The neighbours keep their addresses although they were initialised too: only the gear
        // whose random address equals the search address takes PROGRAM SHORT ADDRESS.
        QCOMPARE(rig.gw->dali().gear(port, 1).shortAddress, 1);
        QCOMPARE(rig.gw->dali().gear(port, 2).shortAddress, 2);
        QCOMPARE(leftInitialising(rig, port), QString());
    }

    // A send that fails half way: TERMINATE still goes out, the failure comes back, and neither the
    // list nor the gateway's table changes.
    void moveFailureStillTerminates() {
        const QList<ControlGear> list{{0, 0x100000, 6, 0}, {0, 0x200000, 6, 1}};
        Rig rig(QStringLiteral("127.0.41.8"), {gearByRandom(0x100000, {}, 0), gearByRandom(0x200000, {}, 1)}, 0.25);
        storeList(*rig.gw, 0, list);
        // Taken over the whole memory, so a stray write outside the device list would show up as
        // well.
        const QByteArray before = rig.gw->eeprom();
        bool ready = false;
        const std::function<void(const QList<ControlGear> &)> onListReady = [&ready](const QList<ControlGear> &) {
            ready = true;
        };
        // Declared outside the block so the outcome outlives the FailOneSend object, whose
        // destructor restores the handler before the checks begin.
        std::optional<testsupport::Outcome<QList<ControlGear>>> moved;
        {
            const ByteList program{DaliCmd::ProgramShortAddress, DaliCmd::shortAddressCommand(7)};
            FailOneSend fail(*rig.link,
                             Kest::byteListToHexString(rig.link->extHeader + KestUdpDali::daliDatagramBody(program, 0)));
            moved = run(DaliShortAddress::move(*rig.link, 0, list, 1, 7, onListReady));
            QVERIFY(fail.failed());
        }
        QCOMPARE(moved->error, QStringLiteral("udp is not bound!"));
        using namespace DaliCmd;
        // No PROGRAM SHORT ADDRESS frame appears: its first send fails and the rest are not tried.
        // TERMINATE is the next send, finds the socket back and arrives in full. Without it the
        // gear would stay in the initialisation state.
        const QList<ByteList> frames = times(4, {Initialise, InitialiseAll}) + times(4, {SearchAddrH, 0x20}) +
                                       times(4, {SearchAddrM, 0}) + times(4, {SearchAddrL, 0}) +
                                       times(4, {Terminate, 0});
        QCOMPARE(rig.frames(0), frames);
        QCOMPARE(leftInitialising(rig), QString());
        QCOMPARE(rig.gw->dali().gear(0, 1).shortAddress, 1);
        // The hook announces a list about to be stored. Calling it here would show an address the
        // gear does not have.
        QVERIFY(!ready);
        QCOMPARE(rig.gw->eeprom(), before);
    }

    // ---- Gear parameters ---------------------------------------------------------------------

    // One query each in the table's order, the fade pair with one; each value reported as it comes.
    void readParams() {
        Rig rig(QStringLiteral("127.0.41.9"), {}, 0.2, 1.0, true, {gearByRandom(0x123456, {}, 9)});
        // A reference into the emulator: the values below are set straight on the gear on port 1,
        // and each is different, so two values swapped by the read would be noticed.
        gwsim::DaliGear &g = rig.gw->dali().gear(1, 0);
        g.maxLevel = 230;
        g.minLevel = 20;
        g.powerOnLevel = 100;
        g.systemFailureLevel = 50;
        g.fadeTime = 4;
        g.fadeRate = 7;
        QList<std::pair<int, int>> seen;
        const DaliGearParams::OnValue onValue = [&seen](DaliGearParams::Param p, int value) {
            seen << std::make_pair(int(p), value);
        };
        const auto values = run(DaliGearParams::read(*rig.link, 1, 9, onValue));
        QVERIFY2(values.ok(), qPrintable(values.error));
        // The values stand in the order of the Param numbers, which lets storeParam index them by
        // parameter.
        QCOMPARE(*values.value, (DaliGearParams::Values{230, 20, 100, 50, 4, 7}));
        using P = DaliGearParams;
        const QList<std::pair<int, int>> order{{P::MaxLevel, 230},    {P::MinLevel, 20}, {P::PowerOnLevel, 100},
                                               {P::FailureLevel, 50}, {P::FadeTime, 4},  {P::FadeRate, 7}};
        QCOMPARE(seen, order);
        using namespace DaliCmd;
        // Six values take five queries. In DALI one answer holds the fade time in its upper four
        // bits and the fade rate in its lower four, so 4 and 7 come back together as 0x47.
        const QList<ByteList> frames{{shortAddressCommand(9), QueryMaxLevel},
                                     {shortAddressCommand(9), QueryMinLevel},
                                     {shortAddressCommand(9), QueryPowerOnLevel},
                                     {shortAddressCommand(9), QuerySystemFailureLevel},
                                     {shortAddressCommand(9), QueryFadeTimeFadeRate}};
        QCOMPARE(rig.frames(1), frames);
        QVERIFY(rig.frames(0).isEmpty());
    }

    // A gear that stops answering: the values before the failure have been reported, the failure
    // is the link's.
    void readParamsFailureKeepsWhatCame() {
        Rig rig(QStringLiteral("127.0.41.10"), {gearByRandom(0x123456, {}, 3)}, 0.2);
        QList<int> seen;
        const DaliGearParams::OnValue onValue = [&](DaliGearParams::Param p, int) {
            seen << p;
            // The emulator goes silent from inside the callback for the second value, so the third
            // query, for the power-on level, is the first without an answer.
            if (p == DaliGearParams::MinLevel)
                rig.gw->setSilent(true);
        };
        const auto values = run(DaliGearParams::read(*rig.link, 0, 3, onValue));
        // The text names the answer the link was waiting for, on port 0. The read passes it on as
        // it is instead of returning a partial set of values.
        QCOMPARE(values.error, QStringLiteral("Cannot get responseKey - \"daliRes;daliPort=0\""));
        QCOMPARE(seen, (QList<int>{DaliGearParams::MaxLevel, DaliGearParams::MinLevel}));
    }

    // Each row stores through its own command (DTR0, then the command, each twice) and reads back.
    void storeParam_data() {
        QTest::addColumn<int>("param");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("command");
        // The values differ from row to row, and each row expects its own command, so a table
        // entry that points to a neighbour's command fails its row.
        QTest::newRow("max") << int(DaliGearParams::MaxLevel) << 200 << int(DaliCmd::SetMaxLevel);
        QTest::newRow("min") << int(DaliGearParams::MinLevel) << 40 << int(DaliCmd::SetMinLevel);
        QTest::newRow("power on") << int(DaliGearParams::PowerOnLevel) << 150 << int(DaliCmd::SetPowerOnLevel);
        QTest::newRow("failure") << int(DaliGearParams::FailureLevel) << 0 << int(DaliCmd::SetSystemFailureLevel);
        QTest::newRow("fade time") << int(DaliGearParams::FadeTime) << 7 << int(DaliCmd::SetFadeTime);
        QTest::newRow("fade rate") << int(DaliGearParams::FadeRate) << 2 << int(DaliCmd::SetFadeRate);
    }
    void storeParam() {
        QFETCH(int, param);
        QFETCH(int, value);
        QFETCH(int, command);
        Rig rig(QStringLiteral("127.0.41.11"), {}, 0.25, 1.0, true, {gearByRandom(0x123456, {}, 9)});
        const auto p = DaliGearParams::Param(param);
        // The table is indexed by the parameter number, so its rows must stand in the order of the
        // enum. A row inserted out of order would store through the wrong command.
        QCOMPARE(DaliGearParams::rows()[p].param, p);
        const auto stored = run(DaliGearParams::store(*rig.link, 1, 9, p, value));
        QVERIFY2(stored.ok(), qPrintable(stored.error));
        // The value has to be in DTR0 first, because the SET command carries none and takes it
        // from there. DALI gear act on such a configuration command only when it comes twice in
        // short succession.
        QCOMPARE(rig.frames(1), times(2, {DaliCmd::Dtr0, quint8(value)}) +
                                    times(2, {DaliCmd::shortAddressCommand(9), quint8(command)}));
        // Reads back through the gear, with no value callback. For the fade time and rate this
        // also shows that the one stored lands in its own half of the shared answer.
        const auto values = run(DaliGearParams::read(*rig.link, 1, 9));
        QVERIFY2(values.ok(), qPrintable(values.error));
        QCOMPARE((*values.value)[p], value);
    }
};

// Makes the main function that runs the test slots. The class with Q_OBJECT is defined in a .cpp,
// so its moc output has to be included at the end, after the full class; without it the link step
// would lack the meta-object.
QTEST_MAIN(TestGwProcedures)
#include "test_gw_procedures.moc"

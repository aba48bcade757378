// Firmware update: the file checks and the command sequence against the emulator over real UDP.
#include "link_rig.h"

#include "kest/kest_fw_update.h"
#include "zel_build_settings.h"

#include <QMap>
#include <QRandomGenerator>

using namespace linktest;
using testsupport::run;

// Makes the type usable as a test data column. The macro specializes a Qt template, so it has to
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
const QString kGwIp = QStringLiteral("127.0.32.2");
const QString kPeerIp = QStringLiteral("127.0.32.50");

// The seven-byte form shared by the init (16), erase (96) and exit (80) commands; only the second
// byte differs. The guard values come from the build settings, so the expected frames follow a
// change there.
QByteArray guardedFrame(int command) {
    return head({194, command, zel::build::commandGuard[0], zel::build::commandGuard[1], 0, zel::build::firmwareGuard, 5});
}

// The firmware commands that reached an emulator, as "init", "erase", "exit", "up <len>@<offset>",
// "read <len>@<offset>", in order.
QStringList firmwareTrace(const gwsim::GwSim &gw) {
    QStringList out;
    for (const QByteArray &f : receivedStartingWith(gw, head({194}))) {
        // Whole frames are compared, so a command with a wrong guard byte shows up as "other" and
        // breaks the expected trace instead of passing unnoticed. For the upload and read frames,
        // the minimum of 22 bytes covers the two 32-bit fields at offsets 14 (length) and 18
        // (offset).
        if (f == guardedFrame(16))
            out << QStringLiteral("init");
        else if (f == guardedFrame(96))
            out << QStringLiteral("erase");
        else if (f == guardedFrame(80))
            out << QStringLiteral("exit");
        else if (f.size() >= 22 && f.mid(2, 12) == "FIRMWARE.BIN" && (f[1] == 32 || f[1] == 64))
            out << QStringLiteral("%1 %2@%3")
                       .arg(f[1] == 32 ? QStringLiteral("up") : QStringLiteral("read"))
                       .arg(le32(f, 14))
                       .arg(le32(f, 18));
        else
            out << QStringLiteral("other ") + QString::fromLatin1(f.toHex('-'));
    }
    return out;
}

// Consecutive repeats (a request sent again after a time-out) collapsed into one entry.
QStringList collapsed(const QStringList &trace) {
    // Only neighbours are merged. A step that comes back later stays visible: "up 256@0", "up
    // 256@256", "up 256@0" remains three entries, so a wrong order is still caught.
    QStringList out;
    for (const QString &s : trace)
        if (out.isEmpty() || out.last() != s)
            out << s;
    return out;
}

// Flattens the callback's optional progress into an int, with -1 for none, so that the whole
// sequence of reports can be compared as one list.
struct Status {
    QString message;
    int progress;  // -1: none
    bool operator==(const Status &o) const { return message == o.message && progress == o.progress; }
};
} // namespace

class TestFwUpdate : public QObject {
    Q_OBJECT

    std::unique_ptr<KestUdpExt> udp;
    std::unique_ptr<gwsim::GwSim> gw;

    // Scales the link and the emulator together. If only the link's time-outs shrank, answers the
    // emulator sends at its normal pace could arrive too late and cause repeats.
    void setScale(double scale) {
        Kest::setTimeScale(scale);
        gw->setTimeScale(scale);
    }

private Q_SLOTS:
    void initTestCase() {
        udp = std::make_unique<KestUdpExt>();
        QVERIFY(udp->init());
        gw = startGw(gwConfig(kGwIp));
    }
    void init() {
        // Set again before each row, since some tests lower the scale to 0.1 and leave it there,
        // even when a check fails and returns early.
        setScale(0.25);
        gw->setFaults(gwsim::Faults{});
        gw->clearRecords();
    }
    void cleanupTestCase() {
        Kest::setTimeScale(1.0);
        gw.reset();
        udp.reset();
    }

    void checkFirmwareFile_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<std::optional<QString>>("reason");
        const auto ext = std::optional<QString>(KestFwUpdate::kWrongExtensionKey);
        const auto empty = std::optional<QString>(KestFwUpdate::kEmptyKey);
        const auto large = std::optional<QString>(KestFwUpdate::kTooLargeKey);
        QTest::newRow("bin") << QStringLiteral("/home/u/fw.bin") << qint64(1000) << std::optional<QString>();
        QTest::newRow("capitals") << QStringLiteral("C:/fw/FW.BIN") << qint64(1000) << std::optional<QString>();
        QTest::newRow("mixed case") << QStringLiteral("fw.Bin") << qint64(1) << std::optional<QString>();
        // The limit is 100 * 1024 = 102400 bytes and is itself accepted; an empty optional means
        // there is no objection to the file.
        QTest::newRow("exactly the limit") << QStringLiteral("fw.bin") << qint64(102400) << std::optional<QString>();
        QTest::newRow("one byte over") << QStringLiteral("fw.bin") << qint64(102401) << large;
        QTest::newRow("empty") << QStringLiteral("fw.bin") << qint64(0) << empty;
        QTest::newRow("other extension") << QStringLiteral("fw.bin.txt") << qint64(1000) << ext;
        QTest::newRow("no point") << QStringLiteral("firmwarebin") << qint64(1000) << ext;
        QTest::newRow("point in a folder only") << QStringLiteral("/a.bin/firmware") << qint64(1000) << ext;
        // Breaks both rules, and the extension is the one reported, so that check has to come
        // before the size check.
        QTest::newRow("too big with wrong extension") << QStringLiteral("fw.hex") << qint64(200000) << ext;
    }
    void checkFirmwareFile() {
        QFETCH(QString, path);
        QFETCH(qint64, size);
        QFETCH(std::optional<QString>, reason);
        QCOMPARE(KestFwUpdate::checkFirmwareFile(path, size), reason);
    }

    void updateGoesUpInPartsAndIsVerified() {
        const QByteArray img = testsupport::randomBytes(1000, 1);
        testsupport::LogCapture log;
        QList<Status> statuses;
        const auto out = run(KestFwUpdate::updateFirmware(
            *udp, kGwIp, toList(img),
            [&](const QString &m, std::optional<int> p) { statuses << Status{m, p.value_or(-1)}; }));
        QVERIFY2(out.ok(), qPrintable(out.error));

        const QStringList expectedTrace{
            QStringLiteral("init"),        QStringLiteral("erase"),       QStringLiteral("up 256@0"),
            QStringLiteral("up 256@256"),  QStringLiteral("up 256@512"),  QStringLiteral("up 232@768"),
            QStringLiteral("read 256@0"),  QStringLiteral("read 256@256"), QStringLiteral("read 256@512"),
            QStringLiteral("read 232@768"), QStringLiteral("exit")};
        const QStringList trace = firmwareTrace(*gw);
        // Compared in collapsed form so that a command repeated after a shortened time-out does
        // not fail the test. The raw trace is still used below to count the uploads.
        QCOMPARE(collapsed(trace), expectedTrace);
        // Parts are acknowledged at once, so none goes up twice.
        QCOMPARE(trace.count(QStringLiteral("up 256@0")), 1);
        QCOMPARE(gw->firmwarePartsAcknowledged(), 4);

        // Percentages are the bytes sent so far over the total, cut down to whole numbers: 256 of
        // 1000 gives 25, 512 gives 51 and 768 gives 76. The phase messages carry no progress.
        const QList<Status> expectedStatus{
            {QStringLiteral("Initializing"), -1},     {QStringLiteral("Erasing"), -1},
            {QStringLiteral("Uploading"), -1},        {QStringLiteral("Uploading - 25 %"), 25},
            {QStringLiteral("Uploading - 51 %"), 51}, {QStringLiteral("Uploading - 76 %"), 76},
            {QStringLiteral("Uploading - 100 %"), 100}, {QStringLiteral("Verifying"), -1},
            {QStringLiteral("Exiting"), -1}};
        QCOMPARE(statuses, expectedStatus);

        QCOMPARE(gw->firmwareImage(), img);
        QVERIFY(!gw->firmwareUpdateActive());
        // the image is logged in hex before it goes up
        const QString hex = QString::fromLatin1(img.toHex('-').toUpper());
        QCOMPARE(log.linesStartingWith(hex + QStringLiteral(" - ")).size(), 1);
        // upload frames carry the part after the 22-byte head, with no end byte
        const auto parts = receivedStartingWith(*gw, head({194, 32}));
        // Index 3 is the fourth part only if no part was repeated, which the checks above make
        // likely to show first. It holds the remainder: 1000 - 3 * 256 = 232 bytes.
        QCOMPARE(parts[3].size(), 22 + 232);
        QCOMPARE(parts[3].mid(22), img.mid(768));
    }

    void failuresCloseTheUpdate_data() {
        QTest::addColumn<int>("fault");  // 0 corrupt read-back, 1 silent, 2 dies after two parts
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("trace");  // collapsed
        // Verification stops at the first part that differs, so a single read is followed directly
        // by the exit.
        QTest::newRow("corrupt read-back")
            << 0 << QStringLiteral("Verify Error!")
            << QStringList{QStringLiteral("init"), QStringLiteral("erase"), QStringLiteral("up 256@0"),
                           QStringLiteral("up 256@256"), QStringLiteral("up 256@512"), QStringLiteral("up 232@768"),
                           QStringLiteral("read 256@0"), QStringLiteral("exit")};
        // Even when the init gets no answer the exit is still sent, and the erase is not, so the
        // old image is left alone.
        QTest::newRow("silent") << 1 << QStringLiteral("Unable to read auto generated key = ")
                                << QStringList{QStringLiteral("init"), QStringLiteral("exit")};
        // The first two parts are answered and the third, at offset 512, is not; the fourth must
        // never be tried.
        QTest::newRow("dies mid-upload")
            << 2 << QStringLiteral("Unable to read auto generated key = ")
            << QStringList{QStringLiteral("init"), QStringLiteral("erase"), QStringLiteral("up 256@0"),
                           QStringLiteral("up 256@256"), QStringLiteral("up 256@512"), QStringLiteral("exit")};
    }
    void failuresCloseTheUpdate() {
        QFETCH(int, fault);
        QFETCH(QString, error);
        QFETCH(QStringList, trace);
        setScale(0.1);  // the retries of 1000 and 2000 ms time-outs
        switch (fault) {
        case 0: gw->setCorruptReadBack(true); break;
        case 1: gw->setSilent(true); break;
        case 2: gw->setDieAfterFirmwareParts(2); break;
        }
        testsupport::LogCapture log;
        const QByteArray img = testsupport::randomBytes(1000, 2);
        const auto out = run(KestFwUpdate::updateFirmware(*udp, kGwIp, toList(img)));
        QVERIFY(!out.ok());
        QVERIFY2(out.error.startsWith(error), qPrintable(out.error));
        const QStringList seen = firmwareTrace(*gw);
        QCOMPARE(collapsed(seen), trace);
        // an unanswered request goes out four times (two retries and the last repetition)
        if (fault == 1) {
            QCOMPARE(seen.count(QStringLiteral("init")), 4);
            QCOMPARE(seen.count(QStringLiteral("exit")), 4);
        }
        if (fault == 2) {
            QCOMPARE(seen.count(QStringLiteral("up 256@512")), 4);
            // Two acknowledged parts of 256 bytes are all the emulator has kept.
            QCOMPARE(gw->firmwareImage(), img.left(512));
        }
        QVERIFY(!log.linesStartingWith(out.error).isEmpty());
    }

    void uploadNeedsThePositiveAnswer() {
        // Outside an update the emulator refuses parts with 194, 33, 0.
        setScale(0.1);
        // Makes sure that no update is open, which is the precondition for a refusal. The records
        // are cleared afterwards so that the exit and its answer do not count in the checks below.
        QVERIFY(run(udp->fwUploadExit(kGwIp)).ok());
        gw->clearRecords();
        const auto out = run(udp->fwUpload(toList(testsupport::randomBytes(100, 3)), 100, kGwIp, {}));
        QVERIFY(!out.ok());
        QVERIFY(out.error.startsWith(QStringLiteral("Unable to read auto generated key = ")));
        // A refusal is handled like silence: the part goes out four times, each one is answered
        // with a refusal, and the call then ends with the same error as a time-out. An accepted
        // part would have 1 as the third byte of its answer.
        QCOMPARE(firmwareTrace(*gw), QStringList(4, QStringLiteral("up 100@0")));
        QCOMPARE(gw->sent().size(), 4);
        QCOMPARE(gw->sent()[0].bytes.left(3), head({194, 33, 0}));
    }

    // An image the gateway cannot take is refused before the first frame: an erase would leave
    // it without firmware.
    void unfitImageSendsNothing_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << 0 << KestFwUpdate::kEmptyKey;
        QTest::newRow("one byte over") << 102401 << KestFwUpdate::kTooLargeKey;
    }
    void unfitImageSendsNothing() {
        QFETCH(int, size);
        QFETCH(QString, reason);
        const auto out = run(KestFwUpdate::updateFirmware(*udp, kGwIp, toList(QByteArray(size, 'x'))));
        QCOMPARE(out.error, reason);
        // Gives a frame that was sent by mistake time to arrive; checking at once could find the
        // list empty too early.
        QTest::qWait(50);
        QVERIFY(gw->received().isEmpty());
        QVERIFY(!gw->firmwareUpdateActive());
    }

    // A cancelled update goes no further than where it was told: cancelled before the erase, the
    // image is never erased; during the upload, no part follows. Either way it is closed.
    void cancelledUpdateCloses_data() {
        QTest::addColumn<int>("cancelAtPercent");  // -1: before it starts
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("before the erase") << -1 << QStringList{"init", "exit"};
        QTest::newRow("after the first part") << 25 << QStringList{"init", "erase", "up 256@0", "exit"};
    }
    void cancelledUpdateCloses() {
        QFETCH(int, cancelAtPercent);
        QFETCH(QStringList, expected);
        setScale(0.1);
        // The callback and the updater hold the same flag, so a change made during the upload is
        // seen by the running update. With -1 it is already set at the start, yet init and exit
        // still go out.
        auto cancelled = std::make_shared<bool>(cancelAtPercent < 0);
        // Reports without progress never cancel. With 25 the flag is set by the first percentage,
        // 256 of 1000 bytes, so the part at offset 256 must not follow.
        const KestFwUpdate::StatusCallback onStatus = [cancelled, cancelAtPercent](const QString &, std::optional<int> p) {
            if (p && *p >= cancelAtPercent) *cancelled = true;
        };
        const auto out = run(KestFwUpdate::updateFirmware(*udp, kGwIp, toList(testsupport::randomBytes(1000, 3)), onStatus,
                                                          cancelled));
        QCOMPARE(out.error, KestFwUpdate::kCancelledText);
        QCOMPARE(collapsed(firmwareTrace(*gw)), expected);
        QVERIFY(!gw->firmwareUpdateActive());
    }

    void uploadLengthMismatchSendsNothing() {
        // The stated length is tried one too high for the whole upload and one too low for a
        // single part; both levels must refuse by themselves before sending.
        const auto whole = run(udp->fwUpload(toList(testsupport::randomBytes(100, 4)), 101, kGwIp, {}));
        QCOMPARE(whole.error, QStringLiteral("dataUpload.length does not equal to dataUploadLength!"));
        const auto part = run(udp->_fwUploadPart(toList(testsupport::randomBytes(100, 4)), 99, kGwIp, 0));
        QCOMPARE(part.error, QStringLiteral("dataUpload.length does not equal to dataUploadLength!"));
        QTest::qWait(50);
        QVERIFY(gw->received().isEmpty());
    }

    // A gateway that keeps every part but gives one back a byte short: the lengths differ, so the
    // verification fails even though every byte it returned is right.
    void shortReadBackFailsVerification() {
        setScale(0.1);
        // Declared before the peer because the peer's handler refers to it: locals are destroyed
        // in reverse order, so the map outlives the handler.
        QMap<quint32, QByteArray> flash;
        RawPeer peer(kPeerIp, [&](int, const QByteArray &r) -> QList<RawPeer::Answer> {
            // Seven bytes means init, erase or exit. The answer is the same frame with its second
            // byte raised by one, for example 16 to 17.
            if (r.size() == 7) {
                QByteArray a = r;
                a[1] = char(r[1] + 1);
                return {{a}};
            }
            if (r[1] == 32) {
                flash[le32(r, 18)] = r.mid(22);
                return {{head({194, 33, 1})}};
            }
            // What remains is a read request. Its answer repeats the 22-byte head with 65 in place
            // of 64 and then gives the stored part; the one at offset 256 comes back with 255
            // bytes instead of 256.
            QByteArray a = r.left(22);
            a[1] = char(65);
            const QByteArray part = flash.value(le32(r, 18));
            return {{a + (le32(r, 18) == 256 ? part.left(part.size() - 1) : part)}};
        });
        const QByteArray img = testsupport::randomBytes(600, 5);
        const auto out = run(KestFwUpdate::updateFirmware(*udp, kPeerIp, toList(img)));
        QCOMPARE(out.error, QStringLiteral("Verify Error!"));
        // The peer did store the second part in full, so the failure comes from the length of the
        // answer and not from a damaged upload.
        QCOMPARE(flash.value(256), img.mid(256, 256));
        // The update is closed with the exit command after a failed verification too.
        QCOMPARE(peer.requests().last(), guardedFrame(80));
    }
};

// Runs the tests with a QCoreApplication, so the sockets get an event loop without a display. The
// .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFwUpdate)
#include "test_fw_update.moc"

// Input from outside, checked before it can do harm: which addresses stand for one gateway (a
// command's target, a gateway's own address and mask), control characters escaped for a terminal
// and for JSON, and the small-file reader and writer that refuse devices, FIFOs and huge files.
#include "kest/kest.h"
#include "kest/kest_address_check.h"
#include "kest/kest_escape.h"
#include "kest/kest_file.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#endif

using Fault = KestAddressCheck::Fault;
// Lets Fault be stored in a QVariant, which QTest::addColumn and QFETCH need for the fault
// columns. The macro must stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(Fault)

namespace {
using Subnet = KestAddressCheck::Subnet;
// The first part goes into the highest byte: ip4(10, 213, 0, 5) is 0x0AD50005. Each part is
// converted before the shift, since 192 << 24 does not fit in a signed int. Parts are expected to
// be 0 to 255; nothing here checks them.
constexpr quint32 ip4(int a, int b, int c, int d) { return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d); }

#ifdef Q_OS_UNIX
// stat follows links, so a link to a FIFO counts as one. A path that does not exist gives false,
// the same as a file of another kind.
bool isFifo(const QString &path) {
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}
bool isCharDevice(const QString &path) {
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}
#endif

// The reason a read or write was refused, and how long the refusal took.
struct Refusal {
    // Holds the message of the KestError that was caught.
    QString reason;  // empty: not refused
    qint64 ms = 0;
};
// Turns the exception from readWhole into a value, so that a test can check the message and the
// time together. The content read is thrown away. Only KestError is caught; an exception of
// another type goes on to QtTest and fails the test.
Refusal readRefusal(const QString &path, qint64 max = KestFile::kMaxDocumentSize) {
    QElapsedTimer clock;
    clock.start();
    Refusal r;
    try {
        KestFile::readWhole(path, max);
    } catch (const KestError &e) {
        r.reason = e.message();
    }
    // Read after the try block, so the time is recorded whether the call succeeded or was refused.
    r.ms = clock.elapsed();
    return r;
}
// The counterpart for writing. When the path is accepted, the file is left holding "written",
// which writeReplacesARegularFileWhole relies on.
Refusal writeRefusal(const QString &path) {
    QElapsedTimer clock;
    clock.start();
    Refusal r;
    try {
        KestFile::writeWhole(path, QByteArray("written"));
    } catch (const KestError &e) {
        r.reason = e.message();
    }
    r.ms = clock.elapsed();
    return r;
}
} // namespace

// The address and escape tests work on values alone. The file tests share the folder dir, and
// writeRefusesWhatIsNoFile expects it to hold no regular file, so each test removes the files it
// made there.
class TestInputChecks : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

#ifdef Q_OS_LINUX
    // Stays null until the first row of the full-disk test that gets as far as mounting; later
    // rows then use the same disk.
    std::unique_ptr<QTemporaryDir> m_smallDisk;  // a tmpfs mounted on it, in this test's mount namespace
#endif

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void cleanupTestCase() {
#ifdef Q_OS_LINUX
        // The tmpfs has to go before the QTemporaryDir is destroyed, because a folder that is a
        // mount point cannot be removed. MNT_DETACH takes the mount away even if something still
        // has it open.
        if (m_smallDisk)
            ::umount2(QFile::encodeName(m_smallDisk->path()).constData(), MNT_DETACH);
#endif
    }

    // ---- Addresses ---------------------------------------------------------------------------

    void target_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<Fault>("fault");
        QTest::newRow("host") << "10.213.0.5" << Fault::none;
        QTest::newRow("loopback host") << "127.0.0.2" << Fault::none;
        QTest::newRow("host of another subnet") << "10.214.0.255" << Fault::none;
        QTest::newRow("last byte 255 inside a /16") << "192.168.1.255" << Fault::none;
        QTest::newRow("limited broadcast") << "255.255.255.255" << Fault::limitedBroadcast;
        QTest::newRow("subnet broadcast") << "10.213.0.255" << Fault::broadcastAddress;
        QTest::newRow("subnet network") << "10.213.0.0" << Fault::networkAddress;
        QTest::newRow("/16 broadcast") << "192.168.255.255" << Fault::broadcastAddress;
        QTest::newRow("loopback broadcast") << "127.255.255.255" << Fault::broadcastAddress;
        QTest::newRow("0.0.0.0") << "0.0.0.0" << Fault::unspecified;
        QTest::newRow("multicast, first") << "224.0.0.1" << Fault::multicast;
        QTest::newRow("multicast, last") << "239.255.255.250" << Fault::multicast;
        QTest::newRow("three parts") << "10.213.0" << Fault::notIpv4;
        QTest::newRow("part above 255") << "256.1.1.1" << Fault::notIpv4;
        QTest::newRow("IPv6") << "::1" << Fault::notIpv4;
        QTest::newRow("empty") << "" << Fault::notIpv4;
    }
    void target() {
        QFETCH(QString, ip);
        QFETCH(Fault, fault);
        // A fixed list is passed in, so the outcome does not depend on the network of the computer
        // that runs the test.
        const QList<Subnet> subnets{{ip4(10, 213, 0, 0), 24}, {ip4(127, 0, 0, 0), 8}, {ip4(192, 168, 0, 0), 16}};
        QCOMPARE(KestAddressCheck::checkTarget(ip, subnets), fault);
        const QString reason = KestAddressCheck::describe(fault, ip);
        // An empty description is the sign for "no fault", so it must be empty for Fault::none and
        // for nothing else.
        QCOMPARE(reason.isEmpty(), fault == Fault::none);
        if (fault != Fault::none)
            QVERIFY2(reason.contains(ip), qPrintable(reason));
    }

    // This computer's own subnets: the test's namespace has loopback and 10.213.0.1/24.
    void localSubnetsOfThisComputer() {
        const QList<Subnet> local = KestAddressCheck::localSubnets();
        QVERIFY(local.contains(Subnet{ip4(127, 0, 0, 0), 8}));
        QVERIFY(local.contains(Subnet{ip4(10, 213, 0, 0), 24}));
        QCOMPARE(KestAddressCheck::checkTarget(QStringLiteral("10.213.0.255")), Fault::broadcastAddress);
        QCOMPARE(KestAddressCheck::checkTarget(QStringLiteral("10.213.0.7")), Fault::none);
    }

    void mask_data() {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("prefix");  // -1: none
        QTest::newRow("/24") << "255.255.255.0" << Fault::none << 24;
        QTest::newRow("/1") << "128.0.0.0" << Fault::none << 1;
        QTest::newRow("/31") << "255.255.255.254" << Fault::none << 31;
        QTest::newRow("/32") << "255.255.255.255" << Fault::none << 32;
        QTest::newRow("hole") << "255.255.0.255" << Fault::maskNotContiguous << -1;
        QTest::newRow("reversed") << "0.255.255.255" << Fault::maskNotContiguous << -1;
        QTest::newRow("empty mask") << "0.0.0.0" << Fault::maskEmpty << 0;
        QTest::newRow("not an address") << "255.255.255" << Fault::notIpv4 << -1;
    }
    void mask() {
        QFETCH(QString, mask);
        QFETCH(Fault, fault);
        QFETCH(int, prefix);
        QCOMPARE(KestAddressCheck::checkMask(mask), fault);
        // prefixLength gives no value for a mask it cannot read; -1 stands for that, so it is not
        // mixed up with the real length 0.
        QCOMPARE(KestAddressCheck::prefixLength(mask).value_or(-1), prefix);
    }

    void hostAddress_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<Fault>("fault");
        QTest::newRow("host") << "192.168.1.10" << "255.255.255.0" << Fault::none;
        QTest::newRow("network") << "192.168.1.0" << "255.255.255.0" << Fault::networkAddress;
        QTest::newRow("broadcast") << "192.168.1.255" << "255.255.255.0" << Fault::broadcastAddress;
        QTest::newRow(".255 inside a /16") << "192.168.1.255" << "255.255.0.0" << Fault::none;
        QTest::newRow("/8 network") << "10.0.0.0" << "255.0.0.0" << Fault::networkAddress;
        QTest::newRow("/31 has no network address") << "192.168.1.0" << "255.255.255.254" << Fault::none;
        QTest::newRow("/32") << "192.168.1.255" << "255.255.255.255" << Fault::none;
        QTest::newRow("loopback") << "127.0.0.2" << "255.0.0.0" << Fault::loopback;
        QTest::newRow("0.0.0.0") << "0.0.0.0" << "255.255.255.0" << Fault::unspecified;
        QTest::newRow("limited broadcast") << "255.255.255.255" << "255.255.255.0" << Fault::limitedBroadcast;
        QTest::newRow("multicast") << "224.1.1.1" << "255.255.255.0" << Fault::multicast;
        // The address is fine in this row and the next, so the fault reported is that of the mask.
        QTest::newRow("mask with a hole") << "192.168.1.10" << "255.0.255.0" << Fault::maskNotContiguous;
        QTest::newRow("empty mask") << "192.168.1.10" << "0.0.0.0" << Fault::maskEmpty;
        QTest::newRow("not an address") << "192.168.1" << "255.255.255.0" << Fault::notIpv4;
    }
    void hostAddress() {
        QFETCH(QString, ip);
        QFETCH(QString, mask);
        QFETCH(Fault, fault);
        QCOMPARE(KestAddressCheck::checkHostAddress(ip, mask), fault);
    }

    // ---- Control characters ------------------------------------------------------------------

    void escapeText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Hall 2" << "Hall 2";
        // Each control character becomes a backslash, an x and two upper-case hex digits: the line
        // feed, code 10, turns into \x0A. The text then stays on one line.
        QTest::newRow("line feed forging a line") << "a\nFAKE 6.6.6.6" << "a\\x0AFAKE 6.6.6.6";
        QTest::newRow("terminal title") << "\x1b]0;owned\x07" << "\\x1B]0;owned\\x07";
        QTest::newRow("clear screen") << "\x1b[2J" << "\\x1B[2J";
        QTest::newRow("tab and return") << "a\tb\r" << "a\\x09b\\x0D";
        // Built from a QChar because a NUL in a plain literal would end the text and leave it
        // empty. The C1 rows do the same, since a lone byte such as 0x85 is not valid UTF-8.
        QTest::newRow("NUL") << QString(QChar(0)) << "\\x00";
        QTest::newRow("DEL") << "x\x7f" << "x\\x7F";
        QTest::newRow("C1 NEL") << QString(QChar(0x85)) << "\\x85";
        QTest::newRow("C1 CSI") << QString(QChar(0x9B)) + QStringLiteral("2J") << "\\x9B2J";
        // Marks the upper end of the escaped range: 0x9B above is replaced, while 0xA0 and
        // everything after it in this text stay as they are.
        QTest::newRow("after C1: no-break space, accents, CJK") << QString(QChar(0xA0)) + QStringLiteral("é中")
                                                               << QString(QChar(0xA0)) + QStringLiteral("é中");
    }
    void escapeText() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(KestEscape::controls(text), shown);
    }

    void escapeJson_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("dumped");
        QTest::newRow("plain") << "Hall" << QByteArray("{\"name\":\"Hall\"}");
        QTest::newRow("line feed") << "a\nb" << QByteArray("{\"name\":\"a\\nb\"}");
        QTest::newRow("escape") << "\x1b[2J" << QByteArray("{\"name\":\"\\u001b[2J\"}");
        QTest::newRow("DEL") << "\x7f" << QByteArray("{\"name\":\"\\u007f\"}");
        QTest::newRow("C1") << QString(QChar(0x85)) + QString(QChar(0x9F)) << QByteArray("{\"name\":\"\\u0085\\u009f\"}");
        QTest::newRow("no-break space and CJK stay UTF-8")
            << QString(QChar(0xA0)) + QStringLiteral("中") << QStringLiteral("{\"name\":\"\u00A0中\"}").toUtf8();
    }
    void escapeJson() {
        QFETCH(QString, text);
        QFETCH(QByteArray, dumped);
        nlohmann::ordered_json j;
        j["name"] = text.toStdString();
        const std::string out = KestEscape::json(j);
        QCOMPARE(QByteArray::fromStdString(out), dumped);
        // Parsing the output must give back the original text: the escapes change only how the
        // JSON is written, not what it says.
        QCOMPARE(QString::fromStdString(nlohmann::ordered_json::parse(out)["name"].get<std::string>()), text);
    }

    void escapeJsonReplacesInvalidUtf8() {
        nlohmann::ordered_json j;
        // The literal is split because b is a hex digit and would otherwise be read as part of
        // \xff. The byte 0xFF cannot occur in UTF-8, and nlohmann's dump throws on it by default;
        // here it has to come out as U+FFFD with the letters around it kept.
        j["name"] = std::string("a\xff" "b");
        QCOMPARE(QByteArray::fromStdString(KestEscape::json(j)), QStringLiteral("{\"name\":\"a\uFFFDb\"}").toUtf8());
    }

    // ---- Files -------------------------------------------------------------------------------

#ifdef Q_OS_UNIX
    // Each is refused before anything is read: quickly, with the reason, without blocking on a
    // FIFO that has no writer or reading an endless device.
    void readRefusesWhatIsNoSmallFile_data() {
        // The kind selects how the path is prepared and is also its name inside dir, unless it
        // begins with a slash and is then used as it stands.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FIFO without writer") << "fifo" << "not a regular file";
        QTest::newRow("endless device") << "/dev/zero" << "not a regular file";
        QTest::newRow("device node") << "/dev/null" << "not a regular file";
        QTest::newRow("pipe of a running program") << "pipe" << "not a regular file";
        QTest::newRow("link to a device") << "link" << "not a regular file";
        // The message gives the actual size and the limit: 100 * 1024 * 1024 is 104857600, and the
        // limit is 1048576. The next row is one byte over that limit, and
        // readTakesAFileUpToTheLimit covers the limit itself.
        QTest::newRow("100 MB file") << "huge" << "104857600 bytes, more than the 1048576";
        QTest::newRow("1 MiB and one byte") << "over" << "1048577 bytes, more than the 1048576";
        QTest::newRow("folder") << "folder" << "it is a folder";
        QTest::newRow("missing") << "missing" << "no such file";
    }
    void readRefusesWhatIsNoSmallFile() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // The system's own devices are only ever looked at, never written or removed.
        const bool systemDevice = kind.startsWith(QLatin1Char('/'));
        QString path = systemDevice ? kind : dir.filePath(kind);
        // -1 marks a descriptor that is not open; only the pipe row fills these in.
        int pipeFds[2] = {-1, -1};
        if (kind == QStringLiteral("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (systemDevice) {
            QVERIFY2(isCharDevice(path), qPrintable(path + QStringLiteral(" is no device here")));
        } else if (kind == QStringLiteral("pipe")) {
            QCOMPARE(::pipe(pipeFds), 0);
            // The pipe has data waiting and its write end stays open, so a reader would get two
            // bytes and then wait for an end that does not come. It must be refused for what it
            // is, not for being empty.
            QVERIFY(::write(pipeFds[1], "[\"", 2) == 2);
            path = QStringLiteral("/dev/fd/%1").arg(pipeFds[0]);
        } else if (kind == QStringLiteral("link")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QStringLiteral("huge") || kind == QStringLiteral("over")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // resize sets the length without writing the content, so the 100 MB file is quick to
            // make.
            QVERIFY(f.resize(kind == QStringLiteral("huge") ? 100 * 1024 * 1024 : KestFile::kMaxDocumentSize + 1));
        } else if (kind == QStringLiteral("folder")) {
            QVERIFY(QDir(dir.path()).mkpath(kind));
        }
        const Refusal r = readRefusal(path);
        // Closed before the checks, because a failing QVERIFY returns at once and would leave both
        // descriptors open.
        for (int fd : pipeFds)
            if (fd >= 0)
                ::close(fd);
        QVERIFY2(r.reason.startsWith(QStringLiteral("Cannot read %1: ").arg(path)), qPrintable(r.reason));
        QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
        // The time limit tells a refusal made up front from one that comes after reading or
        // waiting.
        QVERIFY2(r.ms < 500, qPrintable(QString::number(r.ms)));
        // For the link this removes the link itself, not the device it points to.
        if (!systemDevice)
            QFile::remove(path);
    }

    void readTakesAFileUpToTheLimit() {
        const QString path = dir.filePath(QStringLiteral("exact"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray content(int(KestFile::kMaxDocumentSize), 'x');
        QCOMPARE(f.write(content), content.size());
        // Closing flushes the buffered bytes; until then the file on disk could be shorter than
        // the limit being tested.
        f.close();
        QCOMPARE(KestFile::readWhole(path, KestFile::kMaxDocumentSize), content);
        // The firmware image limit is the caller's.
        QVERIFY(readRefusal(path, 102400).reason.contains(QStringLiteral("more than the 102400")));
        // Needed by writeRefusesWhatIsNoFile, which later expects no regular file in this folder.
        QFile::remove(path);
    }

    // Nothing but a regular file or a new name is written; a refused path keeps what it was.
    void writeRefusesWhatIsNoFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FIFO") << "fifo" << "not a regular file";
        QTest::newRow("device node") << "/dev/null" << "not a regular file";
        QTest::newRow("folder") << "folder" << "it is a folder";
        QTest::newRow("missing folder") << "no/such/x.json" << "does not exist";
        // 0xD800 is half of a surrogate pair. On its own it has no valid encoding, so the file
        // would end up under a different name from the one asked for.
        QTest::newRow("name the system cannot hold") << QString(QChar(0xD800)) + QStringLiteral(".json")
                                                     << "cannot be written unchanged";
    }
    void writeRefusesWhatIsNoFile() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const bool systemDevice = kind.startsWith(QLatin1Char('/'));
        const QString path = systemDevice ? kind : dir.filePath(kind);
        if (systemDevice)
            QVERIFY2(isCharDevice(path), qPrintable(path + QStringLiteral(" is no device here")));
        if (kind == QStringLiteral("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == QStringLiteral("folder"))
            QVERIFY(QDir(dir.path()).mkpath(kind));
        const Refusal r = writeRefusal(path);
        QVERIFY2(r.reason.startsWith(QStringLiteral("Cannot write ")), qPrintable(r.reason));
        QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
        QVERIFY(r.ms < 500);
        // Replacing the path by renaming a finished file over it would turn the FIFO into a
        // regular file without any error, so its type is checked again.
        if (kind == QStringLiteral("fifo"))
            QVERIFY(isFifo(path));
        if (systemDevice)
            QVERIFY(isCharDevice(path));
        // QDir::Files does not list the FIFO or the folder made above, so the list is empty unless
        // the refused write left a file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());  // no stray temporary file
        if (!systemDevice) {
            QFile::remove(path);
            // Only the folder row has something to remove here; for the other rows the call fails
            // and its result is ignored.
            QDir(dir.path()).rmdir(kind);
        }
    }
#endif

#ifdef Q_OS_LINUX
    // A write that does not fit on the disk says so in the system's words, and the file it was to
    // replace stays byte for byte as it was. The disk is a 64 KiB tmpfs in a mount namespace of
    // this test's own.
    void fullDiskSaysSoAndKeepsTheOldFile_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("existing");
        // The disk holds 64 * 1024 = 65536 bytes. 80 KiB is 81920, a little more than that, and 1
        // MiB is sixteen times as much.
        QTest::newRow("a little too big, over a file") << 80 * 1024 << true;
        QTest::newRow("far too big, over a file") << 1024 * 1024 << true;
        QTest::newRow("a little too big, new name") << 80 * 1024 << false;
    }
    void fullDiskSaysSoAndKeepsTheOldFile() {
        QFETCH(int, size);
        QFETCH(bool, existing);
        // Without root, or where the system does not allow a namespace of its own, the test is
        // skipped, not failed.
        if (::geteuid() != 0)
            QSKIP("a small disk of its own needs root (a mount namespace and a tmpfs)");
        if (!m_smallDisk) {
            // The order matters. First the process gets its own copy of the mounts, then that copy
            // is made private, and only then is the tmpfs mounted. Mounted earlier, it could
            // become visible to the rest of the system.
            if (::unshare(CLONE_NEWNS) != 0)
                QSKIP(qPrintable(QStringLiteral("no mount namespace: ") + QString::fromLocal8Bit(std::strerror(errno))));
            // Private, so that the tmpfs never shows outside this process.
            QCOMPARE(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
            m_smallDisk = std::make_unique<QTemporaryDir>();
            QVERIFY(m_smallDisk->isValid());
            QVERIFY2(::mount("tmpfs", QFile::encodeName(m_smallDisk->path()).constData(), "tmpfs", 0, "size=64k") == 0,
                     std::strerror(errno));
        }
        const QString path = QDir(m_smallDisk->path()).filePath(QStringLiteral("backup.json"));
        const QByteArray old = "{\"the old backup\": true}\n";
        // The disk is kept between rows, so a backup.json left by the row before must go, or the
        // "new name" row would start with a file.
        QFile::remove(path);
        // Outside the try block, so that a failure to write the old file ends the test and is not
        // taken for the expected refusal.
        if (existing)
            KestFile::writeWhole(path, old);
        QString reason;
        try {
            KestFile::writeWhole(path, QByteArray(size, 'x'));
        } catch (const KestError &e) {
            reason = e.message();
        }
        // The whole message is compared, so the path and the system's own text for the error must
        // both be in it.
        QCOMPARE(reason, QStringLiteral("Cannot write %1: No space left on device").arg(path));
        if (existing)
            QCOMPARE(testsupport::readFile(path), old);
        else
            QVERIFY(!QFile::exists(path));
        // No cut-off temporary file is left to fill the disk.
        QCOMPARE(QDir(m_smallDisk->path()).entryList(QDir::Files | QDir::Hidden),
                 existing ? QStringList{QStringLiteral("backup.json")} : QStringList());
    }
#endif

    void writeReplacesARegularFileWhole() {
        const QString path = dir.filePath(QStringLiteral("regular.json"));
        QVERIFY(writeRefusal(path).reason.isEmpty());
        QCOMPARE(KestFile::readWhole(path, 100), QByteArray("written"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Longer than "written", 24 bytes against 7, so that a write over the old content without
        // cutting it off would leave a tail and fail the comparison below.
        f.write("an older, longer content");
        f.close();
        QVERIFY(writeRefusal(path).reason.isEmpty());
        QCOMPARE(KestFile::readWhole(path, 100), QByteArray("written"));
        QFile::remove(path);
    }
};

// Nothing here needs a window system, so the guiless variant creates just a QCoreApplication.
QTEST_GUILESS_MAIN(TestInputChecks)
#include "test_input_checks.moc"

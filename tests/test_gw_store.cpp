// The gateway record, its JSON form, the stored gateway list (in the site database, the list of
// earlier versions read in once) and the UUID texts.
#include "core/dali_gws_storage.h"
#include "core/site_db.h"
#include "kest/dali_gw_info.h"
#include "kest/kest.h"
#include "kest/kest_uuid.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

using testsupport::run;

namespace {

// A complete record in which only uuid, IP and name vary. Its MAC is the same on each call, so two
// of these cannot stand in one stored list; entry() is for that.
DaliGwInfo gw(const QString &uuid, const QString &ip, const QString &name = QStringLiteral("GW")) {
    DaliGwInfo g;
    g.uuid = uuid;
    g.gateway = QStringLiteral("192.168.1.1");
    g.handshakeType = 17;
    g.ip = ip;
    g.mac = QStringLiteral("00-1A-2B-3C-4D-5E");
    g.name = name;
    g.submask = QStringLiteral("255.255.255.0");
    g.type = 12;
    return g;
}

// Valid JSON nested this deep, as text.
QString deep(int levels, bool objects = false) { return QString::fromLatin1(testsupport::deepJson(levels, objects)); }
// The start of the refusal for deep nesting; %1 takes the byte at which the first level too many
// opens.
constexpr const char *kTooDeep =
    "[json.exception.parse_error.101] parse error at byte %1: syntax error while parsing value - nested deeper than 16 levels";

// JSON texts written with ' for " to keep the test data readable.
QString js(const char *text) {
    // Replaces each single quote, so these texts cannot contain an apostrophe. They are read as
    // UTF-8 for names such as "Büro".
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

// A MAC of its own for each entry of a stored list, which holds a known MAC once.
QString macOf(int n) { return QStringLiteral("02-00-00-00-00-%1").arg(n, 2, 16, QLatin1Char('0')).toUpper(); }

// gw() with a MAC made from a number, written as two hexadecimal digits: 1 gives
// 02-00-00-00-00-01. Lists of several entries are built with it, because a MAC that repeats would
// be refused.
DaliGwInfo entry(const QString &uuid, const QString &ip, int mac, const QString &name = QStringLiteral("GW")) {
    DaliGwInfo g = gw(uuid, ip, name);
    g.mac = macOf(mac);
    return g;
}

// The list as earlier versions kept it in the preferences.
QStringList storedTexts() {
    // QSettings() finds its file by the organization and application names set in initTestCase(),
    // so this reads the same place as storeTexts().
    return QSettings().value(DaliGwsStorage::storageKey).toStringList();
}

// sync() writes the file at once. The tests on earlier lists read its raw bytes right afterwards
// and would otherwise compare an old state.
void storeTexts(const QStringList &texts) {
    QSettings s;
    s.setValue(DaliGwsStorage::storageKey, texts);
    s.sync();
}

QStringList ipsOf(const QList<DaliGwInfo> &list) {
    QStringList ips;
    for (const auto &g : list)
        ips << g.ip;
    return ips;
}

// The time stamp at the end of a log line. Its pattern is appended to other patterns, so the
// closing $ anchors the whole line, while the time itself is left open.
const QRegularExpression kLogTail(QStringLiteral(" - \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d+$"));

} // namespace

// Tests the record and its JSON form, then the stored list, then the UUID texts. The store tests
// share one pattern: makeStore() gives an initialized store, a known list is saved, one operation
// runs, and load() shows what the list has become. A failed operation is compared by its error
// text, and the list is loaded again to see that it did not change. run() carries a coroutine to
// its end and gives the outcome as ok(), error and value.
class TestGwStore : public QObject {
    Q_OBJECT

private:
    // Holds the settings and the database for the whole run. The directory is removed with the
    // test object, after cleanupTestCase() has closed the shared database.
    QTemporaryDir m_dir;

    // init() is a coroutine, so this small one awaits it and returns the store ready for use.
    // makeStore() is the plain call around it.
    QCoro::Task<DaliGwsStorage> initedStore() {
        DaliGwsStorage store;
        co_await store.init();
        co_return store;
    }
    // QFAIL expands to a plain return and does not compile in a function that returns a value, so
    // a failed init() ends the run through qFatal() instead.
    DaliGwsStorage makeStore() {
        auto out = run(initedStore());
        if (!out.ok())
            qFatal("init failed: %s", qPrintable(out.error));
        return *out.value;
    }

private Q_SLOTS:
    // The names and the temporary home must be set before settings or a database are opened. The
    // last two checks guard the user's own data: init() deletes the database and clears the
    // settings, so both have to lie inside m_dir.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("zel2dali-test"));
        QCoreApplication::setApplicationName(QStringLiteral("test_gw_store"));
        QVERIFY(testsupport::useTemporaryHome(m_dir));
        QVERIFY(QSettings().fileName().startsWith(m_dir.path()));
        QVERIFY(SiteDb::defaultPath().startsWith(m_dir.path()));
    }
    // Each test starts without a database and without the list of earlier versions.
    void init() {
        // Closes the shared database first, so that its files can be deleted and the next store
        // opens a new one.
        SiteDb::resetShared();
        const QString db = SiteDb::defaultPath();
        // Beside the database, SQLite may keep a write-ahead log and its index in the -wal and
        // -shm files. Left behind, they would belong to a database that no longer exists.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QVERIFY(!QFileInfo::exists(db + suffix) || QFile::remove(db + suffix));
        QSettings s;
        s.clear();
        s.sync();
    }
    // Closes the database before m_dir removes the directory it lies in.
    void cleanupTestCase() { SiteDb::resetShared(); }

    // ---- the record ----

    void jsonMembersInOrder() {
        // Compares the exact text, so the order of the members and the absence of blanks count as
        // well. The quotation marks in the name show that they are escaped on writing and come
        // back on reading.
        const auto g = gw(QStringLiteral("u-1"), QStringLiteral("10.0.0.7"), QStringLiteral("Hall \"A\""));
        QCOMPARE(QString::fromStdString(g.toJson()),
                 js("{'uuid':'u-1','gateway':'192.168.1.1','handshakeType':17,'ip':'10.0.0.7',"
                    "'mac':'00-1A-2B-3C-4D-5E','name':'Hall \\\"A\\\"','submask':'255.255.255.0','type':12}"));
        QCOMPARE(DaliGwInfo::fromJson(g.toJson()), g);
    }

    // Missing members and nulls are read as 0 or an empty text, members that are not known are
    // passed over, and their order is free. In the row with 16 levels the record's own object is
    // level 1 and deep(15) adds fifteen more, which is the deepest nesting still read.
    void fromJsonFillsGaps_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected"); // text form of the record read

        QTest::newRow("empty object") << "{}"
            << "DaliGwInfo(uuid: , gateway: , handshakeType: 0, ip: , mac: , name: , submask: , type: 0)";
        QTest::newRow("no mac") << js("{'uuid':'a','ip':'1.2.3.4','type':12,'handshakeType':16}")
            << "DaliGwInfo(uuid: a, gateway: , handshakeType: 16, ip: 1.2.3.4, mac: , name: , submask: , type: 12)";
        QTest::newRow("no type") << js("{'uuid':'a','mac':'AA-BB-CC-DD-EE-FF'}")
            << "DaliGwInfo(uuid: a, gateway: , handshakeType: 0, ip: , mac: AA-BB-CC-DD-EE-FF, name: , submask: , type: 0)";
        QTest::newRow("nulls") << js("{'uuid':null,'gateway':null,'handshakeType':null,'ip':null,'mac':null,'name':null,'submask':null,'type':null}")
            << "DaliGwInfo(uuid: , gateway: , handshakeType: 0, ip: , mac: , name: , submask: , type: 0)";
        // Fractions are cut towards zero: 16.9 becomes 16, and -12.7 becomes -12, not -13.
        QTest::newRow("fractions cut") << js("{'handshakeType':16.9,'type':-12.7}")
            << "DaliGwInfo(uuid: , gateway: , handshakeType: 16, ip: , mac: , name: , submask: , type: -12)";
        QTest::newRow("other order, extra member") << js("{'type':12,'extra':[1],'name':'Büro','ip':'10.1.1.1'}")
            << "DaliGwInfo(uuid: , gateway: , handshakeType: 0, ip: 10.1.1.1, mac: , name: Büro, submask: , type: 12)";
        // Brackets inside a text do not nest.
        QTest::newRow("16 levels, brackets in a text") << js("{'ip':'[[[{','extra':") + deep(15) + js(",'name':'}]]'}")
            << "DaliGwInfo(uuid: , gateway: , handshakeType: 0, ip: [[[{, mac: , name: }]], submask: , type: 0)";
        // Counting brackets without regard to quotation marks would refuse this record, although
        // its real nesting is one level.
        QTest::newRow("30,000 brackets in a text") << js("{'name':'") + QString(30000, QLatin1Char('[')) + js("'}")
            << "DaliGwInfo(uuid: , gateway: , handshakeType: 0, ip: , mac: , name: " + QString(30000, QLatin1Char('['))
                   + ", submask: , type: 0)";
    }
    void fromJsonFillsGaps() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        // Compares the text form, which names all eight members, so a gap filled with a wrong
        // value shows up too.
        QCOMPARE(DaliGwInfo::fromJson(json.toStdString()).toString(), expected);
    }

    // The error column holds the beginning of the message. For parse errors that is just the
    // library's error number, since the rest tells where and why reading stopped.
    void fromJsonRejects_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("error");
        QTest::newRow("array") << "[1,2]" << "[json.exception.type_error.302] type must be object, but is array";
        QTest::newRow("string") << "\"gw\"" << "[json.exception.type_error.302] type must be object, but is string";
        QTest::newRow("broken") << "{\"ip\":" << "[json.exception.parse_error.101]";
        QTest::newRow("empty text") << "" << "[json.exception.parse_error.101]";
        // A member of the wrong kind is refused, not converted: 3 is no address, and in the next
        // row '12' in quotes is no number.
        QTest::newRow("ip is a number") << js("{'ip':3}") << "Gateway record member \"ip\" must be a string, but is number";
        QTest::newRow("type is text") << js("{'type':'12'}") << "Gateway record member \"type\" must be a number, but is string";
        QTest::newRow("type too big") << js("{'type':1e30}") << "Gateway record member \"type\" is out of range";
        // 4294967296 is 2 to the power 32. Cut to 32 bits it would become 0 and pass for a valid
        // type, so the range has to be checked before the conversion.
        QTest::newRow("type beyond int") << js("{'type':4294967296}") << "Gateway record member \"type\" is out of range";
        // The JSON reader stops at a NUL byte; what came before it must not pass for the record.
        QTest::newRow("NUL after the record") << js("{'ip':'10.0.0.2'}") + QChar(0) + js("junk'")
                                              << "[json.exception.parse_error.101]";
        // Here nothing follows the NUL, and a blank stands before it. The record is complete, but
        // the text is refused all the same.
        QTest::newRow("NUL after a record and a blank") << js("{'ip':'10.0.0.2'} ") + QChar(0)
                                                        << "[json.exception.parse_error.101]";
        // Nesting is refused before the reader builds anything (30,000 levels overflowed the stack).
        QTest::newRow("17 levels") << js("{'ip':'10.0.0.2','extra':") + deep(16) + QStringLiteral("}")
                                   << QString::fromLatin1(kTooDeep).arg(41);
        // The byte named is the bracket that opens level 17. Bare arrays take one byte a level,
        // hence 17. In the row with 17 levels, 25 bytes up to the colon after 'extra' hold level
        // 1, so the sixteenth array bracket is at 25 + 16 = 41.
        QTest::newRow("30,000 arrays") << deep(30000) << QString::fromLatin1(kTooDeep).arg(17);
        // 81 is 16 × 5 + 1: each object level takes five bytes here, and the next brace opens
        // level 17.
        QTest::newRow("30,000 objects") << deep(30000, true) << QString::fromLatin1(kTooDeep).arg(81);
    }
    void fromJsonRejects() {
        QFETCH(QString, json);
        QFETCH(QString, error);
        try {
            DaliGwInfo::fromJson(json.toStdString());
            QFAIL("read without failure");
        } catch (const KestError &e) {
            // Failures of the JSON library have to arrive as KestError too; another exception type
            // would not be caught here. Only the start is compared, as the rows give no more.
            QVERIFY2(e.message().startsWith(error), qPrintable(e.message()));
        }
    }

    void textForm() {
        QCOMPARE(gw(QStringLiteral("u"), QStringLiteral("10.0.0.2")).toString(),
                 QStringLiteral("DaliGwInfo(uuid: u, gateway: 192.168.1.1, handshakeType: 17, ip: 10.0.0.2, "
                                "mac: 00-1A-2B-3C-4D-5E, name: GW, submask: 255.255.255.0, type: 12)"));
        // The list form is the records' own text form, separated by a comma and a blank, in
        // brackets; an empty list leaves just the brackets.
        QCOMPARE(daliGwInfoListToString({}), QStringLiteral("[]"));
        QCOMPARE(daliGwInfoListToString({gw("a", "1"), gw("b", "2")}),
                 QLatin1Char('[') + gw("a", "1").toString() + QStringLiteral(", ") + gw("b", "2").toString()
                     + QLatin1Char(']'));
    }

    void equalityAndHash_data() {
        // One row for each member of the record. A new member needs a row here and a case in the
        // switch below.
        QTest::addColumn<int>("field");
        for (int f = 0; f < 8; ++f)
            QTest::addRow("field %d", f) << f;
    }
    // The copy differs from the original in one member at a time, so a member left out of the
    // comparison makes its own row fail.
    void equalityAndHash() {
        QFETCH(int, field);
        const DaliGwInfo a = gw(QStringLiteral("u"), QStringLiteral("10.0.0.2"));
        DaliGwInfo b = a;
        QVERIFY(a == b);
        // Equal records must have equal hashes for the same seed, or a QSet would keep both.
        QCOMPARE(qHash(a, 7), qHash(b, 7));
        switch (field) {
        case 0: b.uuid += 'x'; break;
        case 1: b.gateway += 'x'; break;
        case 2: b.handshakeType = 16; break;
        case 3: b.ip += 'x'; break;
        case 4: b.mac += 'x'; break;
        case 5: b.name += 'x'; break;
        case 6: b.submask += 'x'; break;
        case 7: b.type = 13; break;
        }
        QVERIFY(!(a == b));
        // Three records go in and two stay: the second a is dropped as a duplicate, while b is
        // kept although it differs in just one member.
        QCOMPARE(QSet<DaliGwInfo>({a, b, a}).size(), 2);
    }

    // Fixes the way the hash is made: each member is hashed with the same seed and the results are
    // combined by exclusive or. A member added to the record has to be added to this expression as
    // well.
    void hashCombinesFieldsByXor() {
        const DaliGwInfo g = gw(QStringLiteral("u"), QStringLiteral("10.0.0.2"));
        const size_t seed = 99;
        const size_t expected = qHash(g.uuid, seed) ^ qHash(g.gateway, seed) ^ qHash(g.handshakeType, seed)
            ^ qHash(g.ip, seed) ^ qHash(g.mac, seed) ^ qHash(g.name, seed) ^ qHash(g.submask, seed)
            ^ qHash(g.type, seed);
        QCOMPARE(qHash(g, seed), expected);
    }

    // ---- the store ----

    void nothingStoredLoadsEmpty() {
        // An empty list is a success, not an error, and the database file exists by the end
        // although nothing was saved.
        auto store = makeStore();
        auto out = run(store.load());
        QVERIFY2(out.ok(), qPrintable(out.error));
        QVERIFY(out.value->isEmpty());
        QVERIFY(QFileInfo::exists(SiteDb::defaultPath()));
    }

    void beforeInitLoadDeleteSaveFail() {
        {
            // This store goes out of scope before the checks, but its entry stays in the database.
            // The comparison at the end needs it, to show that the failed calls changed nothing.
            auto first = makeStore();
            QVERIFY(run(first.add(entry("a", "10.0.0.2", 1))).ok());
        }
        const QString message = QStringLiteral("The site database is not opened!");
        QCOMPARE(DaliGwsStorage::notInitedMessage(), message);
        // Being initialized belongs to the store object: a store was already opened in this test,
        // yet this new one still fails until its own init().
        DaliGwsStorage store;
        QVERIFY(!store.isInited());
        QCOMPARE(run(store.load()).error, message);
        QCOMPARE(run(store.deleteByIp(QStringLiteral("10.0.0.2"))).error, message);
        QCOMPARE(run(store.save({})).error, message);
        QCOMPARE(run(store.followMove(macOf(1), QStringLiteral("10.0.0.9"), QString(), QString())).error, message);
        auto inited = makeStore();
        QCOMPARE(*run(inited.load()).value, QList<DaliGwInfo>{entry("a", "10.0.0.2", 1)});
    }

    // add() and update() treat a missing init() differently from the calls in the test above: they
    // end without an error and write a line to the log.
    void beforeInitAddUpdateOnlyLog() {
        DaliGwsStorage store;
        const QRegularExpression line(QStringLiteral("^\\[daliGwsStorage\\] The site database is not opened!")
                                      + kLogTail.pattern());
        // The expected message has to be announced before the call. The test fails if it does not
        // come, so this also checks that the line is logged.
        QTest::ignoreMessage(QtInfoMsg, line);
        auto added = run(store.add(entry("a", "10.0.0.2", 1)));
        QVERIFY2(added.ok(), qPrintable(added.error));
        QTest::ignoreMessage(QtInfoMsg, line);
        auto updated = run(store.update(entry("a", "10.0.0.3", 1)));
        QVERIFY2(updated.ok(), qPrintable(updated.error));
        // Nothing was opened, let alone written.
        QVERIFY(!QFileInfo::exists(SiteDb::defaultPath()));
        // The preferences are checked as well, so the entry has not gone into the old place
        // instead.
        QVERIFY(!QSettings().contains(DaliGwsStorage::storageKey));
    }

    // The addresses are added as .2, .3 and .1, so a list sorted by address would not match; the
    // order of adding is what counts.
    void addKeepsOrderForEveryStore() {
        auto store = makeStore();
        const auto a = entry(KestUuid::v1(), QStringLiteral("10.0.0.2"), 1, QStringLiteral("First"));
        const auto b = entry(KestUuid::v1(), QStringLiteral("10.0.0.3"), 2, QStringLiteral("Second"));
        const auto c = entry(KestUuid::v1(), QStringLiteral("10.0.0.1"), 3, QStringLiteral("Third"));
        QVERIFY(run(store.add(a)).ok());
        QVERIFY(run(store.add(b)).ok());
        QVERIFY(run(store.add(c)).ok());

        // A new store object, as each screen action makes, sees the same list.
        DaliGwsStorage other = makeStore();
        // load() logs the list it has read. The text is escaped because its brackets, parentheses
        // and dots would otherwise act as pattern signs.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(
            QStringLiteral("^\\[daliGwsStorage\\] ") + QRegularExpression::escape(daliGwInfoListToString({a, b, c}))
            + kLogTail.pattern()));
        auto out = run(other.load());
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(*out.value, (QList<DaliGwInfo>{a, b, c}));
        // The preferences store of earlier versions is only ever read.
        QVERIFY(!QSettings().contains(DaliGwsStorage::storageKey));
    }

    void listSurvivesOnDisk() {
        auto store = makeStore();
        const auto a = entry("a", "10.0.0.2", 1);
        const auto b = entry("b", "10.0.0.3", 2);
        QVERIFY(run(store.save({a, b})).ok());
        // Read the file itself on a connection of its own, as the command line would.
        SiteDb file(SiteDb::defaultPath());
        file.open();
        // A second connection sees only what has been committed, so this proves that save()
        // finished its work in the file and not just on the shared connection.
        QCOMPARE(DaliGwsStorage::read(file), (QList<DaliGwInfo>{a, b}));
        // And as the next run of the tool would.
        SiteDb::resetShared();
        // With the shared database reset, this store has to open the file anew; nothing held in
        // memory can answer for it.
        auto again = makeStore();
        QCOMPARE(*run(again.load()).value, (QList<DaliGwInfo>{a, b}));
    }

    // One address is one gateway however it is written, and a known MAC is one gateway whatever
    // its case or separator: such an add fails and changes nothing.
    void addDuplicateFails_data() {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("error");
        const QString ip = QStringLiteral("Duplicated IP!");
        const QString mac = QStringLiteral("Duplicated MAC!");
        QTest::newRow("same IP") << "c" << "127.0.0.10" << macOf(3) << ip;
        QTest::newRow("IP with a line break") << "c" << "127.0.0.10\n" << macOf(3) << ip;
        // Leading zeros do not make the number octal: 010 is read as ten, so this is the stored
        // 127.0.0.10.
        QTest::newRow("IP with leading zeros") << "c" << "127.000.000.010" << macOf(3) << ip;
        QTest::newRow("IP with blanks around") << "c" << " 127.0.0.10\t" << macOf(3) << ip;
        QTest::newRow("same MAC") << "c" << "10.0.0.9" << macOf(2) << mac;
        QTest::newRow("MAC in lower case") << "c" << "10.0.0.9" << macOf(2).toLower() << mac;
        // Colons and hyphens count as the same separator. The address in the MAC rows is free, so
        // the MAC alone causes the refusal.
        QTest::newRow("MAC with colons") << "c" << "10.0.0.9" << macOf(2).replace(QLatin1Char('-'), QLatin1Char(':')) << mac;
        QTest::newRow("MAC with blanks around") << "c" << "10.0.0.9" << QStringLiteral(" ") + macOf(2) + QStringLiteral(" ") << mac;
        // Address and MAC are both new here, so the clash can come only from the uuid "a", which
        // the first entry has.
        QTest::newRow("uuid of a stored entry") << "a" << "10.0.0.9" << macOf(3) << QStringLiteral("Duplicated entry!");
    }
    void addDuplicateFails() {
        QFETCH(QString, uuid);
        QFETCH(QString, ip);
        QFETCH(QString, mac);
        QFETCH(QString, error);
        auto store = makeStore();
        const QList<DaliGwInfo> before{entry("a", "127.0.0.10", 1), entry("b", "10.0.0.3", 2)};
        QVERIFY(run(store.save(before)).ok());
        DaliGwInfo other = entry(uuid, ip, 3, QStringLiteral("Other"));
        // The row's MAC replaces the one entry() made, so that its spelling reaches add()
        // unchanged.
        other.mac = mac;
        QCOMPARE(run(store.add(other)).error, error);
        QCOMPARE(*run(store.load()).value, before);
    }

    // An address is stored in one form, and found in any.
    void addStoresCanonicalIp_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << "10.0.0.2" << "10.0.0.2";
        QTest::newRow("leading zeros") << "127.000.000.010" << "127.0.0.10";
        QTest::newRow("line break") << "127.0.0.10\n" << "127.0.0.10";
        QTest::newRow("blanks around") << " 192.168.001.020 " << "192.168.1.20";
        // Not four numbers: kept as given.
        QTest::newRow("host name") << "gw-hall.local" << "gw-hall.local";
        // 256 does not fit an address part, so the text counts as no address and is neither
        // corrected nor refused by the store. Refusing it is left to the caller.
        QTest::newRow("number above 255") << "10.0.0.256" << "10.0.0.256";
    }
    void addStoresCanonicalIp() {
        QFETCH(QString, ip);
        QFETCH(QString, stored);
        auto store = makeStore();
        QVERIFY(run(store.add(entry("a", ip, 1))).ok());
        QCOMPARE(ipsOf(*run(store.load()).value), QStringList{stored});
        // Deletes with the spelling that was given, not the one that was stored, so both calls
        // must bring the text to the same form.
        QVERIFY(run(store.deleteByIp(ip)).ok());
        QVERIFY(run(store.load()).value->isEmpty());
    }

    // A gateway whose MAC is not known yet: any number of them may be stored.
    void unknownMacsMayRepeat() {
        auto store = makeStore();
        DaliGwInfo a = entry("a", "10.0.0.2", 1);
        DaliGwInfo b = entry("b", "10.0.0.3", 2);
        a.mac.clear();
        // A MAC of blanks counts as unknown, just like an empty one. It is stored empty, which is
        // why b.mac is cleared before the comparison.
        b.mac = QStringLiteral(" ");
        QVERIFY(run(store.add(a)).ok());
        QVERIFY(run(store.add(b)).ok());
        b.mac.clear();
        QCOMPARE(*run(store.load()).value, (QList<DaliGwInfo>{a, b}));
    }

    // A list with two entries of one IP, MAC or uuid is refused whole: the stored list stays.
    void saveRefusesDuplicates_data() {
        QTest::addColumn<QString>("uuid");  // of the second entry, the first being "a" at 10.0.0.2
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("error");
        QTest::newRow("IP twice") << "b" << "010.0.0.2" << macOf(2) << QStringLiteral("Duplicated IP!");
        QTest::newRow("MAC twice") << "b" << "10.0.0.3" << macOf(1).toLower() << QStringLiteral("Duplicated MAC!");
        QTest::newRow("uuid twice") << "a" << "10.0.0.3" << macOf(2) << QStringLiteral("Duplicated entry!");
    }
    void saveRefusesDuplicates() {
        QFETCH(QString, uuid);
        QFETCH(QString, ip);
        QFETCH(QString, mac);
        QFETCH(QString, error);
        auto store = makeStore();
        // An entry that has nothing in common with the new list, so the refusal can come only from
        // the two new entries clashing with each other. It must still be there afterwards.
        const QList<DaliGwInfo> before{entry("c", "10.0.0.4", 3)};
        QVERIFY(run(store.save(before)).ok());
        DaliGwInfo second = entry(uuid, ip, 2);
        second.mac = mac;
        QCOMPARE(run(store.save({entry("a", "10.0.0.2", 1), second})).error, error);
        QCOMPARE(*run(store.load()).value, before);
    }

    void updateReplacesByUuid() {
        auto store = makeStore();
        QVERIFY(run(store.save({entry("a", "10.0.0.2", 1), entry("b", "10.0.0.3", 2), entry("c", "10.0.0.5", 3)})).ok());
        // The uuid is the key: address, MAC, name, mask and type all change, and the entry is
        // still found and keeps its place in the list.
        auto changed = entry("a", "10.0.0.9", 4, QStringLiteral("Renamed"));
        changed.submask = QStringLiteral("255.255.0.0");
        changed.type = 13;
        QVERIFY(run(store.update(changed)).ok());
        // Its own address in another form is no other gateway's.
        auto same = entry("b", "010.000.000.003", 2, QStringLiteral("Renamed too"));
        QVERIFY(run(store.update(same)).ok());
        // update() stores the address in its one form as well, so the expected record gets the
        // form without leading zeros.
        same.ip = QStringLiteral("10.0.0.3");
        auto out = run(store.load());
        QCOMPARE(*out.value, (QList<DaliGwInfo>{changed, same, entry("c", "10.0.0.5", 3)}));
    }

    // Moving an entry onto another's IP or MAC would leave two entries for one gateway: it fails
    // and nothing of the entry changes.
    void updateOntoTakenFails_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("error");
        const QString ip = QStringLiteral("Duplicated IP!");
        QTest::newRow("another's IP") << "10.0.0.2" << macOf(2) << ip;
        QTest::newRow("another's IP with a line break") << "10.0.0.2\n" << macOf(2) << ip;
        QTest::newRow("another's IP with leading zeros") << "010.000.000.002" << macOf(2) << ip;
        QTest::newRow("another's MAC") << "10.0.0.3" << macOf(1).replace(QLatin1Char('-'), QLatin1Char(':'))
                                       << QStringLiteral("Duplicated MAC!");
    }
    void updateOntoTakenFails() {
        QFETCH(QString, ip);
        QFETCH(QString, mac);
        QFETCH(QString, error);
        auto store = makeStore();
        const QList<DaliGwInfo> before{entry("a", "10.0.0.2", 1), entry("b", "10.0.0.3", 2)};
        QVERIFY(run(store.save(before)).ok());
        // The new name is there to show a half-done update: if it were stored before the refusal,
        // the loaded list would differ.
        DaliGwInfo moved = entry("b", ip, 2, QStringLiteral("Renamed"));
        moved.mac = mac;
        QCOMPARE(run(store.update(moved)).error, error);
        QCOMPARE(*run(store.load()).value, before);
    }

    // An update does not insert. A uuid that is not stored counts as success and changes nothing,
    // whereas deleteByIp() reports an address it cannot find.
    void updateOfUnknownUuidChangesNothing() {
        auto store = makeStore();
        const QList<DaliGwInfo> before{entry("a", "10.0.0.2", 1)};
        QVERIFY(run(store.save(before)).ok());
        QVERIFY(run(store.update(entry("zzz", "10.0.0.7", 2))).ok());
        QCOMPARE(*run(store.load()).value, before);
    }

    void deleteFindsTheAddress_data() {
        QTest::addColumn<QString>("ip");
        QTest::newRow("as stored") << "10.0.0.3";
        QTest::newRow("leading zeros") << "010.000.000.003";
        QTest::newRow("line break") << "10.0.0.3\n";
    }
    // The entry in the middle is deleted, so the check also shows that its neighbours stay and
    // keep their order.
    void deleteFindsTheAddress() {
        QFETCH(QString, ip);
        auto store = makeStore();
        QVERIFY(run(store.save({entry("a", "10.0.0.2", 1), entry("b", "10.0.0.3", 2), entry("c", "10.0.0.4", 3)})).ok());
        auto out = run(store.deleteByIp(ip));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(*run(store.load()).value, (QList<DaliGwInfo>{entry("a", "10.0.0.2", 1), entry("c", "10.0.0.4", 3)}));
    }

    void deleteUnknownIpFails() {
        auto store = makeStore();
        const QList<DaliGwInfo> before{entry("a", "10.0.0.2", 1)};
        QVERIFY(run(store.save(before)).ok());
        QCOMPARE(run(store.deleteByIp(QStringLiteral("10.0.0.22"))).error,
                 QStringLiteral("Cannot find gateway with ip = 10.0.0.22"));
        QCOMPARE(*run(store.load()).value, before);
    }

    void saveReplacesWholeList() {
        auto store = makeStore();
        QVERIFY(run(store.save({entry("a", "10.0.0.2", 1), entry("b", "10.0.0.3", 2)})).ok());
        // The same IP and MAC as before, in another entry: the old list is gone first.
        QVERIFY(run(store.save({entry("c", "10.0.0.4", 3), entry("d", "10.0.0.2", 1)})).ok());
        QCOMPARE(*run(store.load()).value, (QList<DaliGwInfo>{entry("c", "10.0.0.4", 3), entry("d", "10.0.0.2", 1)}));
        // An empty list is a valid one to save: it removes what was stored.
        QVERIFY(run(store.save({})).ok());
        QVERIFY(run(store.load()).value->isEmpty());
    }

    // ---- the list of earlier versions ----

    // The first open reads in the list the preferences store held, in its order, every member as
    // it was (an address in its one form); the preferences are never written. Read in once: what
    // is changed afterwards stays changed when the database is opened again.
    void legacyListReadInOnce() {
        // Four kinds of old entry: a complete one, one without a MAC, one with little more than an
        // address, and one whose address has leading zeros and whose name is not ASCII.
        const QStringList texts = {
            QString::fromStdString(gw("u-1", "10.0.0.7", "Hall").toJson()),
            // Written before the MAC was known.
            js("{'uuid':'u-2','gateway':'1.1.1.1','handshakeType':16,'ip':'10.0.0.2','name':'N','submask':'255.0.0.0','type':12}"),
            js("{'uuid':'u-3','ip':'10.0.0.3','mac':'aa:bb:cc:dd:ee:ff'}"),
            js("{'uuid':'u-4','gateway':'','handshakeType':17,'ip':'127.000.000.010','mac':'02-00-00-00-00-04','name':'Büro','submask':'255.0.0.0','type':12}"),
        };
        // The old list has to be in place before makeStore(), since it is read in when the
        // database is first opened; init() has made sure that there is none yet.
        storeTexts(texts);
        // The raw bytes are kept because comparing values alone would miss a rewrite of the file
        // with the same content.
        const QByteArray settings = testsupport::readFile(QSettings().fileName());
        // Without this, two empty readings would compare as equal further down and prove nothing.
        QVERIFY(!settings.isEmpty());

        auto store = makeStore();
        // The report belongs to the database the store holds; it is taken by reference, so the
        // store has to live as long as m is used.
        const SiteDb::Migration &m = store.db->migration();
        QVERIFY(m.ran);
        QCOMPARE(m.gateways, 4);
        QCOMPARE(m.skipped, QStringList());
        const auto out = run(store.load());
        QVERIFY2(out.ok(), qPrintable(out.error));
        DaliGwInfo u2;
        u2.uuid = QStringLiteral("u-2");
        u2.gateway = QStringLiteral("1.1.1.1");
        u2.handshakeType = 16;
        u2.ip = QStringLiteral("10.0.0.2");
        u2.name = QStringLiteral("N");
        u2.submask = QStringLiteral("255.0.0.0");
        u2.type = 12;
        // What the text lacks is read as 0 or empty, not as the record's defaults.
        DaliGwInfo u3;
        u3.uuid = QStringLiteral("u-3");
        // Set by hand because a new record does not start with 0 here.
        u3.handshakeType = 0;
        u3.ip = QStringLiteral("10.0.0.3");
        // The MAC stays in lower case with colons, as it was written. Only addresses are brought
        // to one form on reading in; MACs are made alike just for comparison.
        u3.mac = QStringLiteral("aa:bb:cc:dd:ee:ff");
        // Copied from u2 for the mask and type they share; the members that differ follow.
        DaliGwInfo u4 = u2;
        u4.uuid = QStringLiteral("u-4");
        u4.gateway.clear();
        u4.handshakeType = 17;
        u4.ip = QStringLiteral("127.0.0.10");
        u4.mac = QStringLiteral("02-00-00-00-00-04");
        u4.name = QStringLiteral("Büro");
        QCOMPARE(out.value->size(), 4);
        QCOMPARE(out.value->at(0), gw("u-1", "10.0.0.7", "Hall"));
        QCOMPARE(out.value->at(1), u2);
        QCOMPARE(out.value->at(2), u3);
        QCOMPARE(out.value->at(3), u4);
        QCOMPARE(storedTexts(), texts);
        QCOMPARE(testsupport::readFile(QSettings().fileName()), settings);

        // u-2 is deleted so that a second reading in would be noticed: the old list still contains
        // it and would bring it back.
        QVERIFY(run(store.deleteByIp(QStringLiteral("10.0.0.2"))).ok());
        SiteDb::resetShared();
        auto again = makeStore();
        // The database exists by now, so opening it again does not read the old list.
        QVERIFY(!again.db->migration().ran);
        QCOMPARE(*run(again.load()).value, (QList<DaliGwInfo>{gw("u-1", "10.0.0.7", "Hall"), u3, u4}));
        QCOMPARE(testsupport::readFile(QSettings().fileName()), settings);
    }

    // Entries that cannot be read, or that would be a second entry for one gateway (as the old
    // edit screen could leave them), are left out with the reason; the rest is read in and the
    // preferences stay as they were.
    void legacyUnreadableSkipped_data() {
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("reason");
        const QString unreadable = QStringLiteral("a stored gateway that cannot be read (");
        const QString refused = QStringLiteral("the stored gateway Other at ");
        // The reason column is the beginning of the report, as the rest comes from the JSON
        // library or follows the part that matters.
        QTest::newRow("array element") << QStringLiteral("[1,2]")
                                       << unreadable + QStringLiteral("[json.exception.type_error.302] type must be object");
        QTest::newRow("NUL inside") << QString::fromStdString(gw("b", "10.0.0.3").toJson()) + QChar(0) + QStringLiteral("x")
                                    << unreadable + QStringLiteral("[json.exception.parse_error.101]");
        QTest::newRow("30,000 levels") << deep(30000, true) << unreadable + QStringLiteral("[json.exception.parse_error.101]");
        QTest::newRow("IP of an earlier entry")
            << js("{'uuid':'b','ip':'10.0.0.002','mac':'02-00-00-00-00-02','name':'Other'}")
            << refused + QStringLiteral("10.0.0.002 (Duplicated IP!)");
        // 00:1a:2b:3c:4d:5e is the MAC that gw() gives the first entry, in lower case and with
        // colons.
        QTest::newRow("MAC of an earlier entry")
            << js("{'uuid':'b','ip':'10.0.0.3','mac':'00:1a:2b:3c:4d:5e','name':'Other'}")
            << refused + QStringLiteral("10.0.0.3 (Duplicated MAC!)");
        QTest::newRow("uuid of an earlier entry")
            << js("{'uuid':'a','ip':'10.0.0.3','mac':'02-00-00-00-00-02','name':'Other'}")
            << refused + QStringLiteral("10.0.0.3 (Duplicated entry!)");
        // An entry without an address is left out too. Nothing stands between "at" and the bracket
        // in the reason, because the address it quotes is empty.
        QTest::newRow("no IP")
            << js("{'uuid':'b','gateway':'','handshakeType':16,'mac':'02-00-00-00-00-02','name':'Other','submask':'','type':12}")
                               << refused + QStringLiteral(" (");
    }
    void legacyUnreadableSkipped() {
        QFETCH(QString, bad);
        QFETCH(QString, reason);
        // The good entry comes first, so the bad one is the second claim on an address, MAC or
        // uuid and is the one left out.
        const QStringList texts = {QString::fromStdString(gw("a", "10.0.0.2").toJson()), bad};
        storeTexts(texts);
        const QByteArray settings = testsupport::readFile(QSettings().fileName());

        auto store = makeStore();
        const SiteDb::Migration &m = store.db->migration();
        QVERIFY(m.ran);
        // One entry read in and one skipped add up to the two texts stored, so neither is lost
        // without a report.
        QCOMPARE(m.gateways, 1);
        QCOMPARE(m.skipped.size(), 1);
        QVERIFY2(m.skipped[0].startsWith(reason), qPrintable(m.skipped[0]));
        QCOMPARE(*run(store.load()).value, QList<DaliGwInfo>{gw("a", "10.0.0.2")});
        QCOMPARE(storedTexts(), texts);
        QCOMPARE(testsupport::readFile(QSettings().fileName()), settings);
        // The list works on as before.
        QVERIFY(run(store.add(entry("c", "10.0.0.4", 3))).ok());
        QCOMPARE(run(store.load()).value->size(), 2);
    }

    // ---- UUID texts ----

    void v1Format() {
        // The third group starts with the version, 1, and the fourth with the variant, which
        // leaves 8, 9, a or b as its first digit.
        static const QRegularExpression re(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        // The clock is read before and after the call, so the time inside the text can be checked
        // against both.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QString text = KestUuid::v1();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY2(re.match(text).hasMatch(), qPrintable(text));
        const QUuid u = QUuid::fromString(text);
        QCOMPARE(u.version(), QUuid::Time);
        QCOMPARE(u.variant(), QUuid::DCE);
        // data4 holds two bytes of clock sequence and then the node, so index 2 is the node's
        // first byte. Its lowest bit marks a multicast address, which keeps a made-up node apart
        // from the address of a real network card.
        QVERIFY2(u.data4[2] & 0x01, "node id must carry the multicast bit");

        // The timestamp is the time of the call, in 100-ns ticks since 1582-10-15.
        const quint64 ticks = (quint64(u.data3 & 0x0FFF) << 48) | (quint64(u.data2) << 32) | u.data1;
        // The constant is the number of ticks from the start of the UUID time scale to the Unix
        // epoch. A tick is 100 ns, so dividing by 10000 gives milliseconds.
        const qint64 ms = qint64((ticks - 0x01B21DD213814000ULL) / 10000);
        // One second of slack on both sides allows for the difference between the two clock
        // readings and for rounding.
        QVERIFY2(ms >= before - 1000 && ms <= after + 1000, qPrintable(QString::number(ms - before)));
    }

    void v1UniqueAndIncreasingWithinOneTick() {
        const int n = 200000;
        QSet<QString> seen;
        // Room for all the texts at once, so that the set does not have to grow in the loop.
        seen.reserve(n);
        quint64 last = 0;
        // Kept for the comparison at the end. There mid(19) skips the three time groups and their
        // hyphens, 8 + 1 + 4 + 1 + 4 + 1 characters, and leaves the clock sequence and the node.
        QString first = KestUuid::v1();
        for (int i = 0; i < n; ++i) {
            const QString text = KestUuid::v1();
            QVERIFY2(!seen.contains(text), qPrintable(text));
            seen.insert(text);
            const QUuid u = QUuid::fromString(text);
            // Puts the time together again: data1 is the low 32 bits, data2 the next 16 and data3
            // the top 12. The mask removes the version digit, which shares data3 with the time.
            const quint64 ticks = (quint64(u.data3 & 0x0FFF) << 48) | (quint64(u.data2) << 32) | u.data1;
            // Strictly greater, so two calls within one tick must not get the same time: the
            // generator has to move on by itself.
            QVERIFY(ticks > last);
            last = ticks;
        }
        // Calls far faster than one clock tick each: the clock sequence and node stay, only time moves.
        QCOMPARE(first.mid(19), seen.values().first().mid(19));
    }

    void v1StandingOrBackwardClock() {
        // A clock that stands still, then jumps back: every text still differs and time only moves on.
        const quint64 now = 0x01B21DD213814000ULL + quint64(QDateTime::currentMSecsSinceEpoch()) * 10000;
        QSet<QString> seen;
        quint64 last = 0;
        for (int i = 0; i < 2000; ++i) {
            // The clock reading is passed in, so the test controls it: 1000 calls get the same
            // value, then 1000 get one that lies 50,000,000 ticks, or five seconds, earlier.
            const QString text = KestUuid::v1AtTicks(i < 1000 ? now : now - 50000000);
            seen.insert(text);
            const QUuid u = QUuid::fromString(text);
            QCOMPARE(u.version(), QUuid::Time);
            const quint64 ticks = (quint64(u.data3 & 0x0FFF) << 48) | (quint64(u.data2) << 32) | u.data1;
            // Holds across the jump back too: the time written goes on from the last one used and
            // does not follow the clock down.
            QVERIFY(ticks > last);
            last = ticks;
        }
        QCOMPARE(seen.size(), 2000);
    }

    void v4Format() {
        // Same layout as for v1 but with version 4. These texts carry no time, so only their form
        // and their being different can be checked.
        static const QRegularExpression re(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 10000; ++i) {
            const QString text = KestUuid::v4();
            QVERIFY2(re.match(text).hasMatch(), qPrintable(text));
            seen.insert(text);
        }
        QCOMPARE(seen.size(), 10000);
    }
};

// No widgets are used here, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestGwStore)
#include "test_gw_store.moc"

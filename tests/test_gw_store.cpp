// The gateway record, its JSON form, the stored gateway list and the UUID texts.
#include "core/dali_gws_storage.h"
#include "kest/dali_gw_info.h"
#include "kest/kest.h"
#include "kest/kest_uuid.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

using testsupport::run;
using Json = nlohmann::ordered_json;

namespace {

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
constexpr const char *kTooDeep =
    "[json.exception.parse_error.101] parse error at byte %1: syntax error while parsing value - nested deeper than 16 levels";

// JSON texts written with ' for " to keep the test data readable.
QString js(const char *text) {
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

QStringList storedTexts() {
    return QSettings().value(QStringLiteral("@DaliGws")).toStringList();
}

void storeTexts(const QStringList &texts) {
    QSettings s;
    s.setValue(QStringLiteral("@DaliGws"), texts);
    s.sync();
}

QStringList ipsOf(const QList<DaliGwInfo> &list) {
    QStringList ips;
    for (const auto &g : list)
        ips << g.ip;
    return ips;
}

const QRegularExpression kLogTail(QStringLiteral(" - \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d+$"));

} // namespace

class TestGwStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QCoro::Task<DaliGwsStorage> initedStore() {
        DaliGwsStorage store;
        co_await store.init();
        co_return store;
    }
    DaliGwsStorage makeStore() {
        auto out = run(initedStore());
        if (!out.ok())
            qFatal("init failed: %s", qPrintable(out.error));
        return *out.value;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("zel2dali-test"));
        QCoreApplication::setApplicationName(QStringLiteral("test_gw_store"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        QVERIFY(QSettings().fileName().startsWith(m_dir.path()));
    }
    void init() {
        QSettings s;
        s.clear();
        s.sync();
    }

    // ---- the record ----

    void jsonMembersInOrder() {
        const auto g = gw(QStringLiteral("u-1"), QStringLiteral("10.0.0.7"), QStringLiteral("Hall \"A\""));
        QCOMPARE(QString::fromStdString(g.toJson()),
                 js("{'uuid':'u-1','gateway':'192.168.1.1','handshakeType':17,'ip':'10.0.0.7',"
                    "'mac':'00-1A-2B-3C-4D-5E','name':'Hall \\\"A\\\"','submask':'255.255.255.0','type':12}"));
        QCOMPARE(DaliGwInfo::fromJson(g.toJson()), g);
    }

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
        QTest::newRow("fractions cut") << js("{'handshakeType':16.9,'type':-12.7}")
            << "DaliGwInfo(uuid: , gateway: , handshakeType: 16, ip: , mac: , name: , submask: , type: -12)";
        QTest::newRow("other order, extra member") << js("{'type':12,'extra':[1],'name':'Büro','ip':'10.1.1.1'}")
            << "DaliGwInfo(uuid: , gateway: , handshakeType: 0, ip: 10.1.1.1, mac: , name: Büro, submask: , type: 12)";
        // Brackets inside a text do not nest.
        QTest::newRow("16 levels, brackets in a text") << js("{'ip':'[[[{','extra':") + deep(15) + js(",'name':'}]]'}")
            << "DaliGwInfo(uuid: , gateway: , handshakeType: 0, ip: [[[{, mac: , name: }]], submask: , type: 0)";
        QTest::newRow("30,000 brackets in a text") << js("{'name':'") + QString(30000, QLatin1Char('[')) + js("'}")
            << "DaliGwInfo(uuid: , gateway: , handshakeType: 0, ip: , mac: , name: " + QString(30000, QLatin1Char('['))
                   + ", submask: , type: 0)";
    }
    void fromJsonFillsGaps() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(DaliGwInfo::fromJson(json.toStdString()).toString(), expected);
    }

    void fromJsonRejects_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("error");
        QTest::newRow("array") << "[1,2]" << "[json.exception.type_error.302] type must be object, but is array";
        QTest::newRow("string") << "\"gw\"" << "[json.exception.type_error.302] type must be object, but is string";
        QTest::newRow("broken") << "{\"ip\":" << "[json.exception.parse_error.101]";
        QTest::newRow("empty text") << "" << "[json.exception.parse_error.101]";
        QTest::newRow("ip is a number") << js("{'ip':3}") << "Gateway record member \"ip\" must be a string, but is number";
        QTest::newRow("type is text") << js("{'type':'12'}") << "Gateway record member \"type\" must be a number, but is string";
        QTest::newRow("type too big") << js("{'type':1e30}") << "Gateway record member \"type\" is out of range";
        QTest::newRow("type beyond int") << js("{'type':4294967296}") << "Gateway record member \"type\" is out of range";
        // The JSON reader stops at a NUL byte; what came before it must not pass for the record.
        QTest::newRow("NUL after the record") << js("{'ip':'10.0.0.2'}") + QChar(0) + js("junk'")
                                              << "[json.exception.parse_error.101]";
        QTest::newRow("NUL after a record and a blank") << js("{'ip':'10.0.0.2'} ") + QChar(0)
                                                        << "[json.exception.parse_error.101]";
        // Nesting is refused before the reader builds anything (30,000 levels overflowed the stack).
        QTest::newRow("17 levels") << js("{'ip':'10.0.0.2','extra':") + deep(16) + QStringLiteral("}")
                                   << QString::fromLatin1(kTooDeep).arg(41);
        QTest::newRow("30,000 arrays") << deep(30000) << QString::fromLatin1(kTooDeep).arg(17);
        QTest::newRow("30,000 objects") << deep(30000, true) << QString::fromLatin1(kTooDeep).arg(81);
    }
    void fromJsonRejects() {
        QFETCH(QString, json);
        QFETCH(QString, error);
        try {
            DaliGwInfo::fromJson(json.toStdString());
            QFAIL("read without failure");
        } catch (const KestError &e) {
            QVERIFY2(e.message().startsWith(error), qPrintable(e.message()));
        }
    }

    void textForm() {
        QCOMPARE(gw(QStringLiteral("u"), QStringLiteral("10.0.0.2")).toString(),
                 QStringLiteral("DaliGwInfo(uuid: u, gateway: 192.168.1.1, handshakeType: 17, ip: 10.0.0.2, "
                                "mac: 00-1A-2B-3C-4D-5E, name: GW, submask: 255.255.255.0, type: 12)"));
        QCOMPARE(daliGwInfoListToString({}), QStringLiteral("[]"));
        QCOMPARE(daliGwInfoListToString({gw("a", "1"), gw("b", "2")}),
                 QLatin1Char('[') + gw("a", "1").toString() + QStringLiteral(", ") + gw("b", "2").toString()
                     + QLatin1Char(']'));
    }

    void equalityAndHash_data() {
        QTest::addColumn<int>("field");
        for (int f = 0; f < 8; ++f)
            QTest::addRow("field %d", f) << f;
    }
    void equalityAndHash() {
        QFETCH(int, field);
        const DaliGwInfo a = gw(QStringLiteral("u"), QStringLiteral("10.0.0.2"));
        DaliGwInfo b = a;
        QVERIFY(a == b);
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
        QCOMPARE(QSet<DaliGwInfo>({a, b, a}).size(), 2);
    }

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
        auto store = makeStore();
        auto out = run(store.load());
        QVERIFY2(out.ok(), qPrintable(out.error));
        QVERIFY(out.value->isEmpty());
    }

    void beforeInitLoadDeleteSaveFail() {
        storeTexts({QString::fromStdString(gw("a", "10.0.0.2").toJson())});
        DaliGwsStorage store;
        QVERIFY(!store.isInited());
        QCOMPARE(run(store.load()).error, QStringLiteral("QSettings is not inited!"));
        QCOMPARE(run(store.deleteByIp(QStringLiteral("10.0.0.2"))).error, QStringLiteral("QSettings is not inited!"));
        QCOMPARE(run(store.save({})).error, QStringLiteral("QSettings is not inited!"));
        QCOMPARE(storedTexts().size(), 1);
    }

    void beforeInitAddUpdateOnlyLog() {
        DaliGwsStorage store;
        const QRegularExpression line(QStringLiteral("^\\[daliGwsStorage\\] QSettings is not inited!")
                                      + kLogTail.pattern());
        QTest::ignoreMessage(QtInfoMsg, line);
        auto added = run(store.add(gw("a", "10.0.0.2")));
        QVERIFY2(added.ok(), qPrintable(added.error));
        QTest::ignoreMessage(QtInfoMsg, line);
        auto updated = run(store.update(gw("a", "10.0.0.3")));
        QVERIFY2(updated.ok(), qPrintable(updated.error));
        QVERIFY(!QSettings().contains(QStringLiteral("@DaliGws")));
    }

    void addKeepsOrderAndWritesMembersInOrder() {
        auto store = makeStore();
        const auto a = gw(KestUuid::v1(), QStringLiteral("10.0.0.2"), QStringLiteral("First"));
        const auto b = gw(KestUuid::v1(), QStringLiteral("10.0.0.3"), QStringLiteral("Second"));
        QVERIFY(run(store.add(a)).ok());
        QVERIFY(run(store.add(b)).ok());

        const QStringList texts = storedTexts();
        QCOMPARE(texts.size(), 2);
        const QStringList order = {"uuid", "gateway", "handshakeType", "ip", "mac", "name", "submask", "type"};
        for (const QString &text : texts) {
            const Json j = Json::parse(text.toStdString());
            QStringList keys;
            for (const auto &item : j.items())
                keys << QString::fromStdString(item.key());
            QCOMPARE(keys, order);
        }
        QCOMPARE(texts[0], QString::fromStdString(a.toJson()));

        // A new store object, as each screen action makes, sees the same list.
        DaliGwsStorage other = makeStore();
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(
            QStringLiteral("^\\[daliGwsStorage\\] ") + QRegularExpression::escape(daliGwInfoListToString({a, b}))
            + kLogTail.pattern()));
        auto out = run(other.load());
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(*out.value, (QList<DaliGwInfo>{a, b}));
    }

    void listSurvivesOnDisk() {
        auto store = makeStore();
        const auto a = gw("a", "10.0.0.2");
        QVERIFY(run(store.save({a})).ok());
        // Read the file itself, as the next run of the tool would.
        QSettings file(store.prefs->fileName(), QSettings::IniFormat);
        const QStringList texts = file.value(QStringLiteral("@DaliGws")).toStringList();
        QCOMPARE(texts, QStringList{QString::fromStdString(a.toJson())});
    }

    void addDuplicatedIpFails() {
        auto store = makeStore();
        QVERIFY(run(store.save({gw("a", "10.0.0.2"), gw("b", "10.0.0.3")})).ok());
        const QStringList before = storedTexts();
        auto out = run(store.add(gw("c", "10.0.0.3", "Other")));
        QCOMPARE(out.error, QStringLiteral("Duplicated IP!"));
        QCOMPARE(storedTexts(), before);
    }

    void updateReplacesByUuid() {
        auto store = makeStore();
        QVERIFY(run(store.save({gw("a", "10.0.0.2"), gw("b", "10.0.0.3"), gw("a", "10.0.0.4"), gw("c", "10.0.0.5")})).ok());
        const auto changed = gw("a", "10.0.0.9", "Renamed");
        QVERIFY(run(store.update(changed)).ok());
        auto out = run(store.load());
        QCOMPARE(*out.value, (QList<DaliGwInfo>{changed, gw("b", "10.0.0.3"), changed, gw("c", "10.0.0.5")}));
    }

    void updateMayTakeAnotherIp() {
        auto store = makeStore();
        QVERIFY(run(store.save({gw("a", "10.0.0.2"), gw("b", "10.0.0.3")})).ok());
        QVERIFY(run(store.update(gw("b", "10.0.0.2"))).ok());
        QCOMPARE(ipsOf(*run(store.load()).value), (QStringList{"10.0.0.2", "10.0.0.2"}));
    }

    void updateOfUnknownUuidChangesNothing() {
        auto store = makeStore();
        QVERIFY(run(store.save({gw("a", "10.0.0.2")})).ok());
        const QStringList before = storedTexts();
        QVERIFY(run(store.update(gw("zzz", "10.0.0.7"))).ok());
        QCOMPARE(storedTexts(), before);
    }

    void storedWithoutMembersLoads() {
        storeTexts({js("{'uuid':'a','gateway':'1.1.1.1','handshakeType':16,'ip':'10.0.0.2','name':'N','submask':'255.0.0.0','type':12}"),
                    js("{'uuid':'b','ip':'10.0.0.3','mac':'AA-BB-CC-DD-EE-FF'}")});
        auto store = makeStore();
        auto out = run(store.load());
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(out.value->size(), 2);
        QCOMPARE(out.value->at(0).mac, QString());
        QCOMPARE(out.value->at(0).type, 12);
        QCOMPARE(out.value->at(1).type, 0);
        QCOMPARE(out.value->at(1).mac, QStringLiteral("AA-BB-CC-DD-EE-FF"));
    }

    void deleteRemovesEveryMatch() {
        auto store = makeStore();
        QVERIFY(run(store.save({gw("a", "10.0.0.2"), gw("b", "10.0.0.3"), gw("c", "10.0.0.2")})).ok());
        auto out = run(store.deleteByIp(QStringLiteral("10.0.0.2")));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(*run(store.load()).value, QList<DaliGwInfo>{gw("b", "10.0.0.3")});
    }

    void deleteUnknownIpFails() {
        auto store = makeStore();
        QVERIFY(run(store.save({gw("a", "10.0.0.2")})).ok());
        const QStringList before = storedTexts();
        QCOMPARE(run(store.deleteByIp(QStringLiteral("10.0.0.22"))).error,
                 QStringLiteral("Cannot find gateway with ip = 10.0.0.22"));
        QCOMPARE(storedTexts(), before);
    }

    // Entries that cannot be read are left out of the list, and nothing is lost: the list as it
    // was is kept under a key of its own first (a second damaged list under another one, never
    // over the first); the readable entries are stored and work on as before.
    void unreadableEntriesSetAside_data() {
        QTest::addColumn<QString>("bad");
        QTest::newRow("array element") << QStringLiteral("[1,2]");
        QTest::newRow("NUL inside") << QString::fromStdString(gw("b", "10.0.0.3").toJson()) + QChar(0) + QStringLiteral("x");
        QTest::newRow("30,000 levels") << deep(30000, true);
    }
    void unreadableEntriesSetAside() {
        QFETCH(QString, bad);
        const QString good = QString::fromStdString(gw("a", "10.0.0.2").toJson());
        const QStringList damaged = {bad, good};
        storeTexts(damaged);
        QCOMPARE(storedTexts(), damaged);
        auto store = makeStore();
        const auto loaded = run(store.load());
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));
        QCOMPARE(*loaded.value, QList<DaliGwInfo>{gw("a", "10.0.0.2")});
        const QString aside = store.setAsideKey;
        QVERIFY2(aside.startsWith(DaliGwsStorage::storageKey + QStringLiteral(".unreadable-")), qPrintable(aside));
        QCOMPARE(QSettings().value(aside).toStringList(), damaged);
        QCOMPARE(storedTexts(), QStringList{good});
        // Read again: nothing more to keep aside.
        QVERIFY(run(store.load()).ok());
        QVERIFY(store.setAsideKey.isEmpty());
        QVERIFY(run(store.add(gw("c", "10.0.0.4"))).ok());
        QCOMPARE(storedTexts().size(), 2);

        storeTexts(damaged);
        QVERIFY(run(store.load()).ok());
        QVERIFY(!store.setAsideKey.isEmpty() && store.setAsideKey != aside);
        QCOMPARE(QSettings().value(aside).toStringList(), damaged);
        QCOMPARE(QSettings().value(store.setAsideKey).toStringList(), damaged);
        QSettings().remove(aside);
        QSettings().remove(store.setAsideKey);
    }

    void saveReplacesWholeList() {
        auto store = makeStore();
        QVERIFY(run(store.save({gw("a", "10.0.0.2"), gw("b", "10.0.0.3")})).ok());
        QVERIFY(run(store.save({gw("c", "10.0.0.4")})).ok());
        QCOMPARE(ipsOf(*run(store.load()).value), QStringList{"10.0.0.4"});
        QVERIFY(run(store.save({})).ok());
        QVERIFY(run(store.load()).value->isEmpty());
    }

    // ---- UUID texts ----

    void v1Format() {
        static const QRegularExpression re(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QString text = KestUuid::v1();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY2(re.match(text).hasMatch(), qPrintable(text));
        const QUuid u = QUuid::fromString(text);
        QCOMPARE(u.version(), QUuid::Time);
        QCOMPARE(u.variant(), QUuid::DCE);
        QVERIFY2(u.data4[2] & 0x01, "node id must carry the multicast bit");

        // The timestamp is the time of the call, in 100-ns ticks since 1582-10-15.
        const quint64 ticks = (quint64(u.data3 & 0x0FFF) << 48) | (quint64(u.data2) << 32) | u.data1;
        const qint64 ms = qint64((ticks - 0x01B21DD213814000ULL) / 10000);
        QVERIFY2(ms >= before - 1000 && ms <= after + 1000, qPrintable(QString::number(ms - before)));
    }

    void v1UniqueAndIncreasingWithinOneTick() {
        const int n = 200000;
        QSet<QString> seen;
        seen.reserve(n);
        quint64 last = 0;
        QString first = KestUuid::v1();
        for (int i = 0; i < n; ++i) {
            const QString text = KestUuid::v1();
            QVERIFY2(!seen.contains(text), qPrintable(text));
            seen.insert(text);
            const QUuid u = QUuid::fromString(text);
            const quint64 ticks = (quint64(u.data3 & 0x0FFF) << 48) | (quint64(u.data2) << 32) | u.data1;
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
            const QString text = KestUuid::v1AtTicks(i < 1000 ? now : now - 50000000);
            seen.insert(text);
            const QUuid u = QUuid::fromString(text);
            QCOMPARE(u.version(), QUuid::Time);
            const quint64 ticks = (quint64(u.data3 & 0x0FFF) << 48) | (quint64(u.data2) << 32) | u.data1;
            QVERIFY(ticks > last);
            last = ticks;
        }
        QCOMPARE(seen.size(), 2000);
    }

    void v4Format() {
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

QTEST_GUILESS_MAIN(TestGwStore)
#include "test_gw_store.moc"

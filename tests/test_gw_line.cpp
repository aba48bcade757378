// The line object against an emulated gateway and a site database of its own: what it reads and
// does is remembered (another object on the same file sees it without the bus), names follow the
// gear by the rule asked for, every operation leaves a history entry, and a database that cannot
// be written leaves the bus work done and says why.
#include "link_rig.h"

#include "core/dali_gear_labels.h"
#include "core/dali_gw_flash_utils.h"
#include "core/dali_gw_line.h"
#include "core/site_db.h"

#include <QTemporaryDir>

using namespace linktest;
using testsupport::run;
using State = DaliGearHealth::State;

namespace {

const QString kMac = QStringLiteral("02-00-00-00-51-02");

void storeList(Rig &rig, const QList<ControlGear> &list) {
    rig.gw->setEeprom(DaliGwFlashUtils::deviceListAddress(0), Kest::toBytes(DaliGwFlashUtils::controlGearListToBytes(list, 0)));
}

QStringList actions(const DaliGwLine &line) {
    QStringList out;
    for (const DaliGwLine::HistoryEntry &h : line.history()) out.prepend(h.action);
    return out;
}

} // namespace

class TestGwLine : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString dbPath(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The list, each gear's health with its time and its groups are read once and then known to
    // any line object on the same database, without a frame on the bus.
    void readingsRememberedAcrossObjects() {
        QList<Gear> gear{gearByRandom(0x111111, {}, 0), gearByRandom(0x222222, {}, 1)};
        gear[1].lampFailure = true;
        Rig rig(QStringLiteral("127.0.51.2"), gear, 0.25);
        const QList<ControlGear> listed{{0, 0x111111, 6, 0}, {0, 0x222222, 6, 1}, {0, 0x333333, 6, 2}};
        storeList(rig, listed);
        SiteDb db(dbPath("remembered.sqlite"));
        db.open();
        DaliGwLine line(&db, *rig.link, kMac, 0);
        int changes = 0;
        line.onChanged = [&changes] { ++changes; };
        QVERIFY(run(line.readList()).ok());
        QVERIFY(run(line.readHealth()).ok());
        QVERIFY(run(line.writeGroups(0, 0, 0x0005)).ok());
        QVERIFY(changes >= 3);
        QVERIFY(line.recordFailure().isEmpty());

        rig.clear();
        SiteDb other(dbPath("remembered.sqlite"));
        other.open();
        DaliGwLine again(&other, *rig.link, kMac.toLower(), 0);
        again.loadRemembered();
        QCOMPARE(again.controlGears(), listed);
        QCOMPARE(again.info(listed[0]).health, State::ok);
        QCOMPARE(again.info(listed[1]).health, State::lampFailure);
        QCOMPARE(again.info(listed[2]).health, State::notAnswering);
        QVERIFY(again.info(listed[1]).healthTime.isValid());
        QVERIFY(qAbs(again.info(listed[1]).healthTime.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        QCOMPARE(again.info(listed[0]).groups, std::optional<int>(0x0005));
        QCOMPARE(again.info(listed[1]).groups, std::nullopt);
        QVERIFY(rig.frames(0).isEmpty());
        QCOMPARE(actions(again), (QStringList{"health read", "group write"}));
    }

    // A gear that leaves the list keeps its row (and name) but is no longer listed; the list read
    // again shows the line as the gateway stores it.
    void listReadReplacesTheLine() {
        Rig rig(QStringLiteral("127.0.51.3"), {gearByRandom(0x111111, {}, 0)}, 0.25);
        storeList(rig, {{0, 0x111111, 6, 0}, {0, 0x222222, 6, 1}});
        SiteDb db(dbPath("replace.sqlite"));
        db.open();
        DaliGwLine line(&db, *rig.link, kMac, 0);
        QVERIFY(run(line.readList()).ok());
        line.rename({0, 0x222222, 6, 1}, QStringLiteral("Stairs"));
        storeList(rig, {{0, 0x111111, 6, 5}});
        QVERIFY(run(line.readList()).ok());
        DaliGwLine again(&db, *rig.link, kMac, 0);
        again.loadRemembered();
        QCOMPARE(again.controlGears(), (QList<ControlGear>{{0, 0x111111, 6, 5}}));
        QCOMPARE(db.value(QStringLiteral("SELECT listed FROM gear WHERE random = ?"), {0x222222}).toInt(), 0);
        QCOMPARE(DaliGearLabels(db).label(kMac, 0, 0x222222), QStringLiteral("Stairs"));

        // Opening an unchanged list again writes nothing.
        const qint64 seen = db.value(QStringLiteral("SELECT seen FROM gear WHERE random = ?"), {0x111111}).toLongLong();
        QTest::qWait(5);
        QVERIFY(run(line.readList()).ok());
        QCOMPARE(db.value(QStringLiteral("SELECT seen FROM gear WHERE random = ?"), {0x111111}).toLongLong(), seen);
    }

    // A new installation that draws new random addresses: names go to the gear with their short
    // address, or are set aside before anything is sent; an expansion keeps them on their gear.
    void searchNamesRule_data() {
        QTest::addColumn<bool>("expansion");
        QTest::addColumn<int>("rule");
        QTest::addColumn<bool>("namedAfter");  // the gear at short address 0 still carries "Hall"
        QTest::newRow("new installation, keep by short") << false << int(DaliNamesRule::keepByShort) << true;
        QTest::newRow("new installation, set aside") << false << int(DaliNamesRule::setAside) << false;
        QTest::newRow("expansion") << true << int(DaliNamesRule::setAside) << true;
    }
    void searchNamesRule() {
        QFETCH(bool, expansion);
        QFETCH(int, rule);
        QFETCH(bool, namedAfter);
        QList<Gear> gear{gearByRandom(0x111111, {}, 0), gearByRandom(0x222222)};
        Rig rig(QStringLiteral("127.0.51.4"), gear, 0.1, 1.0);
        rig.gw->dali().setKeepRandomAddresses(false);
        storeList(rig, {{0, 0x111111, 6, 0}});
        SiteDb db(dbPath(expansion ? "search-exp.sqlite" : rule == 0 ? "search-keep.sqlite" : "search-aside.sqlite"));
        db.open();
        DaliGwLine line(&db, *rig.link, kMac, 0);
        QVERIFY(run(line.readList()).ok());
        line.rename(line.controlGears()[0], QStringLiteral("Hall"));
        const auto step = run(DaliLineSearch::chooseStep(*rig.link, false));
        QVERIFY2(step.ok(), qPrintable(step.error));
        const DaliLineSearch::Options options{.port = 0, .isExpansion = expansion};
        const auto result = run(line.search(*step.value, options, DaliNamesRule(rule)));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.value->written.size(), 2);
        QVERIFY(line.recordFailure().isEmpty());
        const auto at0 = std::find_if(line.controlGears().begin(), line.controlGears().end(),
                                      [](const ControlGear &g) { return g.shortAddr == 0; });
        QVERIFY(at0 != line.controlGears().end());
        QCOMPARE(line.name(*at0), namedAfter ? QStringLiteral("Hall") : QString());
        const QList<DaliGearLabel> all = DaliGearLabels(db).all();
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0].setAside.isEmpty(), namedAfter);
        QCOMPARE(actions(line), (QStringList{"rename", "search"}));
        const QString detail = line.history().first().detail;
        QVERIFY2(detail.contains(expansion ? QStringLiteral("names follow the gear")
                                 : rule == 0 ? QStringLiteral("names kept by short address")
                                             : QStringLiteral("names set aside")),
                 qPrintable(detail));
    }

    // The database refuses every write: the bus work is done all the same (the health read), the
    // reason is kept and nothing of it is half stored; a rename is refused with the reason.
    void unwritableDatabaseLeavesBusWorkDone() {
        Rig rig(QStringLiteral("127.0.51.5"), {gearByRandom(0x111111, {}, 0)}, 0.25);
        storeList(rig, {{0, 0x111111, 6, 0}});
        const QString path = dbPath("readonly.sqlite");
        {
            SiteDb db(path);
            db.open();
        }
        SiteDb db(path);
        db.open();
        db.exec(QStringLiteral("PRAGMA query_only = 1"));
        DaliGwLine line(&db, *rig.link, kMac, 0);
        const auto list = run(line.readList());
        QVERIFY(list.ok());
        QCOMPARE(list.value->size(), 1);
        QVERIFY2(line.recordFailure().startsWith(QStringLiteral("Cannot write the site database")), qPrintable(line.recordFailure()));
        const auto health = run(line.readHealth());
        QVERIFY(health.ok());
        QCOMPARE(health.value->first().state, State::ok);
        QCOMPARE(line.info(list.value->first()).health, State::ok);  // shown, though not kept
        QVERIFY(!line.recordFailure().isEmpty());
        bool refused = false;
        try {
            line.rename(list.value->first(), QStringLiteral("Hall"));
        } catch (const DaliGearLabelError &e) {
            refused = e.message().startsWith(QStringLiteral("Cannot write the site database"));
        }
        QVERIFY(refused);
        db.exec(QStringLiteral("PRAGMA query_only = 0"));
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM gear")).toInt(), 0);
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM history")).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestGwLine)
#include "test_gw_line.moc"

// The gateway search screen and the two edit screens against emulated gateways: the search, adding
// (and its refusals), changing a gateway's network settings, the factory reset and the firmware
// update through the screen.
#include "kest_widgets/kest_file_dialog.h"
#include "kest_widgets/kest_list_tile.h"
#include "kest_widgets/kest_text_field.h"
#include "kest_widgets/kest_button.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "screen_rig.h"
#include "screens/edit_gw_screen.h"
#include "screens/main_screen.h"
#include "screens/search_gw_screen.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace screentest;

namespace {

MainScreen *mainScreen(const Rig &rig) { return qobject_cast<MainScreen *>(rig.nav()->screenAt(0)); }

gwsim::GwSimConfig broadcastConfig(const QString &ip, int type = 12) {
    auto cfg = Rig::config(ip);
    cfg.listenBroadcast = true;
    cfg.type = type;
    return cfg;
}

// A window with two gateways answering the broadcast: 127.0.0.2 of type 12, 127.0.0.3 of type 13.
struct SearchRig : Rig {
    explicit SearchRig(QList<DaliGwInfo> stored = {}) : Rig(broadcastConfig(QStringLiteral("127.0.0.2")), kDefaultScale, stored) {
        second = addGateway(broadcastConfig(QStringLiteral("127.0.0.3"), 13));
    }
    SearchGwScreen *openSearch() {
        if (!testsupport::waitUntil([this] { return mainScreen(*this)->isInited(); }, 3000))
            QTest::qFail("the main screen did not finish its first show", __FILE__, __LINE__);
        mainScreen(*this)->openSearch();
        if (!testsupport::waitUntil([this] { return top<SearchGwScreen>() != nullptr; }, 2000))
            QTest::qFail("the search screen did not open", __FILE__, __LINE__);
        SearchGwScreen *s = top<SearchGwScreen>();
        if (!testsupport::waitUntil([s] { return s && s->foundGwList().size() >= 2; }, 5000))
            QTest::qFail("the two gateways were not found", __FILE__, __LINE__);
        waitIdle();
        return s;
    }
    gwsim::GwSim *second = nullptr;
};

void setText(KestTextField *field, const QString &text) { field->controller()->setText(text); }
void press(QWidget *kestButton) { qobject_cast<KestButton *>(kestButton)->button()->click(); }

} // namespace

class TestGwSearchScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initProgram(); }

    void searchListsBothGateways() {
        SearchRig rig;
        SearchGwScreen *s = rig.openSearch();
        QVERIFY(s);
        QCOMPARE(s->foundGwList().size(), 2);
        QStringList shown;
        for (int i = 0; i < 2; ++i) shown << s->entry(i)->params().title + QLatin1Char(' ') + s->entry(i)->params().subtitle;
        shown.sort();
        QCOMPARE(shown, (QStringList{QStringLiteral("AV-DUO2 127.0.0.2"), QStringLiteral("AV-DUO2_Master 127.0.0.3")}));
        QVERIFY(!rig.overlayShown());
    }

    // Adding the type-12 gateway goes back to the main screen, which lists it under the model name.
    void addSupportedGateway() {
        SearchRig rig;
        SearchGwScreen *s = rig.openSearch();
        const int i = s->foundGwList().indexOf(s->foundGwList().value(0).type == 12 ? s->foundGwList()[0] : s->foundGwList()[1]);
        s->add(i);
        QTRY_VERIFY(rig.top<EditGwScreen>());
        EditGwScreen *edit = rig.top<EditGwScreen>();
        QVERIFY(edit->isAdd());
        QCOMPARE(edit->nameField()->controller()->text(), QStringLiteral("AV-DUO2"));
        QCOMPARE(edit->typeField()->itemTexts(), (QStringList{QStringLiteral("0x10"), QStringLiteral("0x11")}));
        // Connection type 0x11 is stored as 17.
        Q_EMIT edit->typeField()->comboBox()->activated(1);
        QCOMPARE(edit->handshakeType(), 17);
        setText(edit->nameField(), QStringLiteral("Hall"));
        press(edit->saveButton());
        QTRY_COMPARE_WITH_TIMEOUT(rig.nav()->depth(), 1, 3000);
        MainScreen *main = mainScreen(rig);
        QTRY_COMPARE(main->gwList().size(), 1);
        QCOMPARE(main->gwList()[0].name, QStringLiteral("Hall"));
        QCOMPARE(main->gwList()[0].ip, QStringLiteral("127.0.0.2"));
        QCOMPARE(main->gwList()[0].handshakeType, 17);
        QCOMPARE(main->gwList()[0].type, 12);
        QVERIFY(!main->gwList()[0].uuid.isEmpty());
    }

    void addRefusals() {
        DaliGwInfo known;
        known.uuid = QStringLiteral("u1");
        known.ip = QStringLiteral("127.0.0.2");
        known.name = QStringLiteral("Known");
        known.type = 12;
        SearchRig rig({known});
        SearchGwScreen *s = rig.openSearch();
        const int supported = s->foundGwList()[0].type == 12 ? 0 : 1;
        // Type 13 is listed but cannot be added.
        s->add(1 - supported);
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("The_gateway_is_not_supported!")));
        Rig::answer();
        QVERIFY(!rig.top<EditGwScreen>());
        // The stored IP again: the screen stays, with the message.
        s->add(supported);
        QTRY_VERIFY(rig.top<EditGwScreen>());
        press(rig.top<EditGwScreen>()->saveButton());
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Duplicated_IP_address!")), 3000);
        QVERIFY(rig.top<EditGwScreen>());
    }

    void paramsValidation_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("submask");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad ip") << "10.0.0.256" << "10.0.0.1" << "255.255.255.0" << "Invalid_IP_address";
        QTest::newRow("empty gateway and mask") << "10.0.0.7" << "" << "" << "Invalid_gateway";
        QTest::newRow("bad mask") << "10.0.0.7" << "10.0.0.1" << "255.255.0" << "Invalid_subnet_mask";
    }
    void paramsValidation() {
        QFETCH(QString, ip);
        QFETCH(QString, gateway);
        QFETCH(QString, submask);
        QFETCH(QString, message);
        Rig rig;
        DaliGwInfo gw;
        gw.ip = QStringLiteral("127.0.0.2");
        auto *edit = rig.push(new EditGwParamsScreen(gw));
        setText(edit->ipField(), ip);
        setText(edit->gatewayField(), gateway);
        setText(edit->submaskField(), submask);
        rig.clear();
        press(edit->saveButton());
        QTRY_COMPARE(Rig::dialogText(), global::t(message));
        QTest::qWait(50);
        QVERIFY(rig.gw->received().isEmpty());
    }

    // Modify_IP moves the gateway; coming back searches again and shows the new address.
    void modifyIpMovesGateway() {
        SearchRig rig;
        SearchGwScreen *s = rig.openSearch();
        const int i = s->foundGwList()[0].ip == QLatin1String("127.0.0.2") ? 0 : 1;
        QMenu *menu = s->openEntryMenu(i);
        QCOMPARE(menu->actions().size(), 3);
        menu->actions()[0]->trigger();
        QTRY_VERIFY(rig.top<EditGwParamsScreen>());
        EditGwParamsScreen *edit = rig.top<EditGwParamsScreen>();
        setText(edit->nameField(), QStringLiteral("Moved"));
        setText(edit->ipField(), QStringLiteral("127.0.0.4"));
        setText(edit->gatewayField(), QStringLiteral("127.0.0.1"));
        setText(edit->submaskField(), QStringLiteral("255.0.0.0"));
        press(edit->saveButton());
        QTRY_COMPARE_WITH_TIMEOUT(rig.top<SearchGwScreen>(), s, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.gw->ip(), QStringLiteral("127.0.0.4"), 3000);
        QCOMPARE(rig.gw->name(), QStringLiteral("Moved"));
        QTRY_COMPARE(rig.gw->submask(), QStringLiteral("255.0.0.0"));
        QTRY_VERIFY_WITH_TIMEOUT(s->foundGwList().size() == 2 && !rig.overlayShown(), 5000);
        QStringList ips;
        for (const DaliGwInfo &gw : s->foundGwList()) ips << gw.ip;
        QVERIFY2(ips.contains(QStringLiteral("127.0.0.4")), qPrintable(ips.join(' ')));
    }

    // Initialize keeps the overlay for its five seconds (scaled), whatever the gateway does.
    void initializeKeepsOverlay() {
        SearchRig rig;
        SearchGwScreen *s = rig.openSearch();
        const int i = s->foundGwList()[0].ip == QLatin1String("127.0.0.2") ? 0 : 1;
        s->initialize(i);
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Are_you_sure_you_want_to_initialize?")));
        Rig::answer(true);
        QTRY_VERIFY(rig.overlayShown());
        QElapsedTimer shown;
        shown.start();
        QTRY_COMPARE(rig.gw->factoryInitCount(), 1);
        QVERIFY(rig.waitIdle(Kest::scaledMs(8000)));
        const double seconds = shown.elapsed() / 1000.0 / Kest::timeScale();
        QVERIFY2(seconds >= 4.8 && seconds < 6.5, qPrintable(QString::number(seconds)));
    }

    void firmwareUpdate_data() {
        QTest::addColumn<bool>("corrupt");
        QTest::newRow("verified") << false;
        QTest::newRow("read-back differs") << true;
    }
    void firmwareUpdate() {
        QFETCH(bool, corrupt);
        SearchRig rig;
        SearchGwScreen *s = rig.openSearch();
        const int i = s->foundGwList()[0].ip == QLatin1String("127.0.0.2") ? 0 : 1;
        rig.gw->setCorruptReadBack(corrupt);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fw.bin"));
        QByteArray image;
        for (int b = 0; b < 1000; ++b) image.append(char(b * 7 + 3));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image);
        f.close();
        KestFileDialog::setNextFileName(path);
        s->updateFirmware(i);
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Are_you_sure_you_want_to_update_")) + QLatin1Char('?'));
        Rig::answer(true);
        // The overlay shows the phases and the percentage.
        QStringList phases;
        QElapsedTimer limit;
        limit.start();
        while (!Rig::openDialog() && limit.elapsed() < 20000) {
            if (auto *label = rig.app->findChild<QLabel *>(QStringLiteral("loadingMessage")))
                if (phases.isEmpty() || phases.last() != label->text()) phases << label->text();
            QTest::qWait(5);
        }
        const QString expected = corrupt ? global::t(QStringLiteral("Error!")) : global::t(QStringLiteral("Updated_successfully"));
        QCOMPARE(Rig::dialogText(), expected);
        QVERIFY2(phases.contains(QStringLiteral("Erasing")) && phases.contains(QStringLiteral("Uploading - 100 %")),
                 qPrintable(phases.join('|')));
        if (!corrupt) {
            QCOMPARE(rig.gw->firmwareImage(), image);
            QVERIFY(phases.contains(QStringLiteral("Verifying")));
        }
        // Either way the update is closed.
        bool exitSent = false;
        for (const auto &r : rig.gw->received())
            if (r.bytes.size() >= 2 && quint8(r.bytes[0]) == 194 && quint8(r.bytes[1]) == 80) exitSent = true;
        QVERIFY(exitSent);
        QVERIFY(!rig.gw->firmwareUpdateActive());
    }

    void firmwareFileRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message");
        QTest::newRow("capital extension") << "fw.BIN" << 100 << "The_extension_of_the_file_should_be_\"bin\"!";
        QTest::newRow("too large") << "fw.bin" << 102401 << "The_format_of_the_file_is_incorrect!";
    }
    void firmwareFileRefused() {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(QString, message);
        SearchRig rig;
        SearchGwScreen *s = rig.openSearch();
        QTemporaryDir dir;
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        f.close();
        rig.clear();
        KestFileDialog::setNextFileName(f.fileName());
        s->updateFirmware(0);
        QTRY_VERIFY(Rig::openDialog());
        Rig::answer(true);
        QTRY_COMPARE(Rig::dialogText(), global::t(message));
        QTest::qWait(50);
        QVERIFY(rig.gw->received().isEmpty());
    }
};

QTEST_MAIN(TestGwSearchScreens)
#include "test_gw_search_screens.moc"

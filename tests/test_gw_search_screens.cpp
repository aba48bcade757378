// The gateway search screen and the two edit screens against emulated gateways: the search, adding
// (and its refusals), changing a gateway's network settings, the factory reset and the firmware
// update through the screen.
#include "kest_widgets/kest_file_dialog.h"
#include "kest_widgets/kest_list_tile.h"
#include "kest_widgets/kest_text_field.h"
#include "kest_widgets/kest_button.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "screen_rig.h"
#include "core/dali_gws_storage.h"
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

// Reads the bottom entry of the navigation stack, so it finds the main screen however many screens
// are pushed above it. The cast gives null for another class at index 0, so callers rely on the
// main screen staying there.
MainScreen *mainScreen(const Rig &rig) { return qobject_cast<MainScreen *>(rig.nav()->screenAt(0)); }

// Starts from the rig's usual configuration for the address and turns on listenBroadcast, so that
// the search can find the emulated gateway. The default type 12 is the one the tests add; 13 is
// passed for the gateway that is listed but refused.
gwsim::GwSimConfig broadcastConfig(const QString &ip, int type = 12) {
    auto cfg = Rig::config(ip);
    cfg.listenBroadcast = true;
    cfg.type = type;
    return cfg;
}

// A window with two gateways answering the broadcast: 127.0.0.2 of type 12, 127.0.0.3 of type 13.
struct SearchRig : Rig {
    // The first gateway goes to the base constructor and becomes the rig's gw; the second can be
    // added only in the body, once the base exists. The scale is named here just to reach the
    // third argument, the stored list.
    explicit SearchRig(QList<DaliGwInfo> stored = {}) : Rig(broadcastConfig(QStringLiteral("127.0.0.2")), kDefaultScale, stored) {
        second = addGateway(broadcastConfig(QStringLiteral("127.0.0.3"), 13));
    }
    // Takes the window from its start to a finished search: the main screen is ready, the search
    // screen is on top, both gateways are listed, the rig is idle. Tests that need a found gateway
    // begin with this call and use the returned screen.
    SearchGwScreen *openSearch() {
        // The search is opened only after the main screen has finished its own start, so the two
        // do not overlap.
        if (!testsupport::waitUntil([this] { return mainScreen(*this)->isInited(); }, 3000))
            QTest::qFail("the main screen did not finish its first show", __FILE__, __LINE__);
        mainScreen(*this)->openSearch();
        if (!testsupport::waitUntil([this] { return top<SearchGwScreen>() != nullptr; }, 2000))
            QTest::qFail("the search screen did not open", __FILE__, __LINE__);
        SearchGwScreen *s = top<SearchGwScreen>();
        // QTest::qFail() records a failure but does not leave the function, so s may be null here.
        // The test for s lets the wait run out in that case instead of dereferencing null.
        if (!testsupport::waitUntil([s] { return s && s->foundGwList().size() >= 2; }, 5000))
            QTest::qFail("the two gateways were not found", __FILE__, __LINE__);
        // Both gateways can be listed while the search is still running. Waiting for idle gives
        // the tests a settled screen, which searchListsBothGateways() checks by asking for no
        // overlay.
        waitIdle();
        return s;
    }
    gwsim::GwSim *second = nullptr;
};

// Puts the text in through the field's controller, without key events, so a test sets a whole
// value at once.
void setText(KestTextField *field, const QString &text) { field->controller()->setText(text); }
// The widget passed must be a KestButton, as the cast result is dereferenced straight away.
// click() works like a user's click on the inner button: directly connected slots have run when it
// returns, and a disabled button ignores it.
void press(QWidget *kestButton) { qobject_cast<KestButton *>(kestButton)->button()->click(); }

} // namespace

// Each test builds its own rig on the stack, so windows and emulated gateways do not carry over
// from one test to the next, and a test with a _data function gets a fresh rig for each row. The
// usual path is openSearch(), an action on the search screen by list index, then checks on the
// dialog text, on what the emulated gateway received and on what was stored. Dialogs are read and
// answered through static Rig functions, one at a time, so an open dialog has to be answered
// before the next step.
class TestGwSearchScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the first test, so the program-wide setup is in place before a
    // rig is built.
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
        // The list order is not fixed, so the index of the type 12 entry is worked out: if the
        // first entry has type 12 it is taken, otherwise the second.
        const int i = s->foundGwList().indexOf(s->foundGwList().value(0).type == 12 ? s->foundGwList()[0] : s->foundGwList()[1]);
        s->add(i);
        QTRY_VERIFY(rig.top<EditGwScreen>());
        EditGwScreen *edit = rig.top<EditGwScreen>();
        QVERIFY(edit->isAdd());
        // The name field starts with the text the search list shows for this gateway. The test
        // replaces it further down, to see that the typed name is the one stored.
        QCOMPARE(edit->nameField()->controller()->text(), QStringLiteral("AV-DUO2"));
        QCOMPARE(edit->typeField()->itemTexts(), (QStringList{QStringLiteral("0x10"), QStringLiteral("0x11")}));
        // Connection type 0x11 is stored as 17.
        Q_EMIT edit->typeField()->comboBox()->activated(1);
        // Emitting activated(1) stands for the user picking the second item, "0x11"; setting the
        // index from code would not emit that signal. The text is hexadecimal, so the value is 1 ×
        // 16 + 1 = 17.
        QCOMPARE(edit->handshakeType(), 17);
        setText(edit->nameField(), QStringLiteral("Hall"));
        press(edit->saveButton());
        // A depth of 1 means that both the edit screen and the search screen below it have closed,
        // not just the edit screen.
        QTRY_COMPARE_WITH_TIMEOUT(rig.nav()->depth(), 1, 3000);
        MainScreen *main = mainScreen(rig);
        // Polled, because the main screen's list may fill a little after the other screens have
        // closed.
        QTRY_COMPARE(main->gwList().size(), 1);
        QCOMPARE(main->gwList()[0].name, QStringLiteral("Hall"));
        QCOMPARE(main->gwList()[0].ip, QStringLiteral("127.0.0.2"));
        QCOMPARE(main->gwList()[0].handshakeType, 17);
        QCOMPARE(main->gwList()[0].type, 12);
        // The found gateway gets its uuid on the way into the list. Its value cannot be foretold,
        // so the test asks only that there is one.
        QVERIFY(!main->gwList()[0].uuid.isEmpty());
    }

    // Goes through three refusals in one window: an unsupported type, a stored IP and a stored
    // MAC. Type is refused before the edit screen opens, the other two when it is saved.
    void addRefusals() {
        DaliGwInfo known;
        known.uuid = QStringLiteral("u1");
        known.ip = QStringLiteral("127.0.0.2");
        known.name = QStringLiteral("Known");
        known.type = 12;
        SearchRig rig({known});
        SearchGwScreen *s = rig.openSearch();
        // With two entries, 1 - supported is the index of the other one: 0 gives 1, and 1 gives 0.
        const int supported = s->foundGwList()[0].type == 12 ? 0 : 1;
        // Type 13 is listed but cannot be added.
        s->add(1 - supported);
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("The_gateway_is_not_supported!")));
        Rig::answer();
        QVERIFY(!rig.top<EditGwScreen>());
        // The stored IP again: the screen stays, with the message.
        s->add(supported);
        // The edit screen opens even for an address that is already stored; the clash is reported
        // only on saving.
        QTRY_VERIFY(rig.top<EditGwScreen>());
        press(rig.top<EditGwScreen>()->saveButton());
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Duplicated_IP_address!")), 3000);
        QVERIFY(rig.top<EditGwScreen>());
        Rig::answer();
        // The same gateway stored under another address: said as such, not as a duplicate IP.
        DaliGwInfo moved = s->foundGwList()[supported];
        moved.uuid = QStringLiteral("u2");
        moved.ip = QStringLiteral("127.0.0.9");
        DaliGwsStorage::replaceAll(SiteDb::shared(), {moved});
        press(rig.top<EditGwScreen>()->saveButton());
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Duplicated_MAC_address!")), 3000);
        // Still the single entry written above: neither refused save added one.
        QCOMPARE(Rig::storedGatewayTexts().size(), 1);
    }

    // Everything is checked before the first command: a refusal sends nothing.
    void paramsValidation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("submask");
        // The message column holds a translation key, which the test passes through global::t(),
        // so the rows do not depend on the language shown.
        QTest::addColumn<QString>("message");
        const QString ok = QStringLiteral("GW");
        QTest::newRow("bad ip") << ok << "10.0.0.256" << "10.0.0.1" << "255.255.255.0" << "Invalid_IP_address";
        QTest::newRow("IPv6") << ok << "fe80::1" << "10.0.0.1" << "255.255.255.0" << "Invalid_IP_address";
        // Both fields are wrong here, yet the gateway's message is expected: the gateway is
        // checked before the mask.
        QTest::newRow("empty gateway and mask") << ok << "10.0.0.7" << "" << "" << "Invalid_gateway";
        QTest::newRow("bad mask") << ok << "10.0.0.7" << "10.0.0.1" << "255.255.0" << "Invalid_subnet_mask";
        QTest::newRow("mask with a hole") << ok << "10.0.0.7" << "10.0.0.1" << "255.0.255.0" << "Invalid_subnet_mask";
        QTest::newRow("mask 0.0.0.0") << ok << "10.0.0.7" << "10.0.0.1" << "0.0.0.0" << "Invalid_subnet_mask";
        QTest::newRow("network address") << ok << "10.0.0.0" << "10.0.0.1" << "255.255.255.0" << "Invalid_IP_address";
        QTest::newRow("subnet broadcast") << ok << "10.0.1.255" << "10.0.0.1" << "255.255.254.0" << "Invalid_IP_address";
        QTest::newRow("0.0.0.0") << ok << "0.0.0.0" << "10.0.0.1" << "255.255.255.0" << "Invalid_IP_address";
        QTest::newRow("multicast") << ok << "224.0.0.5" << "10.0.0.1" << "255.255.255.0" << "Invalid_IP_address";
        // The gateway and mask suit this address, so the row fails for being loopback and for no
        // other reason.
        QTest::newRow("loopback") << ok << "127.0.0.9" << "127.0.0.1" << "255.0.0.0" << "Invalid_IP_address";
        QTest::newRow("empty name") << "" << "10.0.0.7" << "10.0.0.1" << "255.255.255.0" << "Name_cannot_be_empty!";
        QTest::newRow("blank name") << "   " << "10.0.0.7" << "10.0.0.1" << "255.255.255.0" << "Name_cannot_be_empty!";
        // The letters A to Q are 17 characters, one more than the 16 that modifyIpMovesGateway()
        // saves with success.
        QTest::newRow("17 characters") << "ABCDEFGHIJKLMNOPQ" << "10.0.0.7" << "10.0.0.1" << "255.255.255.0" << "Name_too_long!";
        QTest::newRow("34 characters") << QString(34, QLatin1Char('n')) << "10.0.0.7" << "10.0.0.1" << "255.255.255.0"
                                       << "Name_too_long!";
        // Two characters pass the length limit, so it is the ASCII check that refuses this name.
        QTest::newRow("not ASCII") << QStringLiteral("燈控") << "10.0.0.7" << "10.0.0.1" << "255.255.255.0"
                                   << "Name_must_be_ASCII!";
    }
    // Pushes the screen directly, without a search, because the refusals depend on the typed
    // fields alone.
    void paramsValidation() {
        QFETCH(QString, name);
        QFETCH(QString, ip);
        QFETCH(QString, gateway);
        QFETCH(QString, submask);
        QFETCH(QString, message);
        Rig rig;
        DaliGwInfo gw;
        gw.ip = QStringLiteral("127.0.0.2");
        auto *edit = rig.push(new EditGwParamsScreen(gw));
        setText(edit->nameField(), name);
        setText(edit->ipField(), ip);
        setText(edit->gatewayField(), gateway);
        setText(edit->submaskField(), submask);
        // Forgets what the gateway has received so far, so that the check at the end concerns the
        // save alone.
        rig.clear();
        press(edit->saveButton());
        QTRY_COMPARE(Rig::dialogText(), global::t(message));
        // Gives a command that was sent in spite of the refusal time to arrive. Without the wait
        // the list could be empty merely because the check came too early.
        QTest::qWait(50);
        QVERIFY(rig.gw->received().isEmpty());
    }

    // Modify_IP starts from the gateway's own name, not its model's, and moves the gateway; the
    // stored entry with its MAC follows; coming back searches again and shows the new address.
    void modifyIpMovesGateway_data() {
        QTest::addColumn<QString>("name");  // empty: left as it starts
        QTest::newRow("only the address and mask") << QString();
        // Exactly 16 characters, the longest name these tests save; the "17 characters" row above
        // is refused.
        QTest::newRow("renamed, 16 characters") << QStringLiteral("Sixteen chars ok");
    }
    void modifyIpMovesGateway() {
        QFETCH(QString, name);
        SearchRig rig;
        SearchGwScreen *s = rig.openSearch();
        const int i = s->foundGwList()[0].ip == QLatin1String("127.0.0.2") ? 0 : 1;
        DaliGwInfo stored = s->foundGwList()[i];
        stored.uuid = QStringLiteral("stored-1");
        DaliGwInfo other = s->foundGwList()[1 - i];
        other.uuid = QStringLiteral("stored-2");
        // Stores both found gateways under uuids of their own. The one to be moved comes first, so
        // entry 0 has to change and entry 1 has to stay as it is.
        Rig::storeGateways({stored, other});
        const QString ownName = rig.gw->name();
        QVERIFY(ownName != s->foundGwList()[i].name);  // the list shows the model
        QMenu *menu = s->openEntryMenu(i);
        QCOMPARE(menu->actions().size(), 3);
        // The first action opens the network settings. It is triggered directly, so the menu
        // itself need not be clicked.
        menu->actions()[0]->trigger();
        QTRY_VERIFY(rig.top<EditGwParamsScreen>());
        EditGwParamsScreen *edit = rig.top<EditGwParamsScreen>();
        QCOMPARE(edit->nameField()->controller()->text(), ownName);
        if (!name.isEmpty()) setText(edit->nameField(), name);
        setText(edit->ipField(), QStringLiteral("10.214.0.4"));
        setText(edit->gatewayField(), QStringLiteral("10.214.0.1"));
        setText(edit->submaskField(), QStringLiteral("255.255.255.0"));
        press(edit->saveButton());
        // Compares pointers: the search screen that was open before must be on top again, not a
        // new one.
        QTRY_COMPARE_WITH_TIMEOUT(rig.top<SearchGwScreen>(), s, 5000);
        // Asks the emulated gateway itself, by polling, since the change reaches it over the
        // network and not through the screen.
        QTRY_COMPARE_WITH_TIMEOUT(rig.gw->ip(), QStringLiteral("10.214.0.4"), 3000);
        QCOMPARE(rig.gw->name(), name.isEmpty() ? ownName : name);
        QTRY_COMPARE(rig.gw->submask(), QStringLiteral("255.255.255.0"));
        // Two entries and no overlay together mark the end of the new search; the entries alone
        // could be there while it still runs.
        QTRY_VERIFY_WITH_TIMEOUT(s->foundGwList().size() == 2 && !rig.overlayShown(), 5000);
        QStringList ips;
        for (const DaliGwInfo &gw : s->foundGwList()) ips << gw.ip;
        QVERIFY2(ips.contains(QStringLiteral("10.214.0.4")), qPrintable(ips.join(' ')));

        // Reads through a storage object of its own, so the check sees what was stored and not
        // what a screen holds. init() has to come before load().
        DaliGwsStorage storage;
        QVERIFY(testsupport::run(storage.init()).ok());
        const auto after = testsupport::run(storage.load());
        QVERIFY2(after.ok(), qPrintable(after.error));
        QCOMPARE(after.value->size(), 2);
        // The expected entry is the old one with three members replaced; uuid, MAC, type and name
        // stay. That holds for the renamed row too: the stored name does not follow the gateway's
        // own.
        DaliGwInfo moved = stored;
        moved.ip = QStringLiteral("10.214.0.4");
        moved.gateway = QStringLiteral("10.214.0.1");
        moved.submask = QStringLiteral("255.255.255.0");
        QVERIFY2(after.value->at(0) == moved, qPrintable(after.value->at(0).toString()));
        QVERIFY2(after.value->at(1) == other, qPrintable(after.value->at(1).toString()));  // another gateway's entry stays
    }

    // The stored-gateway edit refuses what cannot name one gateway before it stores anything.
    void storedEditValidation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty name") << "" << "127.0.0.2" << "Name_cannot_be_empty!";
        QTest::newRow("300.1.1.1") << "GW" << "300.1.1.1" << "Invalid_IP_address";
        QTest::newRow("0.0.0.0") << "GW" << "0.0.0.0" << "Invalid_IP_address";
        // These rows carry no mask, so they use addresses that are wrong in whatever subnet they
        // are put.
        QTest::newRow("broadcast") << "GW" << "255.255.255.255" << "Invalid_IP_address";
        QTest::newRow("multicast") << "GW" << "239.1.2.3" << "Invalid_IP_address";
    }
    // The gateway is stored before the screen opens, so that the whole list can be compared after
    // the refusal.
    void storedEditValidation() {
        QFETCH(QString, name);
        QFETCH(QString, ip);
        QFETCH(QString, message);
        DaliGwInfo known;
        known.uuid = QStringLiteral("u1");
        known.ip = QStringLiteral("127.0.0.2");
        known.name = QStringLiteral("Known");
        known.type = 12;
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale, QList<DaliGwInfo>{known});
        // With false the screen edits an entry that is already stored; for an add, isAdd() is
        // true.
        auto *edit = rig.push(new EditGwScreen(false, known));
        setText(edit->nameField(), name);
        setText(edit->ipField(), ip);
        press(edit->saveButton());
        QTRY_COMPARE(Rig::dialogText(), global::t(message));
        QVERIFY(rig.top<EditGwScreen>() == edit);
        DaliGwsStorage storage;
        QVERIFY(testsupport::run(storage.init()).ok());
        const auto kept = testsupport::run(storage.load());
        QVERIFY(kept.ok() && *kept.value == QList<DaliGwInfo>{known});
    }

    // Initialize keeps the overlay for its five seconds (scaled), whatever the gateway does.
    void initializeKeepsOverlay() {
        SearchRig rig;
        SearchGwScreen *s = rig.openSearch();
        const int i = s->foundGwList()[0].ip == QLatin1String("127.0.0.2") ? 0 : 1;
        s->initialize(i);
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Are_you_sure_you_want_to_initialize?")));
        // answer(true) confirms the question; answer() without an argument is used above just to
        // close a message.
        Rig::answer(true);
        QTRY_VERIFY(rig.overlayShown());
        QElapsedTimer shown;
        // Starts once the overlay has been seen, which polling may notice slightly late. The lower
        // limit of 4.8 below leaves room for that.
        shown.start();
        QTRY_COMPARE(rig.gw->factoryInitCount(), 1);
        QVERIFY(rig.waitIdle(Kest::scaledMs(8000)));
        // Turns measured time back into the program's unscaled seconds. With a time scale of 0.1,
        // for instance, five seconds last 500 ms, and 500 / 1000 / 0.1 gives 5 again.
        const double seconds = shown.elapsed() / 1000.0 / Kest::timeScale();
        QVERIFY2(seconds >= 4.8 && seconds < 6.5, qPrintable(QString::number(seconds)));
    }

    void firmwareUpdate_data() {
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<QString>("name");
        QTest::newRow("verified") << false << "fw.bin";
        // The extension is compared without regard to case, so this file is taken like "fw.bin".
        QTest::newRow("capital extension") << false << "FW.BIN";
        QTest::newRow("read-back differs") << true << "fw.bin";
    }
    void firmwareUpdate() {
        QFETCH(bool, corrupt);
        QFETCH(QString, name);
        SearchRig rig;
        SearchGwScreen *s = rig.openSearch();
        const int i = s->foundGwList()[0].ip == QLatin1String("127.0.0.2") ? 0 : 1;
        // Must be set before the update starts, as it changes what the gateway returns when the
        // image is read back.
        rig.gw->setCorruptReadBack(corrupt);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QByteArray image;
        // Neighbouring bytes differ, so bytes lost or shifted show up in the comparison. 1000 is 3
        // × 256 + 232, so in parts of 256 bytes the last one is not full.
        for (int b = 0; b < 1000; ++b) image.append(char(b * 7 + 3));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image);
        f.close();
        // Gives the file dialog its answer in advance, so it has to come before updateFirmware().
        KestFileDialog::setNextFileName(path);
        s->updateFirmware(i);
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Are_you_sure_you_want_to_update_")) + QLatin1Char('?'));
        Rig::answer(true);
        // The overlay shows the phases and the percentage.
        QStringList phases;
        QElapsedTimer limit;
        limit.start();
        // Samples the overlay's message until the result dialog opens or 20 seconds pass. qWait()
        // runs the event loop, which lets the update go on meanwhile, and a text is noted only
        // when it differs from the last one.
        while (!Rig::openDialog() && limit.elapsed() < 20000) {
            if (auto *label = rig.app->findChild<QLabel *>(QStringLiteral("loadingMessage")))
                if (phases.isEmpty() || phases.last() != label->text()) phases << label->text();
            QTest::qWait(5);
        }
        const QString expected = corrupt ? global::t(QStringLiteral("Error!")) : global::t(QStringLiteral("Updated_successfully"));
        QCOMPARE(Rig::dialogText(), expected);
        QVERIFY2(phases.contains(QStringLiteral("Erasing")) && phases.contains(QStringLiteral("Uploading - 100 %")),
                 qPrintable(phases.join('|')));
        // The image and the "Verifying" phase are compared only for the rows that end well; the
        // row with a differing read-back is judged by its error message and by the exit below.
        if (!corrupt) {
            QCOMPARE(rig.gw->firmwareImage(), image);
            QVERIFY(phases.contains(QStringLiteral("Verifying")));
        }
        // Either way the update is closed.
        bool exitSent = false;
        // Looks for a received command that starts with bytes 194 and 80, checking the size before
        // reading them. The casts matter where char is signed: there 194 would be read as -62 and
        // match nothing.
        for (const auto &r : rig.gw->received())
            if (r.bytes.size() >= 2 && quint8(r.bytes[0]) == 194 && quint8(r.bytes[1]) == 80) exitSent = true;
        QVERIFY(exitSent);
        QVERIFY(!rig.gw->firmwareUpdateActive());
    }

    // Ctrl+Q during an upload asks, then cuts it short with the exit command before the window
    // closes: the gateway is not left in its update mode.
    void quitDuringUploadSendsExit() {
        SearchRig rig;
        SearchGwScreen *s = rig.openSearch();
        const int i = s->foundGwList()[0].ip == QLatin1String("127.0.0.2") ? 0 : 1;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fw.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Large enough, at 157 parts of up to 256 bytes, for the upload to be still running when
        // the key is pressed.
        f.write(testsupport::randomBytes(40000, 7));
        f.close();
        KestFileDialog::setNextFileName(path);
        s->updateFirmware(i);
        QTRY_VERIFY(Rig::openDialog());
        Rig::answer(true);
        // Two acknowledged parts show that the upload itself is under way, beyond the confirmation
        // and the erasing.
        QTRY_VERIFY_WITH_TIMEOUT(rig.gw->firmwarePartsAcknowledged() >= 2, 10000);
        rig.app->activateWindow();
        // There is a focus widget only while the window is active, and the key press below goes to
        // that widget.
        QVERIFY(QTest::qWaitForWindowActive(rig.app.get()));
        // As a real key press: to the focus, which the overlay holds while it is up.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : rig.app.get(), Qt::Key_Q,
                        Qt::ControlModifier);
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Quit_while_working")));
        Rig::answer(true);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.app->isVisible(), 10000);
        QVERIFY(!rig.gw->firmwareUpdateActive());
        // The integer division gives 156, while the whole image needs 157 parts, so a smaller
        // count shows that the upload was cut short.
        QVERIFY(rig.gw->firmwarePartsAcknowledged() < 40000 / 256);
    }

    void firmwareFileRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message");
        QTest::newRow("other extension") << "fw.hex" << 100 << "The_extension_of_the_file_should_be_\"bin\"!";
        QTest::newRow("empty") << "fw.bin" << 0 << "The_firmware_file_is_empty!";
        // 102401 bytes are 100 × 1024 + 1. The capital extension is accepted in firmwareUpdate(),
        // so the size is the only reason to refuse this file.
        QTest::newRow("too large") << "FW.BIN" << 102401 << "The_firmware_file_is_too_large!";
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
        // Drops the traffic of the search, which would otherwise be taken for a command of the
        // update.
        rig.clear();
        KestFileDialog::setNextFileName(f.fileName());
        // Index 0 may be either gateway; that makes no difference, as nothing is to be sent.
        s->updateFirmware(0);
        QTRY_VERIFY(Rig::openDialog());
        // The question comes first and the file is refused only after it has been confirmed, so
        // the test must answer it to reach the message.
        Rig::answer(true);
        QTRY_COMPARE(Rig::dialogText(), global::t(message));
        QTest::qWait(50);
        QVERIFY(rig.gw->received().isEmpty());
    }
};

// QTEST_MAIN creates a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestGwSearchScreens)
#include "test_gw_search_screens.moc"

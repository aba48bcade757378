#pragma once
// The real window with its navigation stack, the app-wide link bound as the tool binds it, and an
// in-process emulated gateway on loopback: what the screen tests drive.
#include "core/dali_gws_storage.h"
#include "core/site_db.h"
#include "global.h"
#include "kest/kest.h"
#include "kest/kest_i18n.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "kest_widgets/kest_file_dialog.h"
#include "kest_widgets/kest_loading_overlay.h"
#include "kest_widgets/kest_navigator.h"
#include "my_app.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"
#include "support/emulated_gear.h"
#include "support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <vector>
#include <QTest>
#include <memory>

namespace screentest {

using testsupport::Gear;
using testsupport::gearByRandom;
using testsupport::gearByShort;

// Call once per test program, before the first Rig: preferences live in a temporary home.
inline void initProgram() {
    testsupport::isolatePreferences();
    QCoreApplication::setOrganizationName(QStringLiteral("zel2dali-screen-test"));
}

// Picks the entry holding `value` as the user would; the field reports it.
inline void pickIndexOf(KestDropdownButtonFormField<int> *field, int value) {
    const int before = field->value();
    field->setValue(value);
    const int index = field->comboBox()->currentIndex();
    field->setValue(before);
    Q_EMIT field->comboBox()->activated(index);
}

class Rig {
public:
    // The tool's pauses and time-outs run at timeScale; a test that checks timing passes 1. The
    // emulator keeps real time, so its send-twice window stays wide against event-loop jitter.
    explicit Rig(QList<Gear> port0 = {}, QList<Gear> port1 = {}, double timeScale = kDefaultScale,
                 QString ip = QStringLiteral("127.0.0.2"))
        : Rig(config(ip, std::move(port0), std::move(port1)), timeScale) {}

    static gwsim::GwSimConfig config(QString ip, QList<Gear> port0 = {}, QList<Gear> port1 = {}) {
        gwsim::GwSimConfig cfg;
        cfg.ip = std::move(ip);
        cfg.listenBroadcast = false;
        cfg.dali.gear[0] = std::move(port0);
        cfg.dali.gear[1] = std::move(port1);
        cfg.dali.keepRandomAddresses = true;
        return cfg;
    }

    // Stored gateways, when given, are in the preferences before the window opens.
    Rig(const gwsim::GwSimConfig &cfg, double timeScale, const QList<DaliGwInfo> &stored = {})
        : Rig(cfg, timeScale, StoredTexts{textsOf(stored)}) {}
    // The stored gateway list as its texts, which need not be records the tool wrote.
    struct StoredTexts {
        QStringList texts;
        // The site database of the run before stays (texts are not stored).
        bool keepSiteDb = false;
    };
    Rig(const gwsim::GwSimConfig &cfg, double timeScale, const StoredTexts &stored) {
        Kest::setTimeScale(timeScale);
        global::udp().defaultTargetIp = cfg.ip;
        if (!stored.keepSiteDb) storeGatewayTexts(stored.texts);
        gw = std::make_unique<gwsim::GwSim>(cfg);
        startError = gw->start();
        app = std::make_unique<MyApp>();
        app->show();
        if (!QTest::qWaitForWindowExposed(app.get()))
            QTest::qFail("the window was not shown", __FILE__, __LINE__);
        // The main screen's first show binds the link and loads the tables.
        if (!testsupport::waitUntil([] { return global::udp().isInited && KestDlgUtils::translator; }, 5000))
            QTest::qFail("the link or the translations did not load", __FILE__, __LINE__);
        global::udp().defaultTargetIp = cfg.ip;
    }
    // A further emulated gateway, alive as long as the rig.
    gwsim::GwSim *addGateway(const gwsim::GwSimConfig &cfg) {
        others.push_back(std::make_unique<gwsim::GwSim>(cfg));
        const QString error = others.back()->start();
        if (!error.isEmpty()) qWarning() << "emulator:" << error;
        return others.back().get();
    }

    // Replaces the stored gateway list: a profile of an earlier version with these texts, and no
    // site database yet, which reads them in at its first open.
    static void storeGateways(const QList<DaliGwInfo> &list) { storeGatewayTexts(textsOf(list)); }
    static void storeGatewayTexts(const QStringList &texts) {
        QSettings settings;
        settings.setValue(QStringLiteral("@DaliGws"), texts);
        settings.sync();
        freshSiteDb();
    }
    // No site database: the next use makes one (and reads the earlier stores in).
    static void freshSiteDb() {
        SiteDb::resetShared();
        for (const char *suffix : {"", "-wal", "-shm"}) QFile::remove(SiteDb::defaultPath() + QLatin1String(suffix));
    }
    static QStringList storedGatewayTexts() { return textsOf(DaliGwsStorage::read(SiteDb::shared())); }
    static QStringList textsOf(const QList<DaliGwInfo> &list) {
        QStringList texts;
        for (const DaliGwInfo &gw : list) texts << QString::fromStdString(gw.toJson());
        return texts;
    }

    template <typename S>
    S *top() const {
        return qobject_cast<S *>(nav()->currentScreen());
    }

    ~Rig() {
        closeDialogs();
        KestDlgUtils::hideLoading();
        app->navigator()->popToFirst();
        QCoreApplication::processEvents();
        app.reset();
        others.clear();
        gw.reset();
        global::udp().stopConnectTimer();
        storeGateways({});
        Kest::setTimeScale(1.0);
    }
    static constexpr double kDefaultScale = 0.4;

    KestNavigator *nav() const { return app->navigator(); }

    // Pushes the screen (the stack owns it) and waits until it is shown.
    template <typename S>
    S *push(S *screen) {
        auto task = nav()->push(screen);
        if (!testsupport::waitUntil([screen] { return screen->isVisible(); }, 2000))
            QTest::qFail("the screen was not shown", __FILE__, __LINE__);
        return screen;
    }
    // Pushes the screen and lets the work it starts on opening end (see settle).
    template <typename S>
    S *open(S *screen) {
        push(screen);
        (void)settle();
        return screen;
    }
    // Waits until an action that opens the overlay has run: the overlay shows within showMs, then
    // goes. False when it never showed or stayed.
    bool settle(int showMs = 1000) const {
        const bool shown = testsupport::waitUntil([this] { return overlayShown(); }, showMs);
        return waitIdle() && shown;
    }

    static QDialog *openDialog() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->objectName() != QLatin1String("KestFileDialog"))
                return d;
        return nullptr;
    }
    static QString dialogText() {
        QDialog *d = openDialog();
        auto *label = d ? d->findChild<QLabel *>(QStringLiteral("dialogMessage")) : nullptr;
        return label ? label->text() : QString();
    }
    // Presses OK (or Cancel) of the open dialog.
    static void answer(bool ok = true) {
        if (QDialog *d = openDialog()) {
            if (auto *b = d->findChild<QPushButton *>(ok ? QStringLiteral("okButton") : QStringLiteral("cancelButton")))
                b->click();
            else
                ok ? d->accept() : d->reject();
        }
        QCoreApplication::processEvents();
    }
    static void closeDialogs() {
        for (int i = 0; i < 10 && openDialog(); ++i) answer(false);
    }
    bool overlayShown() const { return !app->findChildren<KestLoadingOverlay *>().isEmpty(); }
    // Waits until no overlay is shown (the action ended).
    bool waitIdle(int ms = 5000) const {
        return testsupport::waitUntil([this] { return !overlayShown(); }, ms);
    }

    gwsim::DaliGear &gearAt(int port, int shortAddress) {
        auto &line = gw->dali().line(port);
        return line.gear(line.indexOfShortAddress(shortAddress));
    }
    const QList<gwsim::DaliBusRecord> &bus(int port = 0) const { return gw->dali().line(port).record(); }
    // The forward frames put on the line, as byte lists.
    QList<ByteList> frames(int port = 0) const {
        QList<ByteList> out;
        for (const auto &r : bus(port)) out << Kest::fromBytes(r.frame);
        return out;
    }
    void clear() {
        gw->clearRecords();
        gw->dali().clearRecords();
    }

    std::unique_ptr<gwsim::GwSim> gw;
    std::vector<std::unique_ptr<gwsim::GwSim>> others;
    std::unique_ptr<MyApp> app;
    QString startError;
};

} // namespace screentest

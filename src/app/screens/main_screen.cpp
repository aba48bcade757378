#include "screens/main_screen.h"

#include "api/dali_gws_storage.h"
#include "global.h"
#include "kest/kest.h"
#include "kest/widgets/kest_dlg_utils.h"
#include "kest/kest_i18n.h"
#include "kest/kest_udp_dali.h"
#include "kest/widgets/kest_app_bar.h"
#include "store/my_store_notifier.h"
#include "widgets/dialogs/dlg_language_switch.h"
#include "zel_build_settings.h"

#include <QPointer>
#include <QShortcut>
#include <QToolButton>

MainScreen::MainScreen(QWidget *parent) : PlaceholderScreen(QStringLiteral("ZEL-2-DALI"), parent) {
    m_languageButton = appBar()->addAction(QStringLiteral("language"), global::t(QStringLiteral("Language")), [this] {
        auto task = openLanguageDialog();
    });
    m_languageButton->setObjectName(QStringLiteral("languageButton"));
}

void MainScreen::showEvent(QShowEvent *event) {
    PlaceholderScreen::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    auto task = onFirstShow();
}

QCoro::Task<> MainScreen::onFirstShow() {
    QPointer<MainScreen> self(this);
    try {
        KestDlgUtils::appContext = this;
        global::udp().init();
        co_await initI18n();
        if (!self) co_return;
        co_await loadDaliGwList();
        if (!self) co_return;
        // Ctrl+Shift+Alt and the configured letter toggles debug mode.
        auto *hotkey = new QShortcut(
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key(Qt::Key_A + (zel::build::debugHotkeyLetter - 'A'))),
            window());
        hotkey->setContext(Qt::ApplicationShortcut);
        connect(hotkey, &QShortcut::activated, hotkey,
                [] { global::myStore().setIsDebugMode(!global::myStore().isDebugMode()); });
        rebuild();
    } catch (const std::exception &e) {
        Kest::log(QString::fromUtf8(e.what()), QStringLiteral("MainScreen"));
    }
}

QCoro::Task<> MainScreen::initI18n() {
    KestI18n &i18n = global::i18n();
    co_await i18n.init();
    // "en", then "cht", then "chs", each awaited before the next.
    const QStringList codes = KestI18n::localeCodes();
    for (const QString &code : codes) {
        QStringList files;
        files << KestI18n::appLangFile(code);
        co_await i18n.loadLangJson(code, files);
    }
    KestDlgUtils::translator = &i18n;
}

QCoro::Task<> MainScreen::loadDaliGwList() {
    QPointer<MainScreen> self(this);
    DaliGwsStorage storage;
    co_await storage.init();
    auto loading = storage.load();
    const QList<DaliGwInfo> list = co_await loading;
    if (!self) co_return;
    m_gwList = list;
    rebuild();
}

QCoro::Task<> MainScreen::openLanguageDialog() {
    QPointer<MainScreen> self(this);
    try {
        const std::function<void(const QString &)> onChanged = [self](const QString &code) {
            auto task = global::i18n().setLocale(code);
            if (self) self->rebuild();
        };
        auto dialog = DlgLanguageSwitch::show(this, global::i18n().locale(), onChanged);
        co_await dialog;
    } catch (const std::exception &e) {
        Kest::log(QString::fromUtf8(e.what()), QStringLiteral("MainScreen"));
    }
}

void MainScreen::rebuild() {
    m_languageButton->setToolTip(global::t(QStringLiteral("Language")));
}

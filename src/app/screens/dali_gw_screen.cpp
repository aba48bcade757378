#include "screens/dali_gw_screen.h"

#include "global.h"
#include "kest/kest.h"
#include "kest/kest_udp_dali.h"
#include "kest/widgets/kest_app_bar.h"
#include "kest/widgets/kest_dlg_utils.h"
#include "kest/widgets/kest_field_label.h"
#include "kest/widgets/kest_list_tile.h"
#include "kest/widgets/kest_navigator.h"
#include "kest/widgets/kest_theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QString t(const char *key) { return global::t(QString::fromLatin1(key)); }
QString title() { return global::currentGw() ? global::currentGw()->name : QString(); }
constexpr int kLongPressMs = 600;
constexpr int kTestItemDelayMs = 5000;
} // namespace

DaliGwScreen::DaliGwScreen(QWidget *parent) : KestScreen(QStringLiteral("DaliGwScreen"), title(), 0, parent) {
    m_body = new QWidget;
    m_body->setLayout(new QVBoxLayout);
    m_body->layout()->setContentsMargins(0, 0, 0, 0);
    m_body->layout()->setSpacing(0);
    column()->addWidget(m_body);
    appBar()->titleLabel()->installEventFilter(this);
    rebuild();
}

void DaliGwScreen::rebuild() {
    appBar()->setTitle(title());
    auto *col = static_cast<QVBoxLayout *>(m_body->layout());
    while (QLayoutItem *item = col->takeAt(0)) {
        if (QWidget *w = item->widget()) w->deleteLater();
        delete item;
    }
    m_rows.clear();
    struct Row {
        QString text;
        std::function<void()> action;
        bool isFirst = false;
    };
    const auto section = [this, col](const QString &caption, const QList<Row> &rows, int gapBefore) {
        col->addSpacing(gapBefore);
        QLabel *label = kestFieldLabel(caption, m_body);
        label->setContentsMargins(16, 0, 16, 6);
        col->addWidget(label);
        for (int i = 0; i < rows.size(); ++i) {
            auto *tile = new KestListTile({.title = rows[i].text,
                                           .onTap = rows[i].action,
                                           .showArrow = true,
                                           .isFirst = i == 0 || rows[i].isFirst});
            tile->setObjectName(QStringLiteral("menuRow"));
            col->addWidget(tile);
            m_rows << tile;
        }
    };
    section(t("DALI_System"),
            {{t("Device_List"), [this] { open(QStringLiteral("/deviceListScreen")); }},
             {t("DALI_Scene"), [this] { open(QStringLiteral("/sceneSimpleScreen")); }},
             {t("DALI_Scene") + QStringLiteral(" - ") + t("Advanced"), [this] { open(QStringLiteral("/sceneConfigScreen")); }},
             {t("Export/Import"), [this] { open(QStringLiteral("/exportImportScreen")); }},
             {t("Firmware_Version"), [this] { showFirmwareVersion(); }, true},
             {t("Initialize"), [this] { initialize(); }, true}},
            16);
    section(t("Patch"),
            {{t("DMX-to-DALI_Patch"), [this] { open(QStringLiteral("/dmxPatchScreen")); }},
             {global::t(QStringLiteral("ZEL") + QStringLiteral("-to-DALI_Patch")), [this] { open(QStringLiteral("/zelPatchScreen")); }}},
            24);
    section(t("Testing"),
            {{t("DALI_Command"), [this] { open(QStringLiteral("/daliCmdScreen")); }},
             {t("DALI_Device_Setting"), [this] { open(QStringLiteral("/controlGearSettingScreen")); }},
             {QStringLiteral("ZEL") + t("_Command"), [this] { open(QStringLiteral("/zelCmdScreen")); }}},
            24);
    col->addStretch(1);
}

KestListTile *DaliGwScreen::rowTitled(const QString &text) const {
    for (KestListTile *row : m_rows)
        if (row->params().title == text) return row;
    return nullptr;
}

void DaliGwScreen::open(const QString &route) {
    // The menu does nothing when the screen returns; a failure to open is logged and shown.
    auto *nav = KestNavigator::of(this);
    launch([nav, route] { return nav->pushNamed(route); });
}

void DaliGwScreen::showFirmwareVersion() { launch([this] { return firmwareVersionAction(); }); }

QCoro::Task<> DaliGwScreen::firmwareVersionAction() {
    const QString version = co_await guard(global::udp().readFirmwareVersion());
    co_await guard(KestDlgUtils::alert(this, version));
}

void DaliGwScreen::initialize() { launch([this] { return initializeAction(); }); }

QCoro::Task<> DaliGwScreen::initializeAction() {
    const bool sure = co_await guard(KestDlgUtils::confirm(this, t("Are_you_sure_you_want_to_initialize?")));
    if (!sure) co_return;
    const QString warning =
        t("All_data_will_be_reset_to_factory_default!") + QLatin1Char('\n') + t("Are_you_sure_you_want_to_continue?");
    const bool reallySure = co_await guard(KestDlgUtils::confirm(this, warning));
    if (!reallySure) co_return;
    co_await guard(KestDlgUtils::showLoading(100, t("Initializing")));
    const QString ip = global::currentGw() ? global::currentGw()->ip : QString();
    auto sent = global::udp().initGw(ip);  // no answer is expected
    co_await guard(Kest::sleep(5000));
    co_await guard(KestDlgUtils::alert(this, t("Intialized")));
}

bool DaliGwScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == appBar()->titleLabel()) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Held for a moment: in five seconds the hidden test items are "enabled".
            delete m_pressTimer.data();
            m_pressTimer = new QTimer(this);
            m_pressTimer->setSingleShot(true);
            connect(m_pressTimer, &QTimer::timeout, this, [this] {
                QTimer::singleShot(Kest::scaledMs(kTestItemDelayMs), this, [this] {
                    auto shown = KestDlgUtils::alert(this, QStringLiteral("Enabled test item"));
                    rebuild();
                });
            });
            m_pressTimer->start(kLongPressMs);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            if (m_pressTimer && m_pressTimer->isActive()) delete m_pressTimer.data();
        }
    }
    return KestScreen::eventFilter(watched, event);
}

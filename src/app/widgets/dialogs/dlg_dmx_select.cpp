#include "widgets/dialogs/dlg_dmx_select.h"

#include "global.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_theme.h"

#include <QRadioButton>
#include <QShortcut>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

using global::t;

DlgDmxSelect::DlgDmxSelect(QString title, int current, std::function<void(int)> onChanged, QWidget *parent)
    // A popup: a click outside closes it like Cancel.
    : KestDialog(QStringLiteral("DlgDmxSelect"), title, parent, 12, Qt::Popup), m_selected(current),
      m_onChanged(std::move(onChanged)) {
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    auto *list = new QWidget(m_scroll);
    list->setObjectName(QStringLiteral("dmxList"));
    KestTheme::setRole(list, "surface");
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 8, 0);
    rows->setSpacing(0);
    for (int ch = 1; ch <= kChannels; ++ch) {
        auto *radio = new QRadioButton(QStringLiteral("DMX-%1").arg(ch), list);
        radio->setObjectName(QStringLiteral("dmx_%1").arg(ch));
        radio->setAutoExclusive(false);
        radio->setCursor(Qt::PointingHandCursor);
        KestTheme::setRole(radio, "choice");
        connect(radio, &QRadioButton::clicked, this, [this, ch] { select(ch); });
        rows->addWidget(radio);
        m_rows << radio;
    }
    m_scroll->setWidget(list);
    m_scroll->setMinimumHeight(320);
    column()->addWidget(m_scroll, 1);
    addButtons(t("OK"), t("Cancel"));

    // OK reports the choice only after the dialog has closed.
    connect(this, &QDialog::accepted, this, [this] {
        if (m_onChanged) m_onChanged(m_selected);
    });
    setMinimumWidth(300);
    rebuild();

    // Shortcuts rather than key handling: the rows and buttons would take the arrows to move the
    // focus instead.
    const QList<std::pair<QKeySequence, int>> keys{{QKeySequence(Qt::Key_Up), -1},
                                                   {QKeySequence(Qt::Key_Down), 1},
                                                   {QKeySequence(Qt::Key_PageUp), -10},
                                                   {QKeySequence(Qt::Key_PageDown), 10},
                                                   {QKeySequence(Qt::Key_Home), -kChannels},
                                                   {QKeySequence(Qt::Key_End), kChannels}};
    for (const auto &[key, by] : keys) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, by = by] { step(by); });
    }
}

void DlgDmxSelect::step(int by) {
    // Without a valid channel the first step lands on the first or the last one.
    const bool valid = m_selected >= 1 && m_selected <= kChannels;
    const int from = valid ? m_selected : (by > 0 ? 0 : kChannels + 1);
    select(std::clamp(from + by, 1, kChannels));
    if (QRadioButton *r = row(m_selected)) m_scroll->ensureWidgetVisible(r, 0, m_scroll->height() / 3);
}

void DlgDmxSelect::select(int channel) {
    m_selected = channel;
    rebuild();
}

void DlgDmxSelect::rebuild() {
    // A channel outside 1 to 512 read from the gateway marks no row.
    for (int i = 0; i < m_rows.size(); ++i) m_rows[i]->setChecked(i + 1 == m_selected);
}

void DlgDmxSelect::showEvent(QShowEvent *event) {
    if (QWidget *w = parentWidget() ? parentWidget()->window() : nullptr) {
        adjustSize();
        move(w->mapToGlobal(w->rect().center()) - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
    if (QRadioButton *r = row(m_selected)) m_scroll->ensureWidgetVisible(r, 0, m_scroll->height() / 3);
}

QCoro::Task<> DlgDmxSelect::show(QWidget *context, QString title, int current, std::function<void(int)> onChanged) {
    // Owned by the screen: closing the screen closes the dialog before its callback can run.
    auto *dlg = new DlgDmxSelect(std::move(title), current, std::move(onChanged), context);
    co_await KestDlgUtils::openAndWait(dlg);
}

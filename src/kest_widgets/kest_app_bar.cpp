/*
 * Lays out a fixed-height bar as one row: back button, title, then a nested row that collects the
 * action buttons. At construction the bar may not yet sit in a navigator, so the back button
 * starts hidden and is settled anew at each show, from the place of the bar's screen in the stack.
 * A press on it looks the navigator up at that moment and pops it.
 */
#include "kest_widgets/kest_app_bar.h"

#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_icons.h"
#include "kest_widgets/kest_navigator.h"
#include "kest_widgets/kest_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {
QToolButton *barButton(QWidget *parent, const QString &iconName, const QString &toolTip) {
    auto *b = new QToolButton(parent);
    b->setIcon(KestIcons::icon(iconName, KestTheme::accentText()));
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(40, 40);
    b->setToolTip(toolTip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    KestTheme::setRole(b, "barButton");
    return b;
}
} // namespace

KestAppBar::KestAppBar(const QString &title, QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("KestAppBar"));
    setFixedHeight(56);
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    // The tool tip stays empty here because showEvent() fills it in, already translated.
    m_back = barButton(this, QStringLiteral("back"), QString());
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->hide();
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (auto *nav = KestNavigator::of(this)) nav->pop();
    });
    row->addWidget(m_back);
    row->addSpacing(8);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    // A gateway's name, shown as it is written.
    m_title->setTextFormat(Qt::PlainText);
    KestTheme::setRole(m_title, "appBarTitle");
    // The stretch of 1 gives the title the spare width, which pushes the actions to the right end.
    row->addWidget(m_title, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(4);
    row->addLayout(m_actions);
}

void KestAppBar::setTitle(const QString &title) { m_title->setText(title); }

QString KestAppBar::title() const { return m_title->text(); }

QToolButton *KestAppBar::addAction(const QString &iconName, const QString &toolTip, std::function<void()> onPressed) {
    auto *b = barButton(this, iconName, toolTip);
    // The connection keeps its own copy of the callback. An empty one leaves a button that does
    // nothing, since calling an empty std::function would throw.
    connect(b, &QToolButton::clicked, this, [onPressed] {
        if (onPressed) onPressed();
    });
    m_actions->addWidget(b);
    return b;
}

void KestAppBar::showEvent(QShowEvent *event) {
    QFrame::showEvent(event);
    // Back is offered on every screen above the bottom of the stack.
    const KestNavigator *nav = KestNavigator::of(this);
    bool above = false;
    if (nav) {
        // Index 0 is left out, so at depth 1 the loop does not run and back stays hidden. At depth
        // 3 the bar matches when it lies inside screen 1 or 2.
        for (int i = 1; i < nav->depth(); ++i)
            if (nav->screenAt(i) && nav->screenAt(i)->isAncestorOf(this)) above = true;
    }
    m_back->setVisible(above);
    // Named in the language of the moment (Esc and Alt+Left do the same).
    const QString back = KestDlgUtils::translated(QStringLiteral("Back"));
    m_back->setToolTip(back);
    m_back->setAccessibleName(back);
}

#include "widgets/kest_button_list_row.h"

#include "kest_widgets/kest_theme.h"

#include <QHBoxLayout>
#include <QPushButton>

KestButtonListRow::KestButtonListRow(const QString &leftText, const QString &rightText,
                                     std::function<void()> onLeftPressed, std::function<void()> onRightPressed,
                                     QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("KestButtonListRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    m_left = new QPushButton(leftText, this);
    m_left->setObjectName(QStringLiteral("leftButton"));
    m_right = new QPushButton(rightText, this);
    m_right->setObjectName(QStringLiteral("rightButton"));
    for (QPushButton *b : {m_left, m_right}) {
        b->setMinimumSize(40, 30);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
    }
    const QString accent = KestTheme::css(KestTheme::accent());
    m_left->setStyleSheet(QStringLiteral(
        "QPushButton { background: %2; color: %3; border: 1px solid %1; border-right: none;"
        " border-top-left-radius: 4px; border-bottom-left-radius: 4px; padding: 4px 12px; font-size: 13px; }"
        "QPushButton:hover { background: %4; } QPushButton:pressed { background: %5; }")
                              .arg(accent, KestTheme::css(KestTheme::cardColor()), KestTheme::css(KestTheme::primaryText()),
                                   KestTheme::css(KestTheme::hover()), KestTheme::css(KestTheme::pressed())));
    m_right->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: %2; border: 1px solid %1;"
        " border-top-right-radius: 4px; border-bottom-right-radius: 4px; padding: 4px 12px; font-size: 13px; }"
        "QPushButton:hover { background: %3; } QPushButton:pressed { background: %4; }")
                               .arg(accent, KestTheme::css(KestTheme::accentText()), KestTheme::css(KestTheme::accentHover()),
                                    KestTheme::css(KestTheme::accentPressed())));
    connect(m_left, &QPushButton::clicked, this, [onLeftPressed] {
        if (onLeftPressed) onLeftPressed();
    });
    connect(m_right, &QPushButton::clicked, this, [onRightPressed] {
        if (onRightPressed) onRightPressed();
    });
    row->addWidget(m_left);
    row->addWidget(m_right);
    row->addStretch(1);
}

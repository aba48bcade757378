/*
 * Places two buttons side by side as the halves of one control and forwards each click to its own
 * callback. It keeps no record of which side is active, so whatever a press changes is up to the
 * caller.
 */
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
    // This stretch and the equal one after the buttons keep the pair centred; the zero spacing
    // makes the two touch.
    row->addStretch(1);
    m_left = new QPushButton(leftText, this);
    m_left->setObjectName(QStringLiteral("leftButton"));
    m_right = new QPushButton(rightText, this);
    m_right->setObjectName(QStringLiteral("rightButton"));
    for (QPushButton *b : {m_left, m_right}) {
        b->setMinimumSize(40, 30);
        b->setCursor(Qt::PointingHandCursor);
        // In a dialog, Enter can trigger an auto-default button; this keeps the pair out of that.
        b->setAutoDefault(false);
    }
    KestTheme::setRole(m_left, "segmentLeft");
    KestTheme::setRole(m_right, "segmentRight");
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

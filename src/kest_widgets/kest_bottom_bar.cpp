#include "kest_widgets/kest_bottom_bar.h"

#include "kest_widgets/kest_theme.h"

#include <QHBoxLayout>

KestBottomBar::KestBottomBar(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("KestBottomBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#KestBottomBar { background: %1; border: none; }").arg(KestTheme::accent().name()));
    setFixedHeight(58);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(8, 4, 8, 4);
    m_row->setSpacing(0);
    m_row->addStretch(1);
}

void KestBottomBar::addButton(QWidget *button) {
    m_row->addWidget(button);
    m_row->addStretch(1);
}

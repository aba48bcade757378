#include "kest_widgets/kest_card.h"

#include "kest_widgets/kest_theme.h"

#include <QGraphicsDropShadowEffect>
#include <QVBoxLayout>

KestCard::KestCard(QWidget *child, int elevation, int padding, QWidget *parent) : QFrame(parent), m_elevation(elevation) {
    setObjectName(QStringLiteral("KestCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#KestCard { background: %1; border-radius: 6px; border: 1px solid %2; }")
                      .arg(KestTheme::css(KestTheme::cardColor()), KestTheme::css(KestTheme::cardBorder())));
    if (elevation > 0) {
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(4 + elevation * 3);
        shadow->setOffset(0, elevation / 2.0);
        shadow->setColor(KestTheme::shadow(28 + elevation * 4));
        setGraphicsEffect(shadow);
    }
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(8);
    // Room for the shadow around the card when it sits in a column.
    setContentsMargins(0, 0, 0, 0);
    if (child) setChild(child);
}

void KestCard::setChild(QWidget *child) {
    if (m_child) {
        m_layout->removeWidget(m_child);
        m_child->deleteLater();
    }
    m_child = child;
    if (m_child) m_layout->addWidget(m_child);
}

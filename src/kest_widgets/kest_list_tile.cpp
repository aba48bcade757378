#include "kest_widgets/kest_list_tile.h"

#include "kest_widgets/kest_icons.h"
#include "kest_widgets/kest_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

KestListTile::KestListTile(Params params, QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("KestListTile"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("tileTitle"));
    m_title->setTextFormat(Qt::PlainText);
    KestTheme::setRole(m_title, "body");
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("tileSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    KestTheme::setRole(m_subtitle, "subtitle");
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_trailing = new QHBoxLayout;
    m_trailing->setSpacing(4);
    row->addLayout(m_trailing);
    m_arrow = new QLabel(this);
    m_arrow->setObjectName(QStringLiteral("tileArrow"));
    m_arrow->setPixmap(KestIcons::pixmap(QStringLiteral("forward"), KestTheme::disabledFill(), 16, devicePixelRatioF()));
    row->addWidget(m_arrow);
    setParams(std::move(params));
}

void KestListTile::setParams(Params params) {
    m_params = std::move(params);
    m_title->setText(m_params.title);
    m_subtitle->setText(m_params.subtitle);
    m_subtitle->setVisible(!m_params.subtitle.isEmpty());
    m_arrow->setVisible(m_params.showArrow);
    update();
}

void KestListTile::addTrailing(QWidget *widget) { m_trailing->addWidget(widget); }

void KestListTile::paintEvent(QPaintEvent *event) {
    QPainter p(this);
    if (m_params.onSurface) p.fillRect(rect(), KestTheme::cardColor());
    if (m_pressed) p.fillRect(rect(), KestTheme::shadow(20));
    else if (m_hover) p.fillRect(rect(), KestTheme::shadow(9));
    p.setPen(KestTheme::divider());
    if (m_params.isFirst) p.drawLine(0, 0, width(), 0);
    p.drawLine(0, height() - 1, width(), height() - 1);
    QFrame::paintEvent(event);
}

void KestListTile::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    m_pressed = true;
    update();
}

void KestListTile::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QFrame::mouseReleaseEvent(event);
    const bool tapped = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    update();
    if (tapped && m_params.onTap) m_params.onTap();
}

void KestListTile::enterEvent(QEnterEvent *event) {
    m_hover = true;
    update();
    QFrame::enterEvent(event);
}

void KestListTile::leaveEvent(QEvent *event) {
    m_hover = false;
    update();
    QFrame::leaveEvent(event);
}

#include "kest_widgets/kest_list_tile.h"

#include "kest_widgets/kest_icons.h"
#include "kest_widgets/kest_theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSpacerItem>

namespace {
constexpr int kTextGap = 2;  // between the title and the subtitle
constexpr int kArrowSize = 16;
} // namespace

KestListTile::KestListTile(Params params, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("KestListTile"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    m_texts = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addSpacerItem(m_texts);
    m_trailing = new QHBoxLayout;
    m_trailing->setSpacing(4);
    row->addLayout(m_trailing);
    m_arrow = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addSpacerItem(m_arrow);
    setParams(std::move(params));
}

QFont KestListTile::titleFont() const {
    QFont f = font();
    f.setPixelSize(15);
    return f;
}

QFont KestListTile::subtitleFont() const {
    QFont f = font();
    f.setPixelSize(13);
    return f;
}

void KestListTile::sizeTexts() {
    // The texts take the free width and are elided in it: only their height is measured (shaping
    // every title to size a row of a full-width list would cost more than the row itself).
    int h = QFontMetrics(titleFont()).height();
    if (!m_params.subtitle.isEmpty()) h += kTextGap + QFontMetrics(subtitleFont()).height();
    m_texts->changeSize(0, h, QSizePolicy::Expanding, QSizePolicy::Fixed);
    const int arrow = m_params.showArrow ? kArrowSize : 0;
    m_arrow->changeSize(arrow, arrow, QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout()->invalidate();
    updateGeometry();
}

void KestListTile::setParams(Params params) {
    m_params = std::move(params);
    // What the painted texts say, for screen readers.
    setAccessibleName(m_params.title);
    setAccessibleDescription(m_params.subtitle);
    sizeTexts();
    update();
}

void KestListTile::addTrailing(QWidget *widget) { m_trailing->addWidget(widget); }

QRect KestListTile::titleRect() const {
    // The texts' spacer is as tall as the title and the subtitle together (sizeTexts()).
    const QRect area = m_texts->geometry();
    const int textsHeight = m_texts->sizeHint().height();
    return QRect(area.left(), area.center().y() + 1 - textsHeight / 2, area.width(), QFontMetrics(titleFont()).height());
}

QRect KestListTile::subtitleRect() const {
    if (m_params.subtitle.isEmpty()) return {};
    const QRect title = titleRect();
    return QRect(title.left(), title.bottom() + 1 + kTextGap, title.width(), QFontMetrics(subtitleFont()).height());
}

QRect KestListTile::arrowRect() const {
    if (!m_params.showArrow) return {};
    // The layout gives its spacer the row's whole height: the arrow is a square in the middle of it.
    const QRect slot = m_arrow->geometry();
    return QRect(slot.left(), slot.center().y() + 1 - kArrowSize / 2, kArrowSize, kArrowSize);
}

void KestListTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (m_params.onSurface) p.fillRect(rect(), KestTheme::cardColor());
    if (m_pressed) p.fillRect(rect(), KestTheme::shadow(20));
    else if (m_hover) p.fillRect(rect(), KestTheme::shadow(9));
    // The dividers as one-pixel rows: a line drawn with the pen goes through the stroker pixel by
    // pixel, ten times the cost of the whole tile's text.
    if (m_params.isFirst) p.fillRect(0, 0, width(), 1, KestTheme::divider());
    p.fillRect(0, height() - 1, width(), 1, KestTheme::divider());
    // Plain text, as written: a name is never read as markup.
    const QRect title = titleRect();
    p.setFont(titleFont());
    p.setPen(KestTheme::primaryText());
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(m_params.title, Qt::ElideRight, title.width()));
    if (!m_params.subtitle.isEmpty()) {
        const QRect subtitle = subtitleRect();
        p.setFont(subtitleFont());
        p.setPen(KestTheme::secondaryText());
        p.drawText(subtitle, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(m_params.subtitle, Qt::ElideRight, subtitle.width()));
    }
    if (m_params.showArrow)
        p.drawPixmap(arrowRect(), KestIcons::pixmap(QStringLiteral("forward"), KestTheme::disabledFill(), kArrowSize, devicePixelRatioF()));
}

void KestListTile::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
}

void KestListTile::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool tapped = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    update();
    if (tapped && m_params.onTap) m_params.onTap();
}

void KestListTile::enterEvent(QEnterEvent *event) {
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void KestListTile::leaveEvent(QEvent *event) {
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

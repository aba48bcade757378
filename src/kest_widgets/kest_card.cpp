/*
 * Frames one child widget in a padded layout, with a shadow whose strength grows with the
 * elevation. The column variant passes no child to the base constructor, builds its own body with
 * a vertical layout, and then installs that body through setChild(), so controls added later go
 * into the body's column and not the card's layout.
 */
#include "kest_widgets/kest_card.h"

#include "kest_widgets/kest_shadow.h"
#include "kest_widgets/kest_theme.h"
#include "kest_widgets/kest_title_label.h"

#include <QEvent>
#include <QVBoxLayout>

KestCard::KestCard(QWidget *child, int elevation, int padding, QWidget *parent) : QFrame(parent), m_elevation(elevation) {
    setObjectName(QStringLiteral("KestCard"));
    setAttribute(Qt::WA_StyledBackground);
    if (elevation > 0) {
        // At the default elevation of 4 this gives a blur of 16, an offset of 2 and shadow(44). An
        // elevation of 0 or less gets no shadow.
        KestShadow::attach(this, {.blurRadius = 4 + elevation * 3,
                                  .offset = QPointF(0, elevation / 2.0),
                                  .color = KestTheme::shadow(28 + elevation * 4),
                                  .cornerRadius = 6});
    }
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(8);
    // Room for the shadow around the card when it sits in a column.
    setContentsMargins(0, 0, 0, 0);
    if (child) setChild(child);
}

bool KestCard::event(QEvent *event) {
    const bool handled = QFrame::event(event);
    // The theme's border would move the content in by its width: the padding alone places it.
    if (event->type() == QEvent::Polish) setContentsMargins(0, 0, 0, 0);
    return handled;
}

// The card owns its child: the previous one is deleted, though not until control is back in the
// event loop. Passing null leaves the card empty.
void KestCard::setChild(QWidget *child) {
    if (m_child) {
        m_layout->removeWidget(m_child);
        m_child->deleteLater();
    }
    m_child = child;
    if (m_child) m_layout->addWidget(m_child);
}

KestColumnCard::KestColumnCard(Params params, QWidget *parent) : KestCard(nullptr, params.elevation, params.padding, parent) {
    auto *body = new QWidget(this);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(params.spacing);
    if (!params.title.isEmpty()) {
        // Goes in before any control, so it stays at the top; with an empty title titleLabel()
        // returns null.
        m_title = new KestTitleLabel(params.title, body);
        m_column->addWidget(m_title);
    }
    setChild(body);
}

void KestColumnCard::add(QWidget *widget, int stretch, Qt::Alignment alignment) { m_column->addWidget(widget, stretch, alignment); }

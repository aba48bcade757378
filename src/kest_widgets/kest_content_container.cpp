/*
 * Puts a column layout inside a body widget that the scroll area resizes to its viewport, so the
 * content follows the width and scrolls vertically.
 */
#include "kest_widgets/kest_content_container.h"

#include <QVBoxLayout>

KestContentContainer::KestContentContainer(int sideMargin, QWidget *parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("KestContentContainer"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Content whose minimum width exceeds the viewport is cut off at the side, as no bar appears
    // for it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("contentBody"));
    m_column = new QVBoxLayout(m_body);
    m_column->setSpacing(10);
    // Keeps a short column packed at the top instead of spread over the height.
    m_column->setAlignment(Qt::AlignTop);
    setWidget(m_body);
    setSideMargin(sideMargin);
}

void KestContentContainer::addWidget(QWidget *widget, int stretch) { m_column->addWidget(widget, stretch); }

void KestContentContainer::setSideMargin(int sideMargin) { m_column->setContentsMargins(sideMargin, 16, sideMargin, 16); }

/*
 * Spreads its buttons by alternating them with equal stretches in one row. The constructor puts in
 * the leading stretch and addButton() follows each button with another, so addReadWrite() ends up
 * with stretch, read, stretch, write, stretch: three equal gaps.
 */
#include "kest_widgets/kest_bottom_bar.h"

#include "kest_widgets/kest_bottom_bar_button.h"

#include <QHBoxLayout>

KestBottomBar::KestBottomBar(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("KestBottomBar"));
    setAttribute(Qt::WA_StyledBackground);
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

void KestBottomBar::addReadWrite(const QString &readText, std::function<void()> onRead, const QString &writeText,
                                 std::function<void()> onWrite) {
    auto *read = new KestBottomBarButton(QStringLiteral("download"), readText, std::move(onRead));
    // Replaces the name set by the button's own constructor, which would be the same for both
    // buttons.
    read->setObjectName(QStringLiteral("readButton"));
    addButton(read);
    auto *write = new KestBottomBarButton(QStringLiteral("upload"), writeText, std::move(onWrite));
    write->setObjectName(QStringLiteral("writeButton"));
    addButton(write);
}

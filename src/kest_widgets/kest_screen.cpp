/*
 * Stacks the app bar, the body and, once asked for, the bottom bar in one vertical layout without
 * gaps. The body alone has a stretch factor, so it takes the height the bars leave.
 */
#include "kest_widgets/kest_screen.h"

#include "kest_widgets/kest_app_bar.h"
#include "kest_widgets/kest_bottom_bar.h"
#include "kest_widgets/kest_content_container.h"
#include "kest_widgets/kest_first_show.h"

#include <QVBoxLayout>

KestScreen::KestScreen(const QString &objectName, const QString &title, int sideMargin, QWidget *parent)
    : QWidget(parent), m_scope(this, objectName) {
    setObjectName(objectName);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_appBar = new KestAppBar(title, this);
    m_layout->addWidget(m_appBar);
    m_content = new KestContentContainer(sideMargin, this);
    m_layout->addWidget(m_content, 1);
    // The lambda defers the virtual call; made directly in this constructor it would reach
    // KestScreen's own empty firstShown().
    KestFirstShow::install(this, [this] { firstShown(); });
}

KestScreen::~KestScreen() = default;

QVBoxLayout *KestScreen::column() const { return m_content->column(); }

KestBottomBar *KestScreen::bottomBar() {
    if (!m_bottomBar) {
        m_bottomBar = new KestBottomBar(this);
        m_layout->addWidget(m_bottomBar);
    }
    return m_bottomBar;
}

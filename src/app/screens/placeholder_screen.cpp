/*
 * Lays out an app bar above a centred note, both showing the given name, which also becomes the
 * object name.
 */
#include "screens/placeholder_screen.h"

#include "kest/widgets/kest_app_bar.h"
#include "kest/widgets/kest_theme.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(const QString &name, QWidget *parent) : QWidget(parent), m_name(name) {
    setObjectName(name);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_appBar = new KestAppBar(name, this);
    col->addWidget(m_appBar);
    auto *note = new QLabel(name, this);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(KestTheme::secondaryText().name()));
    // The stretch gives the note all the height the bar leaves.
    col->addWidget(note, 1);
}

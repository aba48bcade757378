/*
 * Lets the user move a colour temperature and passes on each movement straight away, so there is
 * no choice to confirm or take back. m_value holds the current value; rebuild gives it to the
 * slider card along with a callback that stores the new value, refreshes the card and then calls
 * the caller's function.
 */
#include "widgets/dialogs/dlg_set_cct.h"

#include "api/app_utils.h"
#include "kest_widgets/kest_slider_card.h"
#include "kest_widgets/kest_slider.h"
#include "kest_widgets/kest_theme.h"

#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>

DlgSetCct::DlgSetCct(double initial, std::function<void(double)> onChanged, QWidget *parent)
    : KestDialog(QStringLiteral("DlgSetCct"), QStringLiteral("CCT"), parent, 12, Qt::Popup), m_value(initial),
      m_onChanged(std::move(onChanged)) {
    column()->setContentsMargins(24, 20, 24, 20);
    m_card = new KestSliderCard({}, this);
    column()->addWidget(m_card);
    rebuild();
}

DlgSetCct *DlgSetCct::open(QWidget *context, double initial, std::function<void(double)> onChanged) {
    // Owned by the screen: closing the screen closes the dialog and its callback with it.
    auto *dlg = new DlgSetCct(initial, std::move(onChanged), context);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // The static open of this class hides QDialog::open, so the base version has to be named.
    dlg->QDialog::open();
    return dlg;
}

void DlgSetCct::showEvent(QShowEvent *event) {
    // Half as wide as the window, in its middle.
    if (QWidget *w = parentWidget() ? parentWidget()->window() : nullptr) {
        // A window 1000 wide gives a card of 500, one 400 wide gives the minimum of 240. The width
        // is fixed before adjustSize because the centring below uses the resulting size.
        m_card->setFixedWidth(std::max(240, w->width() / 2));
        adjustSize();
        const QPoint centre = w->mapToGlobal(w->rect().center());
        move(centre - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
    m_card->slider()->setFocus(Qt::PopupFocusReason);
}

void DlgSetCct::keyPressEvent(QKeyEvent *event) {
    // Every movement is already reported: Enter only closes, as a click outside does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    KestDialog::keyPressEvent(event);
}

void DlgSetCct::rebuild() {
    // Only the slider position is clamped: an initial 500 puts it at 400, while m_value and the
    // label made from it keep 500 until the slider moves.
    m_card->setParams({.title = {},
                       .value = std::clamp(m_value, kMinMirek, kMaxMirek),
                       .min = kMinMirek,
                       .max = kMaxMirek,
                       .label = AppUtils::cctLevelString(m_value),
                       .onChanged = [this](double v) {
                           m_value = v;
                           rebuild();
                           if (m_onChanged) m_onChanged(v);
                       }});
}

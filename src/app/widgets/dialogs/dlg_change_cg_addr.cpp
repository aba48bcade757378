/*
 * Shows a modal drop-down of short addresses and hands the chosen one, together with the dialog
 * itself, to the caller's onOk. Picks go into m_selected, which Ok reads at the moment it is
 * pressed; show opens the dialog and resumes its caller once it is closed.
 */
#include "widgets/dialogs/dlg_change_cg_addr.h"

#include "api/dali_dropdown_items.h"
#include "global.h"
#include "kest_widgets/kest_dlg_utils.h"

#include <QVBoxLayout>

using global::t;

DlgChangeCgAddr::DlgChangeCgAddr(std::function<void(QDialog *, int)> onOk, QWidget *parent)
    : KestDialog(QStringLiteral("DlgChangeCgAddr"), t("Change_Short_Address"), parent) {
    setModal(true);
    // m_selected is still 0 here, so pressing Ok without picking anything reports address 0.
    m_addr = new KestDropdownButtonFormField<int>(DaliDropdownItems::shortAddrItems(), m_selected, t("New_Short_Address"),
                                                  [this](int sa) {
                                                      m_selected = sa;
                                                      m_addr->setValue(sa);
                                                  });
    m_addr->setObjectName(QStringLiteral("newShortAddress"));
    column()->addWidget(m_addr);
    addButtons(t("Ok"), t("Cancel"), [this, onOk = std::move(onOk)] {
        if (onOk) onOk(this, m_selected);
    });
    setMinimumWidth(340);
}

QCoro::Task<> DlgChangeCgAddr::show(QWidget *context, std::function<void(QDialog *, int)> onOk) {
    auto *dlg = new DlgChangeCgAddr(std::move(onOk), context ? context->window() : nullptr);
    co_await KestDlgUtils::openAndWait(dlg);
}

#include "widgets/dialogs/dlg_change_cg_addr.h"

#include "api/dali_dropdown_items.h"
#include "global.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using global::t;

DlgChangeCgAddr::DlgChangeCgAddr(std::function<void(QDialog *, int)> onOk, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgChangeCgAddr"));
    setModal(true);
    setStyleSheet(KestTheme::dialogFrameStyle(objectName()));
    setWindowTitle(t(QStringLiteral("Change_Short_Address")));

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 20, 16);
    col->setSpacing(16);
    auto *title = new QLabel(t(QStringLiteral("Change_Short_Address")), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setStyleSheet(KestTheme::textStyle(18, KestTheme::primaryText(), 600));
    col->addWidget(title);
    m_addr = new KestDropdownButtonFormField<int>(DaliDropdownItems::shortAddrItems(), m_selected,
                                                  t(QStringLiteral("New_Short_Address")), [this](int sa) {
                                                      m_selected = sa;
                                                      m_addr->setValue(sa);
                                                  });
    m_addr->setObjectName(QStringLiteral("newShortAddress"));
    col->addWidget(m_addr);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(t(QStringLiteral("Cancel")), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    cancel->setStyleSheet(KestTheme::plainButtonStyle());
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto *ok = new QPushButton(t(QStringLiteral("Ok")), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    ok->setStyleSheet(KestTheme::primaryButtonStyle());
    connect(ok, &QPushButton::clicked, this, [this, onOk = std::move(onOk)] {
        if (onOk) onOk(this, m_selected);
    });
    buttons->addWidget(ok);
    col->addLayout(buttons);
    setMinimumWidth(340);
}

QCoro::Task<> DlgChangeCgAddr::show(QWidget *context, std::function<void(QDialog *, int)> onOk) {
    KestDlgUtils::hideLoading();
    auto *dlg = new DlgChangeCgAddr(std::move(onOk), context ? context->window() : nullptr);
    co_await KestDlgUtils::openAndWait(dlg);
}

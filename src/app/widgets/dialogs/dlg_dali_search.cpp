#include "widgets/dialogs/dlg_dali_search.h"

#include "global.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using global::t;

namespace {
struct ModeItem {
    bool value;
    QString label;
};
} // namespace

DlgDaliSearch::DlgDaliSearch(bool isDebugMode, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgDaliSearch"));
    setModal(true);
    setStyleSheet(KestTheme::dialogFrameStyle(objectName()));
    setWindowTitle(t(QStringLiteral("Search")));
    m_result.isRandomize = !isDebugMode;

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 20, 16);
    col->setSpacing(16);
    auto *title = new QLabel(t(QStringLiteral("Search")), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setStyleSheet(KestTheme::textStyle(18, KestTheme::primaryText(), 600));
    col->addWidget(title);

    const QList<ModeItem> modes{{false, t(QStringLiteral("New_Installation"))}, {true, t(QStringLiteral("Expansion"))}};
    m_mode = new KestDropdownButtonFormField<bool>(modes, false, t(QStringLiteral("Mode")), [this](bool expansion) {
        m_result.isExpansion = expansion;
        rebuild();
    });
    m_mode->setObjectName(QStringLiteral("modeField"));
    col->addWidget(m_mode);

    // A fixed text, not translated.
    m_randomize = new QCheckBox(QStringLiteral("Randomize"), this);
    m_randomize->setObjectName(QStringLiteral("randomizeBox"));
    m_randomize->setStyleSheet(QStringLiteral("QCheckBox { font-size: 15px; spacing: 12px; padding: 4px 0; }"));
    connect(m_randomize, &QCheckBox::toggled, this, [this](bool on) {
        m_result.isRandomize = on;
        rebuild();
    });
    col->addWidget(m_randomize);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(t(QStringLiteral("Cancel")), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    cancel->setStyleSheet(KestTheme::plainButtonStyle());
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto *ok = new QPushButton(t(QStringLiteral("OK")), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    ok->setStyleSheet(KestTheme::primaryButtonStyle());
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(ok);
    col->addLayout(buttons);
    setMinimumWidth(360);
    rebuild();
}

void DlgDaliSearch::rebuild() {
    m_mode->setValue(m_result.isExpansion);
    QSignalBlocker block(m_randomize);
    m_randomize->setChecked(m_result.isRandomize);
}

QCoro::Task<std::optional<DlgDaliSearch::Result>> DlgDaliSearch::show(QWidget *context, bool isDebugMode) {
    KestDlgUtils::hideLoading();
    QPointer<DlgDaliSearch> dlg = new DlgDaliSearch(isDebugMode, context ? context->window() : nullptr);
    // Taken when OK is pressed: the dialog is deleted once it is finished.
    Result result;
    QObject::connect(dlg, &QDialog::accepted, dlg, [&result, d = dlg.data()] { result = d->result(); });
    const int code = co_await KestDlgUtils::openAndWait(dlg);
    if (code != QDialog::Accepted) co_return std::nullopt;
    co_return result;
}

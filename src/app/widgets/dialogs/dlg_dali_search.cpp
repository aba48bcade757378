/*
 * Collects the two options of a search in m_result: the controls' callbacks write into it, and
 * rebuild copies it back to both controls. show opens the dialog, waits, and returns a copy of
 * m_result taken when OK was pressed, or nullopt for any other ending.
 */
#include "widgets/dialogs/dlg_dali_search.h"

#include "global.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_theme.h"

#include <QCheckBox>
#include <QPointer>
#include <QVBoxLayout>

using global::t;

namespace {
struct ModeItem {
    bool value;
    QString label;
};
} // namespace

DlgDaliSearch::DlgDaliSearch(bool isDebugMode, QWidget *parent)
    : KestDialog(QStringLiteral("DlgDaliSearch"), t("Search"), parent) {
    setModal(true);
    m_result.isRandomize = !isDebugMode;

    const QList<ModeItem> modes{{false, t("New_Installation")}, {true, t("Expansion")}};
    m_mode = new KestDropdownButtonFormField<bool>(modes, false, t("Mode"), [this](bool expansion) {
        m_result.isExpansion = expansion;
        rebuild();
    });
    m_mode->setObjectName(QStringLiteral("modeField"));
    column()->addWidget(m_mode);

    // A fixed text, not translated.
    m_randomize = new QCheckBox(QStringLiteral("Randomize"), this);
    m_randomize->setObjectName(QStringLiteral("randomizeBox"));
    KestTheme::setRole(m_randomize, "dialogOption");
    connect(m_randomize, &QCheckBox::toggled, this, [this](bool on) {
        m_result.isRandomize = on;
        rebuild();
    });
    column()->addWidget(m_randomize);
    addButtons(t("OK"), t("Cancel"));
    setMinimumWidth(360);
    // Brings the starting m_result into the controls; until here the checkbox is unticked,
    // whatever isRandomize says.
    rebuild();
}

void DlgDaliSearch::rebuild() {
    m_mode->setValue(m_result.isExpansion);
    // Without the block, setChecked would emit toggled, whose handler calls rebuild again.
    QSignalBlocker block(m_randomize);
    m_randomize->setChecked(m_result.isRandomize);
}

QCoro::Task<std::optional<DlgDaliSearch::Result>> DlgDaliSearch::show(QWidget *context, bool isDebugMode) {
    QPointer<DlgDaliSearch> dlg = new DlgDaliSearch(isDebugMode, context ? context->window() : nullptr);
    // Taken when OK is pressed: the dialog is deleted once it is finished.
    Result result;
    // result lives in the coroutine frame, which stays alive while the co_await below is
    // suspended, so the lambda may write to it by reference. With dlg as context, the connection
    // ends with the dialog.
    QObject::connect(dlg, &QDialog::accepted, dlg, [&result, d = dlg.data()] { result = d->result(); });
    const int code = co_await KestDlgUtils::openAndWait(dlg);
    if (code != QDialog::Accepted) co_return std::nullopt;
    co_return result;
}

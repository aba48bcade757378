/*
 * Asks for a name and returns the text last in the field. The text is followed through textChanged
 * while the dialog is open, so nothing has to be read from the dialog after it finishes. Next
 * gives the text, even an empty one; any other ending gives nullopt.
 */
#include "widgets/dialogs/dlg_gear_name.h"

#include "core/dali_gear_labels.h"
#include "global.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_text.h"
#include "kest_widgets/kest_text_field.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

using global::t;

DlgGearName::DlgGearName(const QString &which, const QString &current, QWidget *parent)
    : KestDialog(QStringLiteral("DlgGearName"), t("Identify_then_name"), parent) {
    setModal(true);
    auto *caption = new KestText(which, 14);
    caption->setObjectName(QStringLiteral("gearNameWhich"));
    // Plain text keeps characters such as < or & in the caption from being read as markup.
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    column()->addWidget(caption);
    auto *field = new KestTextField(t("Gear_Name"));
    m_name = field->controller();
    m_name->setObjectName(QStringLiteral("gearNameField"));
    m_name->setMaxLength(DaliGearLabels::kMaxLength);
    m_name->setText(current);
    m_name->selectAll();
    column()->addWidget(field);
    addButtons(t("Next"), t("End"));
    setMinimumWidth(380);
}

QCoro::Task<std::optional<QString>> DlgGearName::ask(QWidget *context, QString which, QString current) {
    auto *dlg = new DlgGearName(which, current, context ? context->window() : nullptr);
    const QPointer<QLineEdit> field = dlg->nameField();
    QString typed;
    QObject::connect(field, &QLineEdit::textChanged, field, [&typed](const QString &text) { typed = text; });
    // The constructor filled the field before the connection was made, so without this line Next
    // on an untouched name would return an empty string.
    typed = current;
    const int result = co_await KestDlgUtils::openAndWait(dlg, field);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return typed;
}

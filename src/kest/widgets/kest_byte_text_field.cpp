/*
 * Stacks a caption above a one-line editor that takes at most two characters. The content is not
 * checked here beyond that length.
 */
#include "kest/widgets/kest_byte_text_field.h"

#include "kest/widgets/kest_field_label.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

KestByteTextField::KestByteTextField(const QString &label, bool enabled, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("KestByteTextField"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    m_label = kestFieldLabel(label, this);
    col->addWidget(m_label);
    m_edit = new QLineEdit(this);
    m_edit->setMaxLength(2);
    m_edit->setMinimumWidth(56);
    // On focus the border grows by one pixel and the padding shrinks by one, 1 + 6 against 2 + 5
    // vertically, so the text does not shift. Change both together.
    m_edit->setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid #9E9E9E; border-radius: 4px; padding: 6px 8px; background: white;"
        " font-size: 15px; font-family: monospace; }"
        "QLineEdit:focus { border: 2px solid #424242; padding: 5px 7px; }"
        "QLineEdit:disabled { border-color: #D6D6D6; color: #A0A0A0; background: #FAFAFA; }"));
    col->addWidget(m_edit);
    setFieldEnabled(enabled);
}

// Only the editor is switched; the caption keeps its look.
void KestByteTextField::setFieldEnabled(bool enabled) { m_edit->setEnabled(enabled); }

void KestByteTextField::setLabel(const QString &label) { m_label->setText(label); }

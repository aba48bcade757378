/*
 * Stacks a caption over a short line edit and hands that edit out through controller(), so the
 * owner works with its text and signals directly.
 */
#include "kest_widgets/kest_byte_text_field.h"

#include "kest_widgets/kest_theme.h"

#include "kest_widgets/kest_field_label.h"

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
    // Limits the length alone: empty, one-character and non-hex text can also reach the owner.
    m_edit->setMaxLength(2);
    m_edit->setMinimumWidth(56);
    KestTheme::setRole(m_edit, "byte");
    col->addWidget(m_edit);
    setFieldEnabled(enabled);
}

// Disables the edit and not the whole widget, so the label keeps its normal look.
void KestByteTextField::setFieldEnabled(bool enabled) { m_edit->setEnabled(enabled); }

void KestByteTextField::setLabel(const QString &label) { m_label->setText(label); }

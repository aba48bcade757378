/*
 * Stacks a label over an underlined line edit; the owner reads and writes the text through the
 * edit itself.
 */
#include "kest_widgets/kest_text_field.h"

#include "kest_widgets/kest_theme.h"

#include "kest_widgets/kest_field_label.h"

#include <QLineEdit>
#include <QVBoxLayout>

KestTextField::KestTextField(const QString &label, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("KestTextField"));
    // With a fixed height, spare room in the parent's layout does not stretch the field.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(2);
    m_label = kestFieldLabel(label, this);
    col->addWidget(m_label);
    m_edit = new QLineEdit(this);
    KestTheme::setRole(m_edit, "underlined");
    col->addWidget(m_edit);
}

void KestTextField::setLabel(const QString &label) { m_label->setText(label); }

#include "kest_widgets/kest_dropdown_button_form_field.h"

#include "kest_widgets/kest_field_label.h"

#include <QLabel>
#include <QVBoxLayout>

KestDropdownFieldBase::KestDropdownFieldBase(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("KestDropdownButtonFormField"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    m_label = kestFieldLabel(QString(), this);
    col->addWidget(m_label);
    m_combo = new QComboBox(this);
    m_combo->setMinimumHeight(32);
    m_combo->setMaxVisibleItems(16);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(6);
    m_combo->setCursor(Qt::PointingHandCursor);
    col->addWidget(m_combo);
    // Only a user's pick is reported, never a value set by the owner.
    connect(m_combo, &QComboBox::activated, this, [this](int index) { picked(index); });
}

void KestDropdownFieldBase::setLabel(const QString &label) {
    m_label->setText(label);
    m_label->setVisible(!label.isEmpty());
}

QString KestDropdownFieldBase::label() const { return m_label->text(); }

QStringList KestDropdownFieldBase::itemTexts() const {
    QStringList out;
    for (int i = 0; i < m_combo->count(); ++i) out << m_combo->itemText(i);
    return out;
}

void KestDropdownFieldBase::setEntries(const QStringList &texts, int selected) {
    QSignalBlocker block(m_combo);
    m_combo->clear();
    m_combo->addItems(texts);
    m_combo->setCurrentIndex(texts.isEmpty() ? -1 : std::max(0, selected));
}

#include "kest_widgets/kest_dropdown_button_form_field.h"

#include "kest_widgets/kest_field_label.h"

#include <QCoreApplication>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QStandardItemModel>
#include <QStringListModel>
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

namespace {
// Long lists are the same for every field of a screen (64 zones, 512 channels): the fields share
// one read-only model per list instead of each holding its own copy of every entry.
constexpr int kSharedFrom = 32;

QAbstractItemModel *sharedModel(const QStringList &texts) {
    static QHash<QStringList, QPointer<QStringListModel>> models;
    QPointer<QStringListModel> &model = models[texts];
    if (!model) model = new QStringListModel(texts, QCoreApplication::instance());
    return model;
}
} // namespace

void KestDropdownFieldBase::setEntries(const QStringList &texts, int selected) {
    QSignalBlocker block(m_combo);
    if (texts.size() >= kSharedFrom && QCoreApplication::instance()) {
        m_combo->setModel(sharedModel(texts));
    } else {
        if (m_combo->model()->parent() != m_combo) m_combo->setModel(new QStandardItemModel(m_combo));
        m_combo->clear();
        m_combo->addItems(texts);
    }
    m_combo->setCurrentIndex(texts.isEmpty() ? -1 : std::max(0, selected));
}

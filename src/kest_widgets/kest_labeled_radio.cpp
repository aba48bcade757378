/*
 * Keeps a radio row in step with a value owned elsewhere: a tap only hands m_value to the
 * callback, and the mark moves when the owner calls setGroupValue(). The mark is derived in
 * isMarked() by comparing the two QVariants. Rows know nothing of one another, so the owner must
 * pass a new group value to each row of the group.
 */
#include "kest_widgets/kest_labeled_radio.h"

#include "kest_widgets/kest_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>

KestLabeledRadio::KestLabeledRadio(QVariant value, QVariant groupValue, const QString &label,
                                   std::function<void(const QVariant &)> onChanged, QWidget *parent)
    : QWidget(parent), m_value(std::move(value)), m_groupValue(std::move(groupValue)), m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("KestLabeledRadio"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 12, 6);
    row->setSpacing(8);
    m_radio = new QRadioButton(this);
    // The owner decides what is marked: the button never toggles itself.
    m_radio->setAutoExclusive(false);
    connect(m_radio, &QRadioButton::clicked, this, [this] {
        // Qt has already flipped the button when clicked arrives, so the mark is put back before
        // the callback runs. If the owner accepts the value, its setGroupValue() call then moves
        // the mark.
        m_radio->setChecked(isMarked());
        if (m_onChanged) m_onChanged(m_value);
    });
    row->addWidget(m_radio);
    m_label = new QLabel(label, this);
    m_label->setTextFormat(Qt::PlainText);
    KestTheme::setRole(m_label, "bodySmall");
    row->addWidget(m_label);
    row->addStretch(1);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setGroupValue(m_groupValue);
}

void KestLabeledRadio::setGroupValue(const QVariant &groupValue) {
    m_groupValue = groupValue;
    m_radio->setChecked(isMarked());
}

void KestLabeledRadio::setLabel(const QString &label) { m_label->setText(label); }

bool KestLabeledRadio::isMarked() const { return m_value == m_groupValue; }

void KestLabeledRadio::mousePressEvent(QMouseEvent *event) {
    // Taken so that the release of a tap on the label or the row comes here.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void KestLabeledRadio::mouseReleaseEvent(QMouseEvent *event) {
    // Dragging off the row before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) rowTapped();
}

void KestLabeledRadio::rowTapped() {
    if (!isMarked() && m_onChanged) m_onChanged(m_value);
}

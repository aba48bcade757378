/*
 * Pairs a KestSlider with a text label and feeds both from one Params value. A movement only calls
 * the owner's callback; the label and the bubble text change when the owner answers with
 * setParams().
 */
#include "kest_widgets/kest_slider_row.h"

#include "kest_widgets/kest_theme.h"

#include "kest_widgets/kest_slider.h"

#include <QHBoxLayout>
#include <QLabel>

KestSliderRow::KestSliderRow(Params params, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("KestSliderRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_slider = new KestSlider(this);
    m_slider->onChanged = [this](double v) {
        if (m_params.onChanged) m_params.onChanged(v);
    };
    row->addWidget(m_slider, 1);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("sliderLabel"));
    m_label->setMinimumWidth(64);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label->setTextFormat(Qt::PlainText);
    KestTheme::setRole(m_label, "sliderValue");
    row->addWidget(m_label);
    setParams(std::move(params));
}

void KestSliderRow::setParams(Params params) {
    m_params = std::move(params);
    m_slider->configure(m_params.min, m_params.max, m_params.divisions, m_params.value);
    m_slider->setIndicatorText(m_params.label);
    showLabel();
}

void KestSliderRow::setLabelMinimumWidth(int width) { m_label->setMinimumWidth(width); }

void KestSliderRow::setRowEnabled(bool enabled, const QString &disabledLabel) {
    m_enabled = enabled;
    m_disabledLabel = disabledLabel;
    m_slider->setEnabled(enabled);
    showLabel();
}

// Chooses between two stored texts, so setParams() on a disabled row leaves the disabled label
// standing, and the new label appears once the row is enabled again.
void KestSliderRow::showLabel() { m_label->setText(m_enabled ? m_params.label : m_disabledLabel); }

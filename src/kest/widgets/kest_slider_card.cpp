/*
 * Lays out a title, a slider and a value text in one row inside a card. Slider moves go out
 * through the caller's callback; the value text changes only when the caller passes a new label to
 * setParams.
 */
#include "kest/widgets/kest_slider_card.h"

#include "kest/widgets/kest_slider.h"

#include <QHBoxLayout>
#include <QLabel>

KestSliderCard::KestSliderCard(Params params, QWidget *parent) : KestCard(nullptr, 4, 8, parent) {
    setObjectName(QStringLiteral("KestCard"));
    auto *rowWidget = new QWidget(this);
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(12);
    m_title = new QLabel(rowWidget);
    m_title->setObjectName(QStringLiteral("sliderTitle"));
    m_title->setStyleSheet(QStringLiteral("font-size: 14px;"));
    row->addWidget(m_title);
    m_slider = new KestSlider(rowWidget);
    // Reads the callback at the time of the change, so replacing m_params is enough to redirect
    // it.
    m_slider->onChanged = [this](double v) {
        if (m_params.onChanged) m_params.onChanged(v);
    };
    row->addWidget(m_slider, 1);
    m_label = new QLabel(rowWidget);
    m_label->setObjectName(QStringLiteral("sliderLabel"));
    // The minimum width keeps the slider's length steady while short labels change.
    m_label->setMinimumWidth(64);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label->setStyleSheet(QStringLiteral("font-size: 14px; color: #424242;"));
    row->addWidget(m_label);
    setChild(rowWidget);
    setParams(std::move(params));
}

void KestSliderCard::setParams(Params params) {
    m_params = std::move(params);
    m_title->setText(m_params.title);
    // A hidden title takes no room in the row, so the slider gets the space.
    m_title->setVisible(!m_params.title.isEmpty());
    m_slider->configure(m_params.min, m_params.max, kDivisions, m_params.value);
    m_slider->setIndicatorText(m_params.label);
    m_label->setText(m_params.label);
}

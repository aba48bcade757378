#include "widgets/dali_slider_card.h"

#include "kest/widgets/kest_icon_button.h"
#include "kest/widgets/kest_slider.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

DaliSliderCard::DaliSliderCard(Params params, QWidget *parent) : KestCard(nullptr, 4, 8, parent) {
    auto *rowWidget = new QWidget(this);
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(10);
    m_check = new QCheckBox(rowWidget);
    m_check->setObjectName(QStringLiteral("enabledCheckBox"));
    m_check->setCursor(Qt::PointingHandCursor);
    connect(m_check, &QCheckBox::clicked, this, [this](bool checked) {
        // The owner decides: show its state again until it rebuilds with the new one.
        m_check->setChecked(m_params.enabled);
        if (m_params.onEnabledChanged) m_params.onEnabledChanged(checked);
    });
    row->addWidget(m_check);
    m_title = new QLabel(rowWidget);
    m_title->setObjectName(QStringLiteral("sliderTitle"));
    m_title->setStyleSheet(QStringLiteral("font-size: 14px;"));
    m_title->setMinimumWidth(64);
    row->addWidget(m_title);
    m_slider = new KestSlider(rowWidget);
    m_slider->onChanged = [this](double v) {
        if (m_params.onChanged) m_params.onChanged(v);
    };
    row->addWidget(m_slider, 1);
    m_label = new QLabel(rowWidget);
    m_label->setObjectName(QStringLiteral("sliderLabel"));
    m_label->setMinimumWidth(84);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label->setStyleSheet(QStringLiteral("font-size: 14px; color: #424242;"));
    row->addWidget(m_label);
    m_icon = new KestIconButton({.icon = QStringLiteral("thermostat"),
                                 .onPressed = [this] {
                                     if (m_params.onIconPressed) m_params.onIconPressed();
                                 },
                                 .opacity = 0.9},
                                rowWidget);
    m_icon->setObjectName(QStringLiteral("cctButton"));
    row->addWidget(m_icon);
    setChild(rowWidget);
    setParams(std::move(params));
}

void DaliSliderCard::setParams(Params params) {
    m_params = std::move(params);
    m_check->setChecked(m_params.enabled);
    m_title->setText(m_params.title);
    m_title->setVisible(!m_params.title.isEmpty());
    m_slider->configure(0, 254, m_params.divisions, m_params.value);
    m_slider->setEnabled(m_params.enabled);
    m_slider->setIndicatorText(m_params.label);
    m_label->setText(m_params.enabled ? m_params.label : QStringLiteral("-"));
    m_icon->setVisible(m_params.showIcon);
}

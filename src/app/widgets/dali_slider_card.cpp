/*
 * Lays out one level's check box, title, slider row and icon button, and fills them from a Params
 * value. The constructor builds the widgets once and ends in setParams, which is also the way to
 * change the card later. User input travels the other way: each handler looks up its callback in
 * m_params when it fires, so a new Params replaces the callbacks along with the values.
 */
#include "widgets/dali_slider_card.h"

#include "global.h"
#include "kest_widgets/kest_theme.h"

#include "kest_widgets/kest_icon_button.h"
#include "kest_widgets/kest_slider.h"
#include "kest_widgets/kest_slider_row.h"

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
    // clicked comes from a user's press and not from setChecked, so putting the box back does not
    // run this again. With enabled false, a click arrives as checked = true: the box returns to
    // unticked and the owner is told true.
    connect(m_check, &QCheckBox::clicked, this, [this](bool checked) {
        // The owner decides: show its state again until it rebuilds with the new one.
        m_check->setChecked(m_params.enabled);
        if (m_params.onEnabledChanged) m_params.onEnabledChanged(checked);
    });
    row->addWidget(m_check);
    m_title = new QLabel(rowWidget);
    m_title->setObjectName(QStringLiteral("sliderTitle"));
    m_title->setTextFormat(Qt::PlainText);
    KestTheme::setRole(m_title, "bodySmall");
    m_title->setMinimumWidth(64);
    row->addWidget(m_title);
    m_row = new KestSliderRow({.onChanged = [this](double v) {
                                  if (m_params.onChanged) m_params.onChanged(v);
                              }},
                              rowWidget);
    m_row->setLabelMinimumWidth(84);
    row->addWidget(m_row, 1);
    m_icon = new KestIconButton({.icon = QStringLiteral("thermostat"),
                                 .onPressed = [this] {
                                     if (m_params.onIconPressed) m_params.onIconPressed();
                                 },
                                 .opacity = 0.9,
                                 .label = global::t("CCT")},
                                rowWidget);
    m_icon->setObjectName(QStringLiteral("cctButton"));
    row->addWidget(m_icon);
    setChild(rowWidget);
    // This must stay last, because setParams writes to all the widgets made above.
    setParams(std::move(params));
}

void DaliSliderCard::setParams(Params params) {
    // Stored first: params is empty after the move, so the lines below read m_params.
    m_params = std::move(params);
    m_check->setChecked(m_params.enabled);
    m_title->setText(m_params.title);
    m_title->setVisible(!m_params.title.isEmpty());
    m_row->setParams({.value = m_params.value,
                      .min = 0,
                      .max = 254,
                      .divisions = m_params.divisions,
                      .label = m_params.label,
                      .onChanged = [this](double v) {
                          if (m_params.onChanged) m_params.onChanged(v);
                      }});
    m_row->setRowEnabled(m_params.enabled, QStringLiteral("-"));
    m_icon->setVisible(m_params.showIcon);
}

KestSlider *DaliSliderCard::slider() const { return m_row->slider(); }
QLabel *DaliSliderCard::valueLabel() const { return m_row->valueLabel(); }

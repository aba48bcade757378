/*
 * Sets a title beside a KestSliderRow inside a card and hands the parameters down to that row. The
 * row gets a lambda in place of the owner's callback, so a movement travels from the slider
 * through the row to whichever callback m_params holds at that moment.
 */
#include "kest_widgets/kest_slider_card.h"

#include "kest_widgets/kest_slider.h"
#include "kest_widgets/kest_slider_row.h"
#include "kest_widgets/kest_theme.h"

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
    m_title->setTextFormat(Qt::PlainText);
    KestTheme::setRole(m_title, "bodySmall");
    row->addWidget(m_title);
    m_row = new KestSliderRow({.onChanged = [this](double v) {
                                  if (m_params.onChanged) m_params.onChanged(v);
                              }},
                              rowWidget);
    row->addWidget(m_row, 1);
    setChild(rowWidget);
    // Comes last because it writes to the title and the row made above.
    setParams(std::move(params));
}

KestSlider *KestSliderCard::slider() const { return m_row->slider(); }
QLabel *KestSliderCard::valueLabel() const { return m_row->valueLabel(); }

void KestSliderCard::setParams(Params params) {
    m_params = std::move(params);
    m_title->setText(m_params.title);
    // An empty title is hidden, not just blank: the layout skips hidden widgets, so its width and
    // spacing go to the slider.
    m_title->setVisible(!m_params.title.isEmpty());
    m_row->setParams({.value = m_params.value,
                      .min = m_params.min,
                      .max = m_params.max,
                      .divisions = kDivisions,
                      .label = m_params.label,
                      .onChanged = [this](double v) {
                          if (m_params.onChanged) m_params.onChanged(v);
                      }});
}

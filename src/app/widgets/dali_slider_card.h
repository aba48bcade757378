#pragma once
// One scene level in a card: a check box that enables the level, the title, a level slider from
// 0 to 254, the value text ("-" while disabled) and the colour-temperature button.
#include "kest_widgets/kest_card.h"

#include <functional>

class QCheckBox;
class QLabel;
class KestIconButton;
class KestSlider;
class KestSliderRow;

class DaliSliderCard : public KestCard {
    Q_OBJECT
public:
    struct Params {
        double value = 0;
        int divisions = 254;
        bool enabled = true;
        std::function<void(bool)> onEnabledChanged{};
        QString title{};
        QString label{};
        std::function<void(double)> onChanged{};
        std::function<void()> onIconPressed{};
        bool showIcon = false;
    };
    explicit DaliSliderCard(Params params, QWidget *parent = nullptr);
    void setParams(Params params);

    QCheckBox *checkBox() const { return m_check; }
    KestSlider *slider() const;
    QLabel *titleLabel() const { return m_title; }
    QLabel *valueLabel() const;
    KestIconButton *iconButton() const { return m_icon; }

private:
    Params m_params;
    QCheckBox *m_check = nullptr;
    QLabel *m_title = nullptr;
    KestSliderRow *m_row = nullptr;
    KestIconButton *m_icon = nullptr;
};

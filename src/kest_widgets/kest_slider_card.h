#pragma once
// A card holding one row: the title (only when not empty), a slider from min to max in 100 steps
// filling the rest of the row, and the label at the right. The slider shows value clamped to
// min..max; every movement reports the new real value.
#include "kest_widgets/kest_card.h"

#include <functional>

class QLabel;
class KestSlider;
class KestSliderRow;

class KestSliderCard : public KestCard {
    Q_OBJECT
public:
    struct Params {
        QString title{};
        double value = 0;
        double min = 0;
        double max = 1;
        QString label{};
        std::function<void(double)> onChanged{};
    };
    static constexpr int kDivisions = 100;

    explicit KestSliderCard(Params params, QWidget *parent = nullptr);
    void setParams(Params params);
    KestSlider *slider() const;
    QLabel *titleLabel() const { return m_title; }
    QLabel *valueLabel() const;

private:
    Params m_params;
    QLabel *m_title = nullptr;
    KestSliderRow *m_row = nullptr;
};

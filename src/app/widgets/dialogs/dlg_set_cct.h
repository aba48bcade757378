#pragma once
// The colour temperature dialog of the scene screens: one slider from 145 to 400 mirek with the
// value as kelvin and mirek beside it. Every movement reports the new value; there are no buttons,
// a click outside, Esc or Enter closes it. The slider has the focus, so the arrow keys move it.
#include "kest_widgets/kest_dialog.h"

#include <functional>

class KestSliderCard;

class DlgSetCct : public KestDialog {
    Q_OBJECT
public:
    static constexpr double kMinMirek = 145;
    static constexpr double kMaxMirek = 400;

    DlgSetCct(double initial, std::function<void(double)> onChanged, QWidget *parent = nullptr);

    // Opens the dialog over context's window and returns at once; it deletes itself when closed.
    static DlgSetCct *open(QWidget *context, double initial, std::function<void(double)> onChanged);

    double value() const { return m_value; }
    KestSliderCard *sliderCard() const { return m_card; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();

    double m_value;
    std::function<void(double)> m_onChanged;
    KestSliderCard *m_card = nullptr;
};

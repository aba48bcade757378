#pragma once
// A row with a slider filling the width and the label at its right; the label is also the value
// bubble while dragging. The owner keeps value within min..max.
#include <QWidget>
#include <functional>

class QLabel;
class KestSlider;

class KestSliderRow : public QWidget {
    Q_OBJECT
public:
    struct Params {
        double value = 0;
        double min = 0;
        double max = 1;
        int divisions = 100;
        QString label{};
        std::function<void(double)> onChanged{};
    };
    explicit KestSliderRow(Params params, QWidget *parent = nullptr);
    void setParams(Params params);
    // The label keeps at least this width, so the slider does not jump as its text changes.
    void setLabelMinimumWidth(int width);
    // A disabled row shows `disabledLabel` in place of its label.
    void setRowEnabled(bool enabled, const QString &disabledLabel = {});
    KestSlider *slider() const { return m_slider; }
    QLabel *valueLabel() const { return m_label; }

private:
    void showLabel();
    Params m_params;
    bool m_enabled = true;
    QString m_disabledLabel;
    KestSlider *m_slider = nullptr;
    QLabel *m_label = nullptr;
};

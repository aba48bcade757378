#pragma once
// The horizontal slider the slider controls share: a real-valued range split into a fixed number
// of divisions, a callback on every user movement (never on a value set by the owner), and a
// value bubble above the handle while it is dragged.
#include <QPointer>
#include <QSlider>
#include <functional>

class QLabel;

class KestSlider : public QSlider {
    Q_OBJECT
public:
    explicit KestSlider(QWidget *parent = nullptr);
    ~KestSlider() override;

    // Sets range, divisions and position without reporting anything; the position is value
    // clamped to min..max and rounded to the nearest division.
    void configure(double min, double max, int divisions, double value);
    double realValue() const;
    double realMin() const { return m_min; }
    double realMax() const { return m_max; }
    int divisions() const { return maximum(); }

    // Called with the new real value on every user movement.
    std::function<void(double)> onChanged;
    // The text of the bubble shown while dragging.
    void setIndicatorText(const QString &text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void placeBubble();

    double m_min = 0;
    double m_max = 1;
    bool m_settingUp = false;
    QString m_indicator;
    QPointer<QLabel> m_bubble;  // lives on the window, above neighbouring cards
};

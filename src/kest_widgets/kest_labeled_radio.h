#pragma once
// A radio button followed by its label in one row. The button is marked when value equals
// groupValue. A tap on the button always reports value; a tap elsewhere in the row reports it
// only when it is not already the selected one.
#include <QVariant>
#include <QWidget>
#include <functional>

class QLabel;
class QRadioButton;

class KestLabeledRadio : public QWidget {
    Q_OBJECT
public:
    KestLabeledRadio(QVariant value, QVariant groupValue, const QString &label,
                     std::function<void(const QVariant &)> onChanged, QWidget *parent = nullptr);

    void setGroupValue(const QVariant &groupValue);
    void setLabel(const QString &label);
    bool isMarked() const;
    QRadioButton *radio() const { return m_radio; }
    QLabel *labelWidget() const { return m_label; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rowTapped();

    QVariant m_value;
    QVariant m_groupValue;
    std::function<void(const QVariant &)> m_onChanged;
    QRadioButton *m_radio = nullptr;
    QLabel *m_label = nullptr;
};

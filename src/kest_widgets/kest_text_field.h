#pragma once
// A one-line text field with a light-grey underline and its label above; always enabled.
#include <QWidget>

class QLabel;
class QLineEdit;

class KestTextField : public QWidget {
    Q_OBJECT
public:
    explicit KestTextField(const QString &label, QWidget *parent = nullptr);
    // The field holding the text (the controller of the owner).
    QLineEdit *controller() const { return m_edit; }
    void setLabel(const QString &label);

private:
    QLabel *m_label = nullptr;
    QLineEdit *m_edit = nullptr;
};

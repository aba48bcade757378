#pragma once
// A one-line outlined text field of at most two characters (a byte in hex), with its label;
// editable only when enabled. The owner reads and interprets the text.
#include <QWidget>

class QLabel;
class QLineEdit;

class KestByteTextField : public QWidget {
    Q_OBJECT
public:
    KestByteTextField(const QString &label, bool enabled = true, QWidget *parent = nullptr);

    // The field holding the text (the controller of the owner).
    QLineEdit *controller() const { return m_edit; }
    void setFieldEnabled(bool enabled);
    void setLabel(const QString &label);

private:
    QLabel *m_label = nullptr;
    QLineEdit *m_edit = nullptr;
};

#pragma once
// The frame every dialog of the tool shares: a white box with a thin border (the theme selects
// KestDialog), an optional title, a column of content and the Cancel/OK row at the bottom right.
#include <QDialog>
#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class KestDialog : public QDialog {
    Q_OBJECT
public:
    // title: shown in the box when not empty. spacing: between the rows of the column.
    KestDialog(const QString &objectName, const QString &title, QWidget *parent = nullptr, int spacing = 16,
               Qt::WindowFlags flags = {});

    QVBoxLayout *column() const { return m_column; }
    QLabel *titleLabel() const { return m_title; }
    // Adds the row: Cancel (only when cancelText is not empty) left of OK. Cancel rejects; OK
    // accepts, or calls onOk instead when given. OK is the default button.
    void addButtons(const QString &okText, const QString &cancelText, std::function<void()> onOk = {});
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QVBoxLayout *m_column = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

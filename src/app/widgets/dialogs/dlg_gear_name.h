#pragma once
// Asks for one gear's name while it blinks: a line saying which gear, the name field (the current
// name in it) and Next / End. Esc ends as End does.
#include "kest_widgets/kest_dialog.h"

#include <QCoroTask>
#include <optional>

class QLineEdit;

class DlgGearName : public KestDialog {
    Q_OBJECT
public:
    DlgGearName(const QString &which, const QString &current, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }

    // The name typed (maybe unchanged or empty), or none when the user ended the flow.
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, QString which, QString current);

private:
    QLineEdit *m_name = nullptr;
};

#pragma once
// The new short address of one gear (0 to 63). Ok calls onOk with the choice, which closes the
// dialog; Cancel closes it. Clicking outside it does not close it.
#include "kest_widgets/kest_dialog.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"

#include <QCoroTask>
#include <functional>

class DlgChangeCgAddr : public KestDialog {
    Q_OBJECT
public:
    explicit DlgChangeCgAddr(std::function<void(QDialog *dialog, int shortAddr)> onOk, QWidget *parent = nullptr);

    static QCoro::Task<> show(QWidget *context, std::function<void(QDialog *dialog, int shortAddr)> onOk);

    KestDropdownButtonFormField<int> *addrField() const { return m_addr; }
    int selected() const { return m_selected; }

private:
    int m_selected = 0;
    KestDropdownButtonFormField<int> *m_addr = nullptr;
};

#pragma once
// Search options: new installation or expansion, and whether the gear draw new random addresses.
// OK reports both; Cancel, Esc or closing it reports nothing.
#include "kest_widgets/kest_dialog.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"

#include <QCoroTask>
#include <optional>

class QCheckBox;

class DlgDaliSearch : public KestDialog {
    Q_OBJECT
public:
    struct Result {
        bool isExpansion = false;
        bool isRandomize = true;
    };

    // isDebugMode: the randomise box starts unticked.
    explicit DlgDaliSearch(bool isDebugMode, QWidget *parent = nullptr);

    // Opens over context's window; completes with the choice, or nothing when cancelled.
    static QCoro::Task<std::optional<Result>> show(QWidget *context, bool isDebugMode);

    KestDropdownButtonFormField<bool> *modeField() const { return m_mode; }
    QCheckBox *randomizeBox() const { return m_randomize; }
    Result result() const { return m_result; }

private:
    void rebuild();

    Result m_result;
    KestDropdownButtonFormField<bool> *m_mode = nullptr;
    QCheckBox *m_randomize = nullptr;
};

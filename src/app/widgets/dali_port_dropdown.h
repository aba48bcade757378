#pragma once
// The DALI port drop-down: port 0 shown as "1st", port 1 as "2nd".
#include "kest_widgets/kest_dropdown_button_form_field.h"

class KestScreen;

class DaliPortDropdown : public KestDropdownButtonFormField<int> {
public:
    DaliPortDropdown(int daliPort, std::function<void(int)> onChanged, QWidget *parent = nullptr);

    // The screens' port choice: a pick stores the port in `daliPort` (a field of the screen's
    // state), rebuilds the screen and then calls `reread` (the new port's values), when given.
    static DaliPortDropdown *forScreen(KestScreen *screen, int &daliPort, std::function<void()> reread = {});
};

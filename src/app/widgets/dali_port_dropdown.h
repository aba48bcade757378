#pragma once
// The DALI port drop-down: port 0 shown as "1st", port 1 as "2nd".
#include "kest_widgets/kest_dropdown_button_form_field.h"

class DaliPortDropdown : public KestDropdownButtonFormField<int> {
public:
    DaliPortDropdown(int daliPort, std::function<void(int)> onChanged, QWidget *parent = nullptr);
};

#pragma once
// The short address drop-down (0 to 63, shown in decimal).
#include "kest_widgets/kest_dropdown_button_form_field.h"

#include <optional>

class DaliAddrDropdown : public KestDropdownButtonFormField<int> {
public:
    // label: none for t("Short_Address").
    DaliAddrDropdown(int shortAddr, std::function<void(int)> onChanged, std::optional<QString> label = std::nullopt,
                     QWidget *parent = nullptr);
};

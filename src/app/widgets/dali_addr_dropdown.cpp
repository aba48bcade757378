#include "widgets/dali_addr_dropdown.h"

#include "api/dali_dropdown_items.h"
#include "global.h"

DaliAddrDropdown::DaliAddrDropdown(int shortAddr, std::function<void(int)> onChanged, std::optional<QString> label,
                                   QWidget *parent)
    : KestDropdownButtonFormField<int>(DaliDropdownItems::shortAddrItems(), shortAddr,
                                       label.value_or(global::t(QStringLiteral("Short_Address"))), std::move(onChanged),
                                       parent) {
    setObjectName(QStringLiteral("DaliAddrDropdown"));
}

#include "widgets/dali_port_dropdown.h"

#include "api/dali_dropdown_items.h"
#include "global.h"

DaliPortDropdown::DaliPortDropdown(int daliPort, std::function<void(int)> onChanged, QWidget *parent)
    : KestDropdownButtonFormField<int>(DaliDropdownItems::daliPortItems(), daliPort,
                                       global::t(QStringLiteral("DALI_Port")), std::move(onChanged), parent) {
    setObjectName(QStringLiteral("DaliPortDropdown"));
}

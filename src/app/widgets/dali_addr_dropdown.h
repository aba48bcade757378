#pragma once
// The short address drop-down (0 to 63, shown in decimal, with the gear's name when it has one).
#include "kest_widgets/kest_dropdown_button_form_field.h"

#include <QMap>
#include <optional>

class DaliAddrDropdown : public KestDropdownButtonFormField<int> {
public:
    // label: none for t("Short_Address").
    DaliAddrDropdown(int shortAddr, std::function<void(int)> onChanged, std::optional<QString> label = std::nullopt,
                     QWidget *parent = nullptr);
    // The gear names by short address: "17 Hall east 3". Only a change replaces the entries.
    void setGearLabels(const QMap<int, QString> &labels);
    // The names of currentGw's gear on this line.
    void showGearLabelsOf(int port);

private:
    QMap<int, QString> m_labels;
};

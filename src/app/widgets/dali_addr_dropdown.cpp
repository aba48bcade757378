/*
 * Offers the short addresses as a drop-down and rewrites the entry labels when gear names arrive,
 * leaving the address values as they are.
 */
#include "widgets/dali_addr_dropdown.h"

#include "api/dali_dropdown_items.h"
#include "core/dali_gear_labels.h"
#include "global.h"

DaliAddrDropdown::DaliAddrDropdown(int shortAddr, std::function<void(int)> onChanged, std::optional<QString> label,
                                   QWidget *parent)
    : KestDropdownButtonFormField<int>(DaliDropdownItems::shortAddrItems(), shortAddr,
                                       label.value_or(global::t(QStringLiteral("Short_Address"))), std::move(onChanged),
                                       parent) {
    setObjectName(QStringLiteral("DaliAddrDropdown"));
}

// Starts from the plain entries each time, so a name missing from the new map disappears from the
// list. An address without a name passes an empty string to withLabel().
void DaliAddrDropdown::setGearLabels(const QMap<int, QString> &labels) {
    if (labels == m_labels) return;
    m_labels = labels;
    QList<DaliDropdownItem> items = DaliDropdownItems::shortAddrItems();
    for (DaliDropdownItem &item : items)
        item.label = DaliGearLabels::withLabel(item.value, labels.value(item.value));
    setItems(items);
}

void DaliAddrDropdown::showGearLabelsOf(int port) { setGearLabels(global::gearLabelsByShort(port)); }

/*
 * Offers the DALI ports as a drop-down, with a factory that ties the choice to a screen's state.
 */
#include "widgets/dali_port_dropdown.h"

#include "api/dali_dropdown_items.h"
#include "global.h"
#include "kest_widgets/kest_screen.h"

DaliPortDropdown::DaliPortDropdown(int daliPort, std::function<void(int)> onChanged, QWidget *parent)
    : KestDropdownButtonFormField<int>(DaliDropdownItems::daliPortItems(), daliPort,
                                       global::t(QStringLiteral("DALI_Port")), std::move(onChanged), parent) {
    setObjectName(QStringLiteral("DaliPortDropdown"));
}

// Keeps the address of daliPort, so that variable must outlive the drop-down's callbacks. The new
// port is stored first, because both rebuild() and reread may use it; an empty reread is skipped.
DaliPortDropdown *DaliPortDropdown::forScreen(KestScreen *screen, int &daliPort, std::function<void()> reread) {
    int *port = &daliPort;
    return new DaliPortDropdown(daliPort, [screen, port, reread = std::move(reread)](int picked) {
        *port = picked;
        screen->rebuild();
        if (reread) reread();
    });
}

#pragma once
// The rows of a gear's stored parameters on the gear screens: one drop-down and its save button
// per parameter, in the order of DaliGearParams' table.
#include "core/dali_gear_params.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"

#include <QList>
#include <functional>

class KestIconButton;
class QVBoxLayout;

struct GearParamRows {
    using Param = DaliGearParams::Param;

    QList<KestDropdownButtonFormField<int> *> fields;  // by Param
    QList<KestIconButton *> saves;                     // by Param, named "save_" + the label key

    // value(p): what the drop-down starts with; onPicked(p, v): the user picked v; onSave(p): its
    // save button was pressed.
    static GearParamRows addTo(QVBoxLayout *column, const std::function<int(Param)> &value,
                               std::function<void(Param, int)> onPicked, std::function<void(Param)> onSave);
};

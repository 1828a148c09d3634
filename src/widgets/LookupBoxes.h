#pragma once
// Selection boxes whose lists come from a lookup: a box asks for its list
// whenever it gains the focus, and takes the values it is shown.

#include "store/Lookups.h"

#include <functional>
#include <initializer_list>
#include <vector>

class QComboBox;

namespace sollerin::widgets {

class LookupBoxes {
public:
    struct Box {
        QComboBox* box;
        store::Lookup lookup;
        bool reloadOnFocus = true;
    };

    // `wanted` runs with a box's lookup when a box that reloads on focus gains it.
    LookupBoxes(std::initializer_list<Box> boxes, const std::function<void(store::Lookup)>& wanted);

    // Fills the boxes of that lookup (list and text emptied, none selected); others stay.
    void show(store::Lookup which, const QStringList& values) const;

private:
    std::vector<Box> boxes_;
};

} // namespace sollerin::widgets

/*
 * Links combo boxes to lookups: gaining focus requests a list through the callback, and show later
 * fills every box of that lookup.
 */
#include "widgets/LookupBoxes.h"

#include "widgets/WidgetHooks.h"

#include <QComboBox>

namespace sollerin::widgets {

namespace {

void fillChoices(QComboBox* box, const QStringList& values)
{
    box->clear();
    box->setCurrentText(QString());
    box->addItems(values);
    // Adding items to an empty combo box can select the first one, so the selection and text are
    // cleared again afterwards.
    box->setCurrentIndex(-1);
    box->setCurrentText(QString());
}

} // namespace

LookupBoxes::LookupBoxes(std::initializer_list<Box> boxes, const std::function<void(store::Lookup)>& wanted)
    : boxes_(boxes)
{
    for (const Box& b : boxes_) {
        if (b.reloadOnFocus)
            onFocusIn(b.box, [wanted, which = b.lookup] { wanted(which); });
    }
}

void LookupBoxes::show(store::Lookup which, const QStringList& values) const
{
    for (const Box& b : boxes_) {
        if (b.lookup == which)
            fillChoices(b.box, values);
    }
}

} // namespace sollerin::widgets

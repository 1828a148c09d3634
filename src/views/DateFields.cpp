#include "views/DateFields.h"

#include "context/AppContext.h"
#include "ui_MailboxPanel.h"
#include "views/MailboxPanel.h"
#include "widgets/WidgetHooks.h"

#include <QKeyEvent>

namespace sollerin::views {

DateFields::DateFields(MailboxPanel& panel, Ui::MailboxPanel& ui, context::AppContext& ctx)
    : panel_(panel), ui_(ui), ctx_(ctx)
{
    for (QLineEdit* field : {ui.fDate, ui.LDate}) {
        widgets::onFocusIn(field, [field] { field->selectAll(); });
        // A click puts the cursor where it landed; in a field with no digit
        // yet, typing starts at the first place of the mask all the same.
        widgets::onMouseRelease(field, [field] {
            if (isBlank(field))
                field->setCursorPosition(0);
        });
    }
    widgets::onKeyPress(ui.fDate, [this](QKeyEvent* e) {
        if (widgets::keyCode(e) != widgets::kEnterKey)
            return false;
        ui_.LDate->setFocus();
        return true;
    });
    widgets::onKeyPress(ui.LDate, [this](QKeyEvent* e) {
        if (widgets::keyCode(e) != widgets::kEnterKey)
            return false;
        ui_.cmdLoad->setFocus();
        return true;
    });
    widgets::onFocusOut(ui.fDate, [this] { leaveFrom(); });
    widgets::onFocusOut(ui.LDate, [this] { leaveTo(); });
}

// Looks at displayText, which includes the mask's separators and placeholders, so digits are the
// only sign that something was typed.
bool DateFields::isBlank(const QLineEdit* field)
{
    for (QChar c : field->displayText()) {
        if (c.isDigit())
            return false;
    }
    return true;
}

void DateFields::leaveFrom()
{
    QLineEdit* field = ui_.fDate;
    // Two days back: on 10/03/2024 an empty field becomes 08/03/2024. With the other field's
    // default of today, the range covers three days.
    if (isBlank(field))
        field->setText(core::dateText(ctx_.clock.today().addDays(-2)));
    else
        checkDateField(field->displayText(), field);
}

void DateFields::leaveTo()
{
    QLineEdit* field = ui_.LDate;
    if (isBlank(field))
        field->setText(core::dateText(ctx_.clock.today()));
    else
        checkDateField(field->displayText(), field);
}

// Rewrites the field in full form and returns true for a valid date. Otherwise it reports the
// error and returns the focus to the field; empty text alone fails without a message.
bool DateFields::checkDateField(const QString& typed, QLineEdit* field)
{
    if (typed.isEmpty())
        return false;
    // "05/03/24__" is split after its sixth character: "05/03/" + "20" + "24" gives "05/03/2024".
    QString text = typed;
    // A two-digit year typed into the mask reads as 20yy.
    if (text.endsWith(QLatin1String("__")))
        text = text.left(6) + QStringLiteral("20") + text.mid(6, 2);
    const QDate date = core::parseDateText(text);
    if (date.isValid()) {
        field->setText(core::dateText(date));
        return true;
    }
    ctx_.dialogs.message(panel_.window(), QStringLiteral("Please Enter Valid Date (DD/MM/YYYY)"),
                         QStringLiteral("Invalid DATE Format"), widgets::Dialogs::Icon::Information);
    // Done after the message, so that the user is back in the field once it is closed.
    field->setFocus();
    return false;
}

std::optional<store::GridFilter> DateFields::filterDates()
{
    store::GridFilter filter;
    for (auto [field, bound] : {std::pair{ui_.fDate, &filter.from}, std::pair{ui_.LDate, &filter.to}}) {
        if (isBlank(field))
            continue;
        if (!checkDateField(field->displayText(), field))
            return std::nullopt;
        *bound = core::parseDateText(field->displayText());
    }
    return filter;
}

} // namespace sollerin::views

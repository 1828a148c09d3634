#pragma once
// The From and To date fields of the mailbox panel: typed over the mask
// "__/__/____", checked when left, and read as the filtered loads' range.

#include "store/MailboxQueries.h"

#include <optional>

class QLineEdit;

namespace Ui {
class MailboxPanel;
}
namespace sollerin::context {
struct AppContext;
}

namespace sollerin::views {

class MailboxPanel;

class DateFields {
public:
    DateFields(MailboxPanel& panel, Ui::MailboxPanel& ui, context::AppContext& ctx);

    // No digit typed: an empty field or the bare mask.
    static bool isBlank(const QLineEdit* field);

    bool checkDateField(const QString& text, QLineEdit* field);
    // The range of the two fields; empty when one holds no valid date (it has been reported).
    std::optional<store::GridFilter> filterDates();

private:
    void leaveFrom();
    void leaveTo();

    MailboxPanel& panel_;
    Ui::MailboxPanel& ui_;
    context::AppContext& ctx_;
};

} // namespace sollerin::views

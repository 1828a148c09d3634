#pragma once
// The From and To date fields of the list panel: typed over the mask
// "__/__/____", checked when left, and read as the filtered loads' range.

#include "views/MailboxQueries.h"

#include <optional>

class QLineEdit;

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::views {

class MailboxViews;

class DateFields {
public:
    DateFields(app::MainWindow& window, MailboxViews& views);

    // No digit typed: an empty field or the bare mask.
    static bool isBlank(const QLineEdit* field);

    bool checkDateField(const QString& text, QLineEdit* field);
    // The range of the two fields; empty when one holds no valid date (it has been reported).
    std::optional<GridFilter> filterDates();

private:
    void leaveFrom();
    void leaveTo();

    app::MainWindow& w_;
};

} // namespace sollerin::views

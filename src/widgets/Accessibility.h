#pragma once
// What screen readers are told about the window's controls: labels that
// show a value say it, boxes are named after their label, and the alert
// line announces each new text.

#include <QString>

class QLabel;
class QWidget;

namespace sollerin::widgets {

// The accessible description of a widget, and the news of its change.
void describe(QWidget* widget, const QString& text);

// Shows a value in a label whose accessible name is its fixed caption
// ("Sent", "Status bar"): the accessible description follows the text, so a
// screen reader reads the caption and the value, and hears of each change.
void showValue(QLabel* label, const QString& text);

// The alert line: its accessible name and description are the text shown
// (the fixed name while it is empty), so the change is announced.
void showAlert(QLabel* label, const QString& text, const QString& emptyName);

// Every box under root that a label is the buddy of, and that has no
// accessible name, is named after that label's text (without the "&" of its
// shortcut): a combo box holding text is then announced by what it is, not
// by its current text.
void nameBuddiesByLabels(QWidget* root);

} // namespace sollerin::widgets

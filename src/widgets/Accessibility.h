#pragma once
// What screen readers are told about the window's controls: labels that
// show a value say it, boxes are named after their label, and the alert
// line announces each new text.

#include <QString>

class QLabel;
class QWidget;

namespace sollerin::widgets {

// Puts the program's own accessible interfaces (of combo boxes and value
// labels) before the toolkit's. Called before the first control is made:
// an interface once made for a control stays with it.
void installAccessibleInterfaces();

// The accessible description of a widget, and the news of its change.
void describe(QWidget* widget, const QString& text);

// Shows a value in a label whose accessible name is its fixed caption
// ("Sent", "Status bar"): the label's accessible value and text are the
// value (its description follows it too), so a screen reader reads the
// caption and the value, and each change is announced.
void showValue(QLabel* label, const QString& text);
// The same for a label that shows `value` cut short (as `shown`).
void showValue(QLabel* label, const QString& shown, const QString& value);

// The alert line: its accessible name, value and description are the text
// shown (the fixed name while it is empty), so the change is announced.
void showAlert(QLabel* label, const QString& text, const QString& emptyName);

// Every box under root that a label is the buddy of, and that has no
// accessible name, is named after that label's text (without the "&" of its
// shortcut): a combo box holding text is then announced by what it is, not
// by its current text.
void nameBuddiesByLabels(QWidget* root);

} // namespace sollerin::widgets

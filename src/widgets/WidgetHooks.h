#pragma once
// Small event hooks for the handlers the windows attach to their controls:
// gaining and losing the focus, key presses and mouse release.

#include <QObject>

#include <functional>

class QAbstractButton;
class QAction;
class QKeyEvent;
class QKeySequence;
class QTabWidget;
class QWidget;

namespace sollerin::widgets {

// The handler runs after the widget has taken or lost the focus.
void onFocusIn(QWidget* widget, std::function<void()> handler);
void onFocusOut(QWidget* widget, std::function<void()> handler);
// The same, told why the focus left (Qt::MouseFocusReason: a click elsewhere).
void onFocusOut(QWidget* widget, std::function<void(Qt::FocusReason)> handler);
// The handler sees every key press first; returning true swallows the key.
void onKeyPress(QWidget* widget, std::function<bool(QKeyEvent*)> handler);
// Runs after the widget has handled the release (a check box has already toggled).
void onMouseRelease(QWidget* widget, std::function<void()> handler);

// The character code of a key press, as the address rules and the Enter
// chain see it: 13 for Enter, 8 for Backspace, 22 for Ctrl+V, else the
// character the key types. Keys that type no character give 0: moving and
// editing keys (Tab, Delete, the arrows, Escape) and shortcuts (Ctrl+C,
// Ctrl+A), whose control character or letter is no text of the box.
int keyCode(const QKeyEvent* event);
// The key code of Enter (and Return).
inline constexpr int kEnterKey = 13;

// Enter in `from` moves the focus to `to`; other keys are left to the box.
void enterMovesFocus(QWidget* from, QWidget* to);

// An action for the menus that does what `button` does: triggering it clicks
// the button, and it is enabled and shown while the button is. It carries the
// button's icon and tooltip, `text` as its menu entry, and belongs to the button.
QAction* buttonAction(QAbstractButton* button, const QString& text, const QKeySequence& shortcut);
QAction* buttonAction(QAbstractButton* button, const QString& text);

// Ctrl+Tab and Ctrl+Shift+Tab anywhere in `window` show the next and the
// previous page of the tab widget holding the focus, or of `tabs` when the
// focus is in none (the message body, a field beside the tabs).
void ctrlTabTurnsPages(QWidget* window, QTabWidget* tabs);

} // namespace sollerin::widgets

#include "widgets/WidgetHooks.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QTabWidget>
#include <QWidget>

namespace sollerin::widgets {

namespace {

class Hook final : public QObject {
public:
    Hook(QObject* target, QEvent::Type type, std::function<bool(QEvent*)> fn, bool after)
        : QObject(target), type_(type), fn_(std::move(fn)), after_(after)
    {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != type_ || watched != parent())
            return false;
        if (!after_)
            return fn_(event);
        // Let the widget handle the event first, then run the handler.
        auto* widget = static_cast<QWidget*>(watched);
        widget->removeEventFilter(this);
        const bool handled = QCoreApplication::sendEvent(widget, event);
        widget->installEventFilter(this);
        fn_(event);
        return handled || true;
    }

private:
    QEvent::Type type_;
    std::function<bool(QEvent*)> fn_;
    bool after_;
};

// Focus that leaves with the whole window (a message box, another program)
// or into a popup (a combo box's list) and later comes back is not the
// operator entering or leaving the field; the first focus a field gets when
// its window opens is. Nor is focus moving in a window that is no longer
// shown (closed, or being destroyed with the focus still inside).
class FocusHook final : public QObject {
public:
    FocusHook(QWidget* target, QEvent::Type type, std::function<void(Qt::FocusReason)> fn)
        : QObject(target), type_(type), fn_(std::move(fn))
    {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != parent() || (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut))
            return false;
        if (!static_cast<QWidget*>(watched)->window()->isVisible())
            return false;
        const Qt::FocusReason r = static_cast<QFocusEvent*>(event)->reason();
        // A combo box's list, once open, takes the focus a second time for
        // its view (another reason): that is still the popup, not a leave.
        const bool passing = r == Qt::PopupFocusReason || r == Qt::ActiveWindowFocusReason ||
                             (event->type() == QEvent::FocusOut && QApplication::activePopupWidget() != nullptr);
        bool real = true;
        if (event->type() == QEvent::FocusOut) {
            away_ = passing;
            real = !passing;
        } else {
            real = !(passing && away_);
            away_ = false;
        }
        if (event->type() != type_ || !real)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        widget->removeEventFilter(this);
        QCoreApplication::sendEvent(widget, event);
        widget->installEventFilter(this);
        fn_(r);
        return true;
    }

private:
    QEvent::Type type_;
    std::function<void(Qt::FocusReason)> fn_;
    bool away_ = false;
};

} // namespace

void onFocusIn(QWidget* widget, std::function<void()> handler)
{
    new FocusHook(widget, QEvent::FocusIn, [h = std::move(handler)](Qt::FocusReason) { h(); });
}

void onFocusOut(QWidget* widget, std::function<void()> handler)
{
    new FocusHook(widget, QEvent::FocusOut, [h = std::move(handler)](Qt::FocusReason) { h(); });
}

void onFocusOut(QWidget* widget, std::function<void(Qt::FocusReason)> handler)
{
    new FocusHook(widget, QEvent::FocusOut, std::move(handler));
}

void onKeyPress(QWidget* widget, std::function<bool(QKeyEvent*)> handler)
{
    new Hook(
        widget, QEvent::KeyPress, [h = std::move(handler)](QEvent* e) { return h(static_cast<QKeyEvent*>(e)); }, false);
}

void onMouseRelease(QWidget* widget, std::function<void()> handler)
{
    new Hook(
        widget, QEvent::MouseButtonRelease,
        [h = std::move(handler)](QEvent*) {
            h();
            return false;
        },
        true);
}

int keyCode(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return kEnterKey;
    if (event->key() == Qt::Key_Backspace)
        return 8;
    if (event->matches(QKeySequence::Paste))
        return 22;
    const char32_t typed = event->text().toUcs4().value(0);
    if (typed == 0 || !QChar::isPrint(typed))
        return 0;
    // Ctrl or Meta with a letter is a shortcut; Ctrl with Alt is AltGr typing
    // a character ("@" on many keyboards).
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shortcut = (mods & Qt::MetaModifier) || ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier));
    return shortcut ? 0 : int(typed);
}

void enterMovesFocus(QWidget* from, QWidget* to)
{
    onKeyPress(from, [to](QKeyEvent* e) {
        if (keyCode(e) != kEnterKey)
            return false;
        to->setFocus(Qt::TabFocusReason);
        return true;
    });
}

namespace {

// Keeps an action's enabled and visible state with its button's.
class ButtonFollower final : public QObject {
public:
    ButtonFollower(QAbstractButton* button, QAction* action) : QObject(button), button_(button), action_(action)
    {
        button->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::EnabledChange:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            follow();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void follow()
    {
        action_->setEnabled(button_->isEnabled());
        action_->setVisible(!button_->isHidden());
    }

    QAbstractButton* button_;
    QAction* action_;
};

} // namespace

QAction* buttonAction(QAbstractButton* button, const QString& text, const QKeySequence& shortcut)
{
    auto* action = new QAction(button->icon(), text, button);
    action->setObjectName(QStringLiteral("act") + button->objectName());
    action->setToolTip(button->toolTip());
    action->setShortcut(shortcut);
    QObject::connect(action, &QAction::triggered, button, [button] { button->click(); });
    new ButtonFollower(button, action);
    return action;
}

QAction* buttonAction(QAbstractButton* button, const QString& text)
{
    return buttonAction(button, text, QKeySequence());
}

void ctrlTabTurnsPages(QWidget* window, QTabWidget* tabs)
{
    const auto turn = [window, tabs](int step) {
        QTabWidget* target = tabs;
        for (QWidget* w = QApplication::focusWidget(); w && w != window; w = w->parentWidget())
            if (auto* holder = qobject_cast<QTabWidget*>(w); holder && holder->count() > 1) {
                target = holder;
                break;
            }
        if (target->count() > 0)
            target->setCurrentIndex((target->currentIndex() + step + target->count()) % target->count());
    };
    // Shift+Tab comes as Backtab; the shortcut map takes it for Tab.
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), window);
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), window);
    QObject::connect(next, &QShortcut::activated, window, [turn] { turn(1); });
    QObject::connect(previous, &QShortcut::activated, window, [turn] { turn(-1); });
}

} // namespace sollerin::widgets

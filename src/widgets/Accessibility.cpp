#include "widgets/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>

namespace sollerin::widgets {

namespace {

// A null character stands in for the literal ampersand while the single marks are removed: "Save
// && &Close" ends as "Save & Close". Removing the marks first would lose both kinds.
QString withoutShortcutMark(QString text)
{
    // "&&" is a literal ampersand; a single "&" marks the shortcut letter.
    text.replace(QLatin1String("&&"), QString(QChar::Null));
    text.remove(QLatin1Char('&'));
    text.replace(QChar::Null, QLatin1Char('&'));
    return text.trimmed();
}

void tell(QObject* object, QAccessible::Event change)
{
    QAccessibleEvent event(object, change);
    QAccessible::updateAccessibility(&event);
}

// A combo box is announced by its name (its accessible name, else its
// label's text), its text being its value. (The toolkit's own interface gives
// a box its current text as its name on this platform.)
class NamedComboBox final : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) { }

    // Only the value is answered here; the name comes from the base class, which returns the
    // accessible name.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = box()->isEditable();
        s.expandable = true;
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

// The value a label shows, whole (the label may show it cut short).
const char* const kValueProperty = "sollerinValue";

QString valueOf(const QObject* label)
{
    return label->property(kValueProperty).toString();
}

// A label that shows a value: its name is its fixed caption, its value and
// its text (what a screen reader reads of it) are the value.
class ValueLabel final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ValueLabel(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) { }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return value();
        const QString own = QAccessibleWidget::text(t);
        return t == QAccessible::Name && own.isEmpty() ? value() : own;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }

    // The text interface, read-only, over the value.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override
    {
        return value().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(value().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    QString value() const { return valueOf(object()); }
};

QAccessibleInterface* ownInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("QComboBox"))
        if (auto* box = qobject_cast<QComboBox*>(object))
            return new NamedComboBox(box);
    if (className == QLatin1String("QLabel"))
        if (auto* label = qobject_cast<QLabel*>(object); label && label->property(kValueProperty).isValid())
            return new ValueLabel(label);
    return nullptr;
}

// Makes a label one that shows a value, from its first value on. An
// interface made for it before (a plain label's) is dropped: the next
// question is answered by the value label's.
void markValueLabel(QLabel* label)
{
    if (label->property(kValueProperty).isValid())
        return;
    installAccessibleInterfaces();
    label->setProperty(kValueProperty, QString());
    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(label);
    if (plain && !dynamic_cast<ValueLabel*>(plain))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(plain));
}

} // namespace

void describe(QWidget* widget, const QString& text)
{
    if (widget->accessibleDescription() == text)
        return;
    widget->setAccessibleDescription(text);
    tell(widget, QAccessible::DescriptionChanged);
}

void installAccessibleInterfaces()
{
    // Factories are asked last installed first: installed after the
    // toolkit's own (with the application), these answer first.
    static const bool installed = [] {
        QAccessible::installFactory(ownInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

void showValue(QLabel* label, const QString& shown, const QString& value)
{
    markValueLabel(label);
    if (label->text() != shown)
        label->setText(shown);
    const QString before = valueOf(label);
    if (before != value) {
        label->setProperty(kValueProperty, value);
        QAccessibleTextUpdateEvent replaced(label, 0, before, value);
        QAccessible::updateAccessibility(&replaced);
        QAccessibleValueChangeEvent changed(label, value);
        QAccessible::updateAccessibility(&changed);
    }
    describe(label, value);
}

void showValue(QLabel* label, const QString& text)
{
    showValue(label, text, text);
}

// An empty alert falls back to emptyName, so the label's name does not turn blank along with its
// text.
void showAlert(QLabel* label, const QString& text, const QString& emptyName)
{
    showValue(label, text);
    const QString name = text.isEmpty() ? emptyName : text;
    if (label->accessibleName() != name) {
        label->setAccessibleName(name);
        tell(label, QAccessible::NameChanged);
    }
}

void nameBuddiesByLabels(QWidget* root)
{
    installAccessibleInterfaces();
    for (QLabel* label : root->findChildren<QLabel*>()) {
        QWidget* buddy = label->buddy();
        if (!buddy || !buddy->accessibleName().isEmpty())
            continue;
        const QString name = withoutShortcutMark(label->text());
        if (!name.isEmpty())
            buddy->setAccessibleName(name);
    }
}

} // namespace sollerin::widgets

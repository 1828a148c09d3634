/*
 * Keeps what assistive tools read in step with what the widgets show. Label texts are copied into
 * accessible descriptions or names, with an event sent only on a real change, so repeated updates
 * are not announced again. Input fields take their names from the labels that point at them, and
 * named combo boxes get an interface of their own through a factory.
 */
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

// A combo box that has an accessible name is announced by it, its text
// being its value. (The toolkit's own interface gives such a box its
// current text as its name on this platform.)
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

// Returning null declines the object, and Qt goes on to its own interfaces; unnamed boxes thus
// keep the stock one. Qt takes ownership of the returned interface and reuses it, so a box should
// have its name before it is first asked for.
QAccessibleInterface* namedComboBox(const QString& className, QObject* object)
{
    auto* box = className == QLatin1String("QComboBox") ? qobject_cast<QComboBox*>(object) : nullptr;
    if (!box || box->accessibleName().isEmpty())
        return nullptr;
    return new NamedComboBox(box);
}

} // namespace

void describe(QWidget* widget, const QString& text)
{
    if (widget->accessibleDescription() == text)
        return;
    widget->setAccessibleDescription(text);
    tell(widget, QAccessible::DescriptionChanged);
}

// The description is compared separately, so a label whose text was already right, such as one set
// in the form, still gets its description.
void showValue(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
    describe(label, text);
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

// The static initialiser installs the factory once, however many roots are passed in. A name
// already set is kept, so if two labels share a buddy, the first one found with usable text names
// it. Labels with nothing left after trimming are skipped.
void nameBuddiesByLabels(QWidget* root)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(namedComboBox);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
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

#pragma once
// Every modal box, input prompt, file and colour dialog, the beep and the
// desktop's "open this file" go through this host, so tests can answer them
// and read what was shown.

#include "core/Result.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace sollerin::widgets {

class Dialogs {
public:
    enum class Icon {
        None,
        Information,
        Warning,
        Critical,
        Question
    };
    enum class Buttons {
        Ok,
        OkCancel,
        YesNo,
        YesNoCancel,
        SaveDiscardCancel
    };
    enum class Answer {
        Ok,
        Cancel,
        Yes,
        No,
        Save,
        Discard
    };
    enum class Echo {
        Normal,
        Password
    };

    virtual ~Dialogs() = default;

    virtual Answer message(QWidget* parent, const QString& text, const QString& title, Icon icon,
                           Buttons buttons = Buttons::Ok) = 0;
    // Empty optional when the operator cancels.
    virtual std::optional<QString> input(QWidget* parent, const QString& prompt, const QString& title,
                                         const QString& initial = {}, Echo echo = Echo::Normal) = 0;
    // Empty text when the operator cancels. The dialog opens in `folder`
    // (empty: where the desktop would open it).
    virtual QString openFile(QWidget* parent, const QString& title, const QString& filter,
                             const QString& folder = {}) = 0;
    virtual QString saveFile(QWidget* parent, const QString& title, const QString& filter,
                             const QString& suggested = {}) = 0;
    virtual std::optional<QColor> color(QWidget* parent, const QColor& initial) = 0;
    virtual void beep() = 0;
    // Opens a file with the desktop's program for it. When none does (the
    // desktop's opener cannot start, or ends saying it found no program),
    // `failed` runs with what the opener said, later, from the event loop,
    // as long as `parent` lives.
    virtual void openWithDesktop(QWidget* parent, const QString& path,
                                 std::function<void(const QString& why)> failed) = 0;
};

// The "Error" box with a failure's description.
inline void showErrorBox(Dialogs& dialogs, QWidget* parent, const Error& error)
{
    dialogs.message(parent, error.message, QStringLiteral("Error"), Dialogs::Icon::Critical);
}

// The real dialogs of the desktop.
class QtDialogs final : public Dialogs {
public:
    Answer message(QWidget* parent, const QString& text, const QString& title, Icon icon, Buttons buttons) override;
    std::optional<QString> input(QWidget* parent, const QString& prompt, const QString& title, const QString& initial,
                                 Echo echo) override;
    QString openFile(QWidget* parent, const QString& title, const QString& filter, const QString& folder) override;
    QString saveFile(QWidget* parent, const QString& title, const QString& filter, const QString& suggested) override;
    std::optional<QColor> color(QWidget* parent, const QColor& initial) override;
    void beep() override;
    void openWithDesktop(QWidget* parent, const QString& path, std::function<void(const QString& why)> failed) override;
};

} // namespace sollerin::widgets

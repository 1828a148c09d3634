#pragma once
// A dialog host for tests: answers come from queues, and every box shown is
// recorded with its text, title and icon.

#include "widgets/Dialogs.h"

#include <QStringList>

#include <deque>
#include <vector>

namespace sollerin::test {

class FakeDialogs final : public widgets::Dialogs {
public:
    struct Shown {
        QString text;
        QString title;
        Icon icon;
        Buttons buttons;
    };
    std::vector<Shown> shown;
    std::deque<Answer> answers; // next answers to message boxes; Ok/Yes (Discard) by default
    std::deque<std::optional<QString>> inputs; // next answers to input prompts; cancel when empty
    std::vector<QString> prompts; // prompts shown
    std::deque<QString> files; // next file names chosen; empty text when none left
    std::deque<std::optional<QColor>> colors;
    std::vector<QString> opened; // files handed to the desktop
    bool desktopCanOpen = true; // else `failed` runs at once, with `desktopSays`
    QString desktopSays = QStringLiteral("no program registered");
    int beeps = 0;

    Answer message(QWidget*, const QString& text, const QString& title, Icon icon, Buttons buttons) override;
    std::optional<QString> input(QWidget*, const QString& prompt, const QString& title, const QString& initial,
                                 Echo echo) override;
    QString openFile(QWidget*, const QString& title, const QString& filter, const QString& folder) override;
    QString saveFile(QWidget*, const QString& title, const QString& filter, const QString& suggested) override;
    std::optional<QColor> color(QWidget*, const QColor& initial) override;
    void beep() override { ++beeps; }
    void openWithDesktop(QWidget*, const QString& path, std::function<void(const QString& why)> failed) override;

    QString lastText() const { return shown.empty() ? QString() : shown.back().text; }
    QStringList texts() const;
    void reset();
    std::vector<QString> fileFilters;
    std::vector<QString> fileFolders; // where each file dialog opened (a save's suggested path)
};

} // namespace sollerin::test

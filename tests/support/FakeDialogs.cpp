/*
 * Answers dialogs from queues filled beforehand and records what was asked, so that code with
 * dialogs runs without a user. Each queue is used from the front, one entry a call; an empty one
 * gives a default answer or a cancel. The records grow until a reset.
 */
#include "support/FakeDialogs.h"

namespace sollerin::test {

widgets::Dialogs::Answer FakeDialogs::message(QWidget*, const QString& text, const QString& title, Icon icon,
                                              Buttons buttons)
{
    shown.push_back({text, title, icon, buttons});
    // A queued answer is given as it stands, without a check against the buttons. With one queued
    // and two YesNo boxes, the first box gets it and the second gets Yes.
    if (!answers.empty()) {
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    if (buttons == Buttons::SaveDiscardCancel)
        return Answer::Discard;
    return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes : Answer::Ok;
}

std::optional<QString> FakeDialogs::input(QWidget*, const QString& prompt, const QString&, const QString&, Echo)
{
    prompts.push_back(prompt);
    if (inputs.empty())
        return std::nullopt;
    // An entry without a value is a cancel and is used up like any other; an entry with empty text
    // is an accepted empty input.
    const bool cancelled = !inputs.front().has_value();
    const QString text = inputs.front().value_or(QString());
    inputs.pop_front();
    if (cancelled)
        return std::nullopt;
    return text;
}

QString FakeDialogs::openFile(QWidget*, const QString&, const QString& filter, const QString& folder)
{
    fileFilters.push_back(filter);
    fileFolders.push_back(folder);
    if (files.empty())
        return {};
    QString f = files.front();
    files.pop_front();
    return f;
}

QString FakeDialogs::saveFile(QWidget* parent, const QString& title, const QString& filter, const QString& suggested)
{
    // Open and save draw on the same queue of files, so names must be queued in the order the
    // dialogs come.
    return openFile(parent, title, filter, suggested);
}

std::optional<QColor> FakeDialogs::color(QWidget*, const QColor&)
{
    if (colors.empty())
        return std::nullopt;
    auto c = colors.front();
    colors.pop_front();
    return c;
}

void FakeDialogs::openWithDesktop(QWidget*, const QString& path, std::function<void(const QString& why)> failed)
{
    // Recorded before the outcome is known, so a refused file is listed too.
    opened.push_back(path);
    if (!desktopCanOpen)
        failed(desktopSays);
}

QStringList FakeDialogs::texts() const
{
    QStringList all;
    for (const Shown& s : shown)
        all << s.text;
    return all;
}

void FakeDialogs::reset()
{
    // The desktop settings are not touched: a refusal set by a test stays in force.
    shown.clear();
    answers.clear();
    inputs.clear();
    prompts.clear();
    files.clear();
    colors.clear();
    opened.clear();
    fileFilters.clear();
    fileFolders.clear();
    beeps = 0;
}

} // namespace sollerin::test

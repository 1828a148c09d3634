/*
 * Answers the program's questions with Qt's own modal dialogs, translating between its enums and
 * Qt's. Each dialog blocks until the operator is done, while other events still run. Cancelling
 * comes back as Answer::Cancel, an empty optional or an empty path, depending on the method.
 */
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace sollerin::widgets {

Dialogs::Answer QtDialogs::message(QWidget* parent, const QString& text, const QString& title, Icon icon,
                                   Buttons buttons)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // Escape or closing the window counts as the box's escape button: Ok when it is the only one,
    // No for Yes/No, and Cancel where there is one.
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

std::optional<QString> QtDialogs::input(QWidget* parent, const QString& prompt, const QString& title,
                                        const QString& initial, Echo echo)
{
    bool ok = false;
    const QString text = QInputDialog::getText(
        parent, title, prompt, echo == Echo::Password ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
    // The flag tells cancelling from an accepted empty text: the first gives nullopt, the second
    // an empty string.
    if (!ok)
        return std::nullopt;
    return text;
}

QString QtDialogs::openFile(QWidget* parent, const QString& title, const QString& filter)
{
    // Cancelling gives a null string, so callers test for an empty path.
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QString QtDialogs::saveFile(QWidget* parent, const QString& title, const QString& filter, const QString& suggested)
{
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

std::optional<QColor> QtDialogs::color(QWidget* parent, const QColor& initial)
{
    const QColor c = QColorDialog::getColor(initial, parent);
    // Qt reports a cancelled colour dialog as an invalid colour.
    if (!c.isValid())
        return std::nullopt;
    return c;
}

void QtDialogs::beep()
{
    QApplication::beep();
}

bool QtDialogs::openWithDesktop(const QString& path)
{
    // fromLocalFile keeps characters such as "#" part of the path instead of starting a URL
    // fragment. True means the desktop took the request, not that a program managed to show the
    // file.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace sollerin::widgets

/*
 * Implements the dialog interface with Qt's stock dialogs and hands files to the desktop's opener.
 * The dialogs block until the user answers and turn Qt's results into the interface's own, with
 * cancelling reported as Cancel, an empty optional or an empty path. Opening a file is different:
 * it returns at once, and the callback hears of it later only if it fails.
 */
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>

#include <memory>
#include <utility>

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
    case Buttons::SaveDiscardCancel:
        box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        // Makes Enter save; the other button sets leave the default to QMessageBox.
        box.setDefaultButton(QMessageBox::Save);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Save:
        return Answer::Save;
    case QMessageBox::Discard:
        return Answer::Discard;
    // Covers the Cancel button and any result not listed above.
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
    // The flag separates a cancelled dialog from an empty text confirmed with Ok, which comes back
    // as an empty string.
    if (!ok)
        return std::nullopt;
    return text;
}

QString QtDialogs::openFile(QWidget* parent, const QString& title, const QString& filter, const QString& folder)
{
    // Qt takes the folder before the filter, the reverse of this method's order. A cancelled
    // dialog gives a null string, so callers can test for an empty path.
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString QtDialogs::saveFile(QWidget* parent, const QString& title, const QString& filter, const QString& suggested)
{
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

std::optional<QColor> QtDialogs::color(QWidget* parent, const QColor& initial)
{
    const QColor c = QColorDialog::getColor(initial, parent);
    // QColorDialog signals cancelling with an invalid colour.
    if (!c.isValid())
        return std::nullopt;
    return c;
}

void QtDialogs::beep()
{
    QApplication::beep();
}

void QtDialogs::openWithDesktop(QWidget* parent, const QString& path, std::function<void(const QString& why)> failed)
{
    // The opener's exit status tells whether a program took the file (a
    // desktop without one for it has the opener end with an error); it is
    // read when the opener ends, the window going on meanwhile.
    const QString opener = QStringLiteral("xdg-open");
    // The process has no parent, so closing the window does not end it; it is deleted through the
    // connections below.
    auto* process = new QProcess();
    // Error output is merged in so that readAll below also picks up messages the opener writes to
    // stderr.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Using the window as context drops the reporting connections when it is destroyed, so
    // `failed` is not called for a window that is gone.
    QObject* context = parent ? static_cast<QObject*>(parent) : QCoreApplication::instance();
    // The lambda is copied into two connections; the shared flag lets all copies together report
    // at most once.
    auto told = std::make_shared<bool>(false);
    auto fail = [told, failed = std::move(failed)](const QString& why) {
        if (!std::exchange(*told, true))
            failed(why);
    };
    // deleteLater waits for the event loop, so the other finished handler can still read the
    // output even though this connection is made first.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, context, [process, opener, fail](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return; // the end follows
        // A process that never started emits no finished signal, so this branch has to report and
        // delete it itself.
        fail(QStringLiteral("%1 could not be started: %2").arg(opener, process->errorString()));
        process->deleteLater();
    });
    QObject::connect(
        process, &QProcess::finished, context, [process, opener, fail](int code, QProcess::ExitStatus status) {
            if (status == QProcess::NormalExit && code == 0)
                return;
            // The opener's own message is preferred; if it printed nothing and ended with 3, the
            // text is "xdg-open ended with the code 3".
            const QString said = QString::fromLocal8Bit(process->readAll()).trimmed();
            fail(said.isEmpty() ? QStringLiteral("%1 ended with the code %2").arg(opener).arg(code) : said);
        });
    // The path is passed as a single argument without a shell, so spaces and quotes in it need no
    // escaping.
    process->start(opener, {path});
}

} // namespace sollerin::widgets

#pragma once
// The bar above the panels: the send, upload, export and save buttons,
// "Status of the Day" and the run's stop box, progress bar and label.

#include <QList>
#include <QStyle>
#include <QWidget>

#include <memory>

namespace Ui {
class RunBar;
}

class QAction;

namespace sollerin::send {

class RunBar : public QWidget {
    Q_OBJECT
public:
    explicit RunBar(QWidget* parent = nullptr);
    ~RunBar() override;

    // The three figures of "Status of the Day"; a label is rewritten only when its text changes.
    void showDayFigures(const QString& limit, const QString& sent, const QString& pending);
    // The label beside the progress bar.
    void setRunText(const QString& text);

    // A button of the window's own for `action`, beside the import and export
    // buttons, named "cmd" and the action's name after its "act".
    void addDatabaseAction(QAction* action, const char* themeIcon, QStyle::StandardPixmap fallback);

    bool stopTicked() const;
    void setStopTicked(bool on);

    int progress() const;
    int progressMaximum() const;
    void setProgress(int value);
    void setProgressRange(int minimum, int maximum);
    void setProgressMaximum(int maximum);
    void setProgressVisible(bool visible);
    // The run's figures beside the progress bar: "n of N", the messages a
    // minute and the time left (empty texts clear them). Each label's
    // accessible name is its figure, so a screen reader hears each change.
    void showRunFigures(const QString& count, const QString& pace, const QString& left);

    // Saving users and templates is for "Admin" only.
    void lockSave();

    // The bar's actions for the window's menus: the two sends and Stop; the
    // import, the exports (the failures' one included); the save.
    QList<QAction*> sendActions() const { return sendActions_; }
    QList<QAction*> fileActions() const { return fileActions_; }
    QAction* saveAction() const { return saveAction_; }

Q_SIGNALS:
    void sendRequested();
    void bulkRunRequested();
    void uploadRequested();
    void textExportRequested();
    void workbookExportRequested();
    void failuresExportRequested();
    void saveRequested();
    void stopToggled(bool on);

private:
    std::unique_ptr<Ui::RunBar> ui_;
    QList<QAction*> sendActions_;
    QList<QAction*> fileActions_;
    QAction* saveAction_ = nullptr;
};

} // namespace sollerin::send

#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class AppUpdates;
class QLabel;
class SettingsButton;
class SettingsPlainButton;

// The content of the "App updates" card on the settings window's Updates
// page: the installed version, the check button, the checker's message and,
// when a newer release was found, its notes and download link. It follows the
// checker's changed() signal.
class AppUpdatesView : public QWidget {
    Q_OBJECT
public:
    static inline const QString manualNote = QStringLiteral(
        "Updates are installed manually: quit Tillory, then replace the app in its install folder. "
        "Your settings and data stay on your computer.");

    explicit AppUpdatesView(AppUpdates& updates, QWidget* parent = nullptr);

    // Opens links; the desktop's browser by default (tests replace it).
    std::function<void(const QUrl&)> openUrl;

    SettingsButton* checkButton() const { return checkButton_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* notesLabel() const { return notes_; }
    SettingsPlainButton* downloadLink() const { return download_; }
    SettingsPlainButton* releaseNotesLink() const { return releaseNotes_; }

private:
    void refresh();
    void open(const QUrl& url);

    QPointer<AppUpdates> updates_;
    QLabel* version_ = nullptr;
    SettingsButton* checkButton_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* notes_ = nullptr;
    SettingsPlainButton* download_ = nullptr;
    SettingsPlainButton* releaseNotes_ = nullptr;
};

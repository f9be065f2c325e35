#pragma once

#include "settings/SettingsPage.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class SettingsButton;
class SettingsSymbol;

// The right side of the settings window: the page's title, subtitle and symbol
// tile, the scrolling page with the data-storage warning above it, and the
// footer that says changes are saved.
class SettingsPageColumn : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPageColumn(const QColor& accent, QWidget* parent = nullptr);

    // Shows `page`'s header and `body` (may be null: the header only) in place
    // of the page shown before, scrolled to the top. The page before goes.
    void showPage(SettingsPage page, QWidget* body);
    // What showPage put up: `body` inside a stack of the page's own spacing.
    QWidget* pageWidget() const { return pageWidget_; }
    // The data-storage warning with `message`, or no warning.
    void setStorageWarning(const std::optional<QString>& message);
    std::optional<QString> storageWarningText() const;
    SettingsButton* openDataFolderButton() const { return openDataFolder_; }
    QString titleText() const;
    QString subtitleText() const;

private:
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    SettingsSymbol* tile_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* pageStack_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* warningMessage_ = nullptr;
    SettingsButton* openDataFolder_ = nullptr;
    QWidget* pageWidget_ = nullptr;
};

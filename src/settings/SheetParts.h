#pragma once

#include <QString>

class QDialog;
class QLabel;
class QMessageBox;
class QWidget;
class SettingsButton;
class SettingsSpinner;

// The pieces every sheet of the settings window is made of.

// The look every sheet shares: white ground, ink text, 28 of margin, a fixed
// width and a height that follows the content.
void applySheetLook(QDialog* sheet, int width);
// Fits the sheet's height to its content at its fixed width.
void fitSheetHeight(QDialog* sheet);
// The head of a connect sheet: the provider's icon, then the title. The title
// label goes to `title`.
QWidget* sheetHeader(const QString& provider, const QString& titleText, QWidget* parent, QLabel** title);

// The foot of a sheet: Cancel at the leading edge, the main button at the
// trailing edge and, with a spinner, the spinner (hidden) just before it.
struct SheetButtons {
    QWidget* row = nullptr;
    SettingsButton* cancel = nullptr;
    SettingsSpinner* spinner = nullptr;
    SettingsButton* main = nullptr;
};
SheetButtons sheetButtons(const QString& mainText, bool withSpinner, QWidget* parent);

// A caption-sized link that opens `url` in the browser.
QLabel* sheetLink(const QString& text, const QString& url, QWidget* parent);
// Points the link elsewhere.
void setSheetLinkTarget(QLabel* link, const QString& text, const QString& url);

// The alert of a failed action: a warning titled `title` that says `title` as
// its message and `detail` below it, both as plain text (a detail may come from
// a service or the system), with one OK button; modal to `parent`'s window and
// deleted when closed. The caller opens it.
QMessageBox* failureAlert(const QString& title, const QString& detail, QWidget* parent);

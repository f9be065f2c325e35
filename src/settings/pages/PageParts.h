#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

// Small pieces the General, Receipt, Summaries and Privacy pages share.
namespace PageParts {

// The window's accent: the pages are always shown with ink as the tint.
QColor accent();

// The page's own vertical stack: leading aligned, no margins, `spacing` apart.
QVBoxLayout* pageStack(QWidget* page, int spacing);

// A label made of a symbol and a text in the default font and colour, as the
// "Visible receipts" and "Position" rows show it.
QWidget* symbolLabel(const QString& text, const QString& symbol, QWidget* parent);

// Makes a word-wrapping label report its height for the width it is given.
QLabel* wrappingLabel(QLabel* label);

// A caption under a card's row: muted caption text that wraps, 16 of padding
// left, right and below.
QWidget* cardCaption(const QString& text, QWidget* parent, QLabel** labelOut = nullptr);

} // namespace PageParts

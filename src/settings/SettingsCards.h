#pragma once

#include "settings/SettingsControls.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QVBoxLayout;

// The building blocks of every settings page: the section label, the titled
// card, the switch row, the row divider and the closing note. They hold no
// state; a switch row's switch is bound by the page (see SettingsBindings.h).

// A text label in `font` and `colour`, plain text (nothing is interpreted).
// With `wrap` it wraps onto further lines instead of being cut.
QLabel* settingsLabel(const QString& text, const QFont& font, const QColor& colour, bool wrap = false,
                      QWidget* parent = nullptr);

// A layout on `owner` with no margins and `spacing` between its items: the
// plain columns and rows the pages and sheets are made of.
QVBoxLayout* columnLayout(QWidget* owner, int spacing);
QHBoxLayout* rowLayout(QWidget* owner, int spacing);

// Paints `widget`'s whole area in `colour` (a rule, a divider, a side panel).
void fillBackground(QWidget* widget, const QColor& colour);

// A section title: 12 semibold ink with 2 pixels of padding at each side.
QLabel* sectionLabel(const QString& title, QWidget* parent = nullptr);

// The rounded surface of a card: off-white fill, hairline border, radius 13.
class SettingsCardSurface : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCardSurface(qreal radius = 13, bool bordered = true, QWidget* parent = nullptr);
    QVBoxLayout* contentLayout() const { return layout_; }
    // Another ground than the off-white (e.g. white cards on a white page).
    void setFill(const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    bool bordered_;
    QColor fill_;
    QVBoxLayout* layout_;
};

// A card: the section label of its title (when it has one) and, 10 below, the
// surface holding the rows, as wide as the page.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCard(const std::optional<QString>& title = std::nullopt, QWidget* parent = nullptr);

    // Appends a row to the surface.
    void addRow(QWidget* row);
    // Appends a row divider.
    void addDivider();
    QVBoxLayout* contentLayout() const { return surface_->contentLayout(); }
    SettingsCardSurface* surface() const { return surface_; }
    QLabel* titleLabel() const { return title_; }

private:
    SettingsCardSurface* surface_;
    QLabel* title_ = nullptr;
};

// The standard line of a page: symbol, title, explanatory subtitle and a switch.
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    SwitchRow(const QString& title, const QString& subtitle, const QString& icon, QWidget* parent = nullptr);

    SettingsSwitch* toggle() const { return switch_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

private:
    QLabel* title_;
    QLabel* subtitle_;
    SettingsSwitch* switch_;
};

// A hairline between the rows of a card, starting where a switch row's text
// starts (52 from the leading edge).
class RowDivider : public QWidget {
    Q_OBJECT
public:
    explicit RowDivider(int leadingInset = 52, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int inset_;
};
QWidget* rowDivider(QWidget* parent = nullptr);

// The closing remark under a page's cards: an accent symbol beside a title
// (12 medium) and a detail (11 muted).
QWidget* note(const QString& title, const QString& detail, const QString& icon, const QColor& accent,
              QWidget* parent = nullptr);

// A row inside a card with 16 pixels of padding on all sides and the given
// spacing (-1: the default 8), for rows that are not switch rows.
QWidget* cardRow(QWidget* parent = nullptr, int spacing = -1);

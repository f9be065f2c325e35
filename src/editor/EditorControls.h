#pragma once

#include "editor/PostRatio.h"

#include <QAbstractButton>
#include <QColor>
#include <QLineEdit>
#include <QString>
#include <QWidget>

class QLabel;

// The small controls of the share editor's column. Each paints itself in the
// application's light look; none keeps editor state of its own: the editor
// view sets what they show and listens to what they report.

// A symbol of our own as a borderless button (the steppers' minus and plus,
// the reset arrows): muted, ink while pressed or hovered, faded when disabled.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, qreal symbolSize, QSize frame, QWidget* parent = nullptr);
    QSize sizeHint() const override { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qreal symbolSize_;
    QSize frame_;
};

// One aspect ratio: its outline icon over its raw value, in a rounded tile that
// is filled and outlined in ink while it is the chosen ratio.
class RatioButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RatioButton(PostRatio ratio, QWidget* parent = nullptr);
    PostRatio ratio() const { return ratio_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // The outline icon's size in points.
    static QSizeF iconSize(PostRatio ratio);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PostRatio ratio_;
    bool selected_ = false;
};

// A stepper with a typed value: minus, the number with its suffix, plus. Every
// change, by any means, is pulled into [lower, upper] before it is reported;
// the buttons disable at the bounds. Its context menu resets to the default.
class AdjustmentControl : public QWidget {
    Q_OBJECT
public:
    AdjustmentControl(const QString& label, double lower, double upper, double step, const QString& suffix,
                      double reset, QWidget* parent = nullptr);

    double value() const { return value_; }
    // Shows `value` (as given; the owner keeps it in range).
    void setValue(double value);
    // Reports min(max(value, lower), upper) through valueEdited.
    void edit(double value);
    void stepDown() { edit(value_ - step_); }
    void stepUp() { edit(value_ + step_); }
    void resetToDefault() { edit(reset_); }

    QAbstractButton* minusButton() const { return minus_; }
    QAbstractButton* plusButton() const { return plus_; }
    QLineEdit* field() const { return field_; }

Q_SIGNALS:
    void valueEdited(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void commitTypedText();

    double lower_, upper_, step_, reset_;
    double value_ = 0;
    SymbolButton* minus_ = nullptr;
    SymbolButton* plus_ = nullptr;
    QLineEdit* field_ = nullptr;
};

// A swatch of the custom colour that opens the desktop's colour dialog.
class ColourWell : public QAbstractButton {
    Q_OBJECT
public:
    explicit ColourWell(QWidget* parent = nullptr);
    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }
    QSize sizeHint() const override { return { 44, 24 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

// The column's main action: a symbol and a label in white on an ink tile.
class InkButton : public QAbstractButton {
    Q_OBJECT
public:
    InkButton(const QString& symbol, const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

// A thin horizontal or vertical rule in the border colour.
QWidget* editorRule(Qt::Orientation orientation, QWidget* parent = nullptr);
// A section title: 11 semibold.
QLabel* editorHeading(const QString& text, QWidget* parent = nullptr);

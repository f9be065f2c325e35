#pragma once

#include "editor/BackgroundPreset.h"
#include "editor/PostEditorState.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>

#include <optional>

class Compositing;
class QPainter;
class QVBoxLayout;

// The small picture of a preset: its mesh image when it has corners, otherwise
// a gradient from its start colour at the bottom left to its end colour at the
// top right (flat for a solid).
void drawPresetSwatch(QPainter& painter, const QRectF& rect, const BackgroundPreset& preset);

// The button that opens the background list: a swatch of the background in
// use, its name (or "Custom color") and its kind, and a chevron.
class BackgroundPickerButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BackgroundPickerButton(QWidget* parent = nullptr);
    // What the button shows: the selected preset, or the custom colour when none.
    void show(const std::optional<BackgroundPreset>& selected, const QColor& custom, bool gradient);
    QString title() const;
    QString subtitle() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<BackgroundPreset> selected_;
    QColor custom_;
    bool gradient_ = true;
};

// One preset in the list: swatch, name, and a check mark when it is in use.
class PresetRow : public QAbstractButton {
    Q_OBJECT
public:
    PresetRow(BackgroundPreset preset, bool gradient, QWidget* parent = nullptr);
    const BackgroundPreset& preset() const { return preset_; }
    bool isGradient() const { return gradient_; }
    QString key() const { return PostEditorState::rowKey(preset_, gradient_); }
    void setMarks(bool selected, bool hovered);
    bool isSelected() const { return selected_; }
    // The fill behind the row: ink at 0.065 selected, 0.035 hovered, else none.
    qreal highlight() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void hoverEntered(const QString& key);
    void hoverLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    BackgroundPreset preset_;
    bool gradient_;
    bool selected_ = false;
    bool hovered_ = false;
};

// The list of every preset, gradients then solids, in a pop-up beside the
// picker button. It closes by a click outside (or Escape) as well as by a choice.
class BackgroundPopover : public QFrame {
    Q_OBJECT
public:
    // The card holding the lists; the pop-up is larger by the shadow round it
    // while windows are composited, and is the bare card while they are not.
    static constexpr QSize cardSize { 280, 420 };

    // Follows the desktop's compositing.
    explicit BackgroundPopover(QWidget* parent = nullptr);
    // Follows `compositing` instead; should that go first, the pop-up stays as it is.
    void follow(Compositing* compositing);
    const QList<PresetRow*>& rows() const { return rows_; }
    // Where the card lies in the pop-up.
    QRect card() const;
    // Marks the chosen row and the hovered one.
    void refresh(const PostEditorState& state);
    // Shows the card with its left edge 8 right of `anchor`, level with it.
    void openBeside(QWidget* anchor);

Q_SIGNALS:
    void chosen(const BackgroundPreset& preset, bool gradient);
    void hoverChanged(const std::optional<QString>& key);
    // `byClickAt`: where the click outside that closed it landed, in global
    // coordinates; nothing when it closed otherwise.
    void dismissed(const std::optional<QPoint>& byClickAt);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Sizes the pop-up for the present compositing state, keeping the card
    // where it is on screen.
    void applyCompositing();

    QList<PresetRow*> rows_;
    std::optional<QPoint> closingClick_;
    QPointer<Compositing> compositing_;
    QVBoxLayout* outer_ = nullptr;
    int margin_ = 0; // round the card, for its shadow; none without compositing
};

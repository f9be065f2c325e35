#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QTransform>
#include <QWidget>

#include <optional>

// The views of the receipt panel. Geometry in points, y growing downward from
// the top edge, as on the paper itself.
namespace RollGeometry {
inline constexpr int receiptWidth = 270;
inline constexpr int sideMargin = 32; // receipts stand this far from the panel's left edge
inline constexpr int panelExtraWidth = 64; // a margin on each side
inline constexpr int shadowRoom = 40; // below the paper, for its shadow
inline constexpr int slotHeight = 16;
// How far the paper's soft shadow reaches past its edges.
inline constexpr int shadowReachSide = 6;
inline constexpr int shadowReachBelow = 8;
} // namespace RollGeometry

// The paper's shadow, lowest in the panel, as large as the container. Only the
// shadow around the paper is drawn; the paper area itself stays clear.
class RollShadowView : public QWidget {
    Q_OBJECT
public:
    explicit RollShadowView(QWidget* parent = nullptr);

    double paperHeight = 0; // the paper hanging from the slot
    // Off where the desktop does not composite: the shadow could only show as black.
    bool drawn = true;

    // Renders the shadow image for the current paperHeight and size; without
    // `drawn`, drops it.
    void updateLayer();
    const QImage& image() const { return image_; }

    // The paper's outline: a 270-point strip from the slot down to
    // `paperHeight` with a zigzag lower edge of 64 teeth, 3 points deep.
    static QPolygonF paperOutline(double paperHeight);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

// Holds the receipt views.
class PaperRollView : public QWidget {
    Q_OBJECT
public:
    explicit PaperRollView(QWidget* parent = nullptr);
};

// The shade under the printer slot, above the paper.
class SlotShadowView : public QWidget {
    Q_OBJECT
public:
    explicit SlotShadowView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The panel's content: roll shadow, paper roll and slot shade, bottom to top.
class PaperContainer : public QWidget {
    Q_OBJECT
public:
    explicit PaperContainer(const QRect& frame, QWidget* parent = nullptr);

    RollShadowView* rollShadow() const { return rollShadow_; }
    PaperRollView* paperRoll() const { return paperRoll_; }
    SlotShadowView* slotShadow() const { return slotShadow_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    RollShadowView* rollShadow_;
    PaperRollView* paperRoll_;
    SlotShadowView* slotShadow_;
};

// The floating panel the roll hangs in: frameless, translucent, above other
// windows, never activated and never focused. Its content view fills it.
class RollPanel : public QWidget {
    Q_OBJECT
public:
    RollPanel();

    // Replaces the content view; the panel owns it.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return content_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_ = nullptr;
};

// A torn-off receipt while it falls: its picture drawn turned, moved and fading,
// free of the receipt's own rectangle. It follows the receipt when the roll moves
// it. Clicks pass through it.
class TearOffGhost : public QWidget {
    Q_OBJECT
public:
    // `receipt` is a sibling; `picture` its rendering and `paper` the outline
    // of its paper, both in the receipt's own coordinates.
    TearOffGhost(const QPixmap& picture, const QPainterPath& paper, QWidget* receipt, QWidget* parent);

    static constexpr int durationMs = 480;

    // The transform (about the receipt's centre, in the receipt's own coordinates)
    // and opacity at `progress` 0…1 of the animation.
    struct Frame {
        QPointF offset;
        double angle = 0; // radians, clockwise on screen
        double opacity = 1;
    };
    static Frame frameAt(double progress);
    // The transform that first turns by the angle about the receipt's centre and
    // then moves by the offset.
    static QTransform transformFor(const Frame& frame, const QSizeF& receiptSize);

    void setProgress(double progress);
    const Frame& frame() const { return frame_; }
    // Every pose of the fall, relative to the receipt's top-left corner.
    QRect reach() const { return reach_; }
    // Moves along with the receipt.
    void follow();

    // Fading out needs a compositing desktop; without one the picture falls
    // whole and is gone at the end.
    bool fades = true;
    // The opacity the picture is drawn with now.
    double shownOpacity() const;
    // The pixels the picture covers whole now, in the ghost's coordinates;
    // worked out once per frame of the fall.
    QRegion shape() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
    QPainterPath paper_;
    QPointer<QWidget> receipt_;
    QSize receiptSize_;
    QRect reach_;
    Frame frame_;
    mutable std::optional<QRegion> shape_;
};

#pragma once

#include "receipts/ReceiptContent.h"

#include <QImage>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;
class QPushButton;
class QToolButton;

// One paper receipt of any kind on the roll. The whole receipt is drawn by
// paint() into any QPainter; on screen the widget shows a rendering cached at
// the screen's pixel ratio, so the textured paper is never redrawn per frame.
// The roll sets hasTornTop and isTearingOff and wires the three callbacks.
class ReceiptView : public QWidget {
    Q_OBJECT

public:
    static constexpr double paperWidth = ReceiptContent::width;
    static constexpr int postButtonSize = 22;
    static constexpr double postButtonBottomInset = 33;

    // A sale or refund receipt; its height follows the current receipt options.
    explicit ReceiptView(const Order& order, QWidget* parent = nullptr);
    explicit ReceiptView(const SalesSummary& summary, QWidget* parent = nullptr);
    explicit ReceiptView(const MilestoneReceipt& milestone, QWidget* parent = nullptr);
    // Welcome (true) or empty-state (false) receipt with its connect button.
    ReceiptView(bool onboardingWelcome, bool connected, bool syncing, std::optional<QString> error,
                QWidget* parent = nullptr);
    ~ReceiptView() override;

    const ReceiptContent& content() const { return content_; }
    ReceiptContent::Kind kind() const { return content_.kind(); }

    // The paper height for `content` under `options` (what the roll stacks).
    static double heightFor(const ReceiptContent& content, const ReceiptOptions& options);
    // Height of this receipt under the current options.
    double currentHeight() const;
    // The height the receipt has now (fixed at creation and by refreshAppearance()).
    double paperHeight() const { return height_; }

    // Draws the whole receipt at the painter's origin, in points, with the
    // current receipt options.
    void paint(QPainter& painter) const;
    void paint(QPainter& painter, const ReceiptOptions& options) const;
    // The receipt as an image of ceil(270 x scale) by ceil(height x scale)
    // pixels whose device pixel ratio is `scale`; a null image when it cannot be
    // allocated.
    QImage renderedPaper(qreal scale) const;
    QImage renderedPaper(qreal scale, const ReceiptOptions& options) const;

    // Re-reads the receipt options: new height, post button moved, redrawn.
    void refreshAppearance();

    bool hasTornTop() const { return hasTornTop_; }
    void setHasTornTop(bool torn);
    bool isTearingOff() const { return isTearingOff_; }
    // While set, clicks do nothing, the post button stays hidden and createPost() refuses.
    void setTearingOff(bool tearing);
    std::optional<QUuid> dismissalID;

    // Invoked by the connect button of a welcome or empty-state receipt.
    std::function<void()> onConnect;
    // Invoked when the user clicks the receipt.
    std::function<void()> onDismiss;
    // Receives the four-times rendering (device pixel ratio 4, torn top) for the share editor.
    std::function<void(const QImage&)> onCreatePost;

    // The picture the widget shows: the paper rendered at the window's pixel
    // ratio (2 before it has a window). updateLayer() renders it now; painting
    // renders it only when it is missing or of another ratio.
    void updateLayer();
    const QImage& layerImage() const { return cache_; }

    QToolButton* postButton() const { return postButton_; }
    QPushButton* connectButton() const { return connectButton_; }

public Q_SLOTS:
    void createPost();
    void connectOnboarding();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ReceiptView(ReceiptContent content, QWidget* parent);
    void placePostButton();
    void updatePostButtonFromPointer();
    void invalidate();

    ReceiptContent content_;
    double height_ = 0;
    bool hasTornTop_ = false;
    bool isTearingOff_ = false;
    QToolButton* postButton_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QImage cache_;
};

/*
 * Builds the share editor's widgets and keeps them in step with one PostEditorState. Each action
 * goes through change(), which edits the state and writes it back into the controls under the
 * refreshing_ guard. It then resizes the window if the ratio changed, re-renders the preview and
 * emits stateChanged. The view owns the preview image, and PreviewArea paints it through a
 * pointer. Export renders the PNG first, then asks for a path through SaveImageDialog, and shows
 * failures in an alert whose closing clears the error message.
 */
#include "editor/PostEditorView.h"

#include "editor/BackgroundPicker.h"
#include "editor/EditorControls.h"
#include "editor/PostRenderer.h"
#include "settings/AppTheme.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"
#include "settings/SheetParts.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <utility>

namespace {

// The preview of the share image, stretched to the canvas.
class PreviewArea : public QWidget {
public:
    // The pointer refers to the view's own preview_, so a repaint shows whatever image was last
    // assigned there, and no copy is kept.
    explicit PreviewArea(const QImage* image, QWidget* parent)
        : QWidget(parent)
        , image_(image)
    {
        setAccessibleName(QStringLiteral("Preview"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (image_->isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Whatever its pixel size, the image is scaled into the widget's rect, smoothed by the
        // hint above.
        painter.drawImage(QRectF(rect()), *image_);
    }

private:
    const QImage* image_;
};

QLabel* mutedLabel(const QString& text, qreal size, QWidget* parent)
{
    return settingsLabel(text, AppTheme::font(size), AppTheme::muted(), false, parent);
}

QSize wholeSize(QSizeF size)
{
    // lround rounds halves away from zero, so 337.5 x 600.4 becomes 338 x 600.
    return { int(std::lround(size.width())), int(std::lround(size.height())) };
}

QString pngFileName(const QString& path)
{
    // The check ignores case: "shot.PNG" stays as it is, while "shot" and "shot.v2" become
    // "shot.png" and "shot.v2.png".
    if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return path;
    return path + QStringLiteral(".png");
}

// Where the image goes. Qt's own dialog rather than the desktop's: a desktop
// dialog asks about replacing the name as typed, and Qt adds the suffix only
// after it has closed, so "marker" would replace marker.png unasked. Here the
// name is made final before the dialog checks it.
class SaveImageDialog : public QFileDialog {
public:
    SaveImageDialog(const QString& suggested, QWidget* parent)
        : QFileDialog(parent, QStringLiteral("Save image"))
    {
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setNameFilter(QStringLiteral("PNG image (*.png)"));
        setDefaultSuffix(QStringLiteral("png"));
        selectFile(suggested);
    }

protected:
    void accept() override
    {
        // The default suffix passes over a name with a dot of its own
        // ("marker.v2"): it gets ".png" too, in the name field, so the
        // question about replacing a file names the file that is written.
        const QStringList files = selectedFiles();
        // A directory is left to QFileDialog::accept, which enters it instead of saving, and an
        // empty selection passes straight through.
        if (!files.isEmpty() && !QFileInfo(files.first()).isDir()) {
            const QString named = pngFileName(files.first());
            // The name field is found by its object name in Qt's widget dialog. If it is absent,
            // the text stays unchanged and the base accept still runs.
            auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (named != files.first() && name) {
                const QFileInfo info(named);
                // Inside the shown folder only the bare name is written, e.g. "marker.v2.png". A
                // name in another folder keeps its full path so it still resolves there.
                name->setText(info.absolutePath() == directory().absolutePath() ? info.fileName() : named);
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

// content_ is a QPointer and is not owned, so it reads as null if the caller deletes the content.
PostEditorView::PostEditorView(PostReceiptContent* content, QWidget* parent)
    : QWidget(parent)
    , content_(content)
{
    build();
}

// The new content is parented to this view, so it is destroyed with it.
PostEditorView::PostEditorView(const QImage& receipt, QWidget* parent)
    : QWidget(parent)
    , content_(new PostReceiptContent(receipt, this))
{
    build();
}

PostEditorView::~PostEditorView()
{
    delete popover_;
}

void PostEditorView::build()
{
    AppTheme::applyWindowLook(this);
    // A new receipt only re-renders the preview and does not go through change(). Every choice is
    // kept and stateChanged is not emitted.
    if (content_)
        connect(content_, &PostReceiptContent::receiptChanged, this, &PostEditorView::refreshPreview);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    controls_ = new QWidget(this);
    controls_->setFixedWidth(controlsWidth);
    auto* column = new QVBoxLayout(controls_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(controls_);
    auto* headerStack = new QVBoxLayout(header);
    headerStack->setContentsMargins(24, 26, 24, 8);
    headerStack->setSpacing(6);
    headerStack->addWidget(settingsLabel(QStringLiteral("Create image"), AppTheme::font(22, QFont::DemiBold),
                                         AppTheme::ink(), false, header));
    headerStack->addWidget(mutedLabel(QStringLiteral("Your progress, ready to share."), 11, header));
    column->addWidget(header);

    auto* scroll = new QScrollArea(controls_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // widgetResizable makes the controls take the scroll area's width.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    controlsContent_ = buildControlsContent(scroll);
    scroll->setWidget(controlsContent_);
    column->addWidget(scroll, 1);

    auto* footer = new QWidget(controls_);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 20, 20, 20);
    footerRow->setSpacing(12);
    closeButton_ = new SettingsPlainButton(QStringLiteral("Close"), QString(), AppTheme::font(12, QFont::Medium),
                                           AppTheme::muted(), footer);
    connect(closeButton_, &QAbstractButton::clicked, this, &PostEditorView::closeEditor);
    saveButton_ = new InkButton(QStringLiteral("arrow.down.to.line"), QStringLiteral("Save image"), footer);
    connect(saveButton_, &QAbstractButton::clicked, this, &PostEditorView::exportImage);
    footerRow->addWidget(closeButton_, 0, Qt::AlignVCenter);
    footerRow->addStretch(1);
    footerRow->addWidget(saveButton_, 0, Qt::AlignVCenter);
    column->addWidget(footer);

    row->addWidget(controls_);
    row->addWidget(editorRule(Qt::Vertical, this));
    previewArea_ = new PreviewArea(&preview_, this);
    row->addWidget(previewArea_);

    popover_ = new BackgroundPopover(this);
    connect(popover_, &BackgroundPopover::chosen, this, &PostEditorView::chooseBackground);
    connect(popover_, &BackgroundPopover::hoverChanged, this, &PostEditorView::setHoveredBackground);
    connect(popover_, &BackgroundPopover::dismissed, this, [this](const std::optional<QPoint>& byClickAt) {
        // A click on the picker button that closed the list must not open it
        // again when the press reaches the button too.
        if (byClickAt && picker_->rect().contains(picker_->mapFromGlobal(*byClickAt))) {
            // The flag lives for one event-loop turn. The zero-delay timer clears it after the
            // pending press has been delivered, so a later genuine click opens the list.
            pickerPressClosedList_ = true;
            QTimer::singleShot(0, this, [this] { pickerPressClosedList_ = false; });
        }
        // This goes through setBackgroundPickerOpen, which does nothing when the state already
        // says closed.
        setBackgroundPickerOpen(false);
    });

    // The window starts at the content size of the default ratio, which is square.
    const QSize content = PostRatios::windowContentPixels(state_.ratio);
    setFixedSize(content);
    // The controls are filled before the first preview is rendered.
    refreshControls();
    refreshPreview();
}

QWidget* PostEditorView::buildControlsContent(QWidget* parent)
{
    auto* content = new QWidget(parent);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(20);

    // Format.
    auto* format = new QVBoxLayout;
    format->setSpacing(12);
    format->addWidget(editorHeading(QStringLiteral("Format"), content));
    auto* ratios = new QHBoxLayout;
    ratios->setSpacing(7);
    for (const PostRatio ratio : PostRatios::all) {
        auto* button = new RatioButton(ratio, content);
        // The ratio is captured by value, so each button sets its own.
        connect(button, &QAbstractButton::clicked, this, [this, ratio] { setRatio(ratio); });
        ratioButtons_.append(button);
        ratios->addWidget(button, 1);
    }
    format->addLayout(ratios);
    stack->addLayout(format);
    stack->addWidget(editorRule(Qt::Horizontal, content));

    // Background.
    auto* background = new QVBoxLayout;
    background->setSpacing(14);
    background->addWidget(editorHeading(QStringLiteral("Background"), content));
    picker_ = new BackgroundPickerButton(content);
    // The press arrives while pickerPressClosedList_ is still set, so its value is copied now. The
    // click comes on release, after the timer has cleared that flag.
    connect(picker_, &QAbstractButton::pressed, this, [this] { ignorePickerClick_ = pickerPressClosedList_; });
    connect(picker_, &QAbstractButton::clicked, this, [this] {
        // std::exchange clears the copy, so only this one click is swallowed.
        if (std::exchange(ignorePickerClick_, false))
            return;
        setBackgroundPickerOpen(!state_.backgroundPickerOpen);
    });
    background->addWidget(picker_);
    customColourRow_ = new QWidget(content);
    auto* customRow = new QHBoxLayout(customColourRow_);
    customRow->setContentsMargins(0, 2, 0, 0);
    customRow->addWidget(mutedLabel(QStringLiteral("Custom color"), 11, customColourRow_));
    customRow->addStretch(1);
    colourWell_ = new ColourWell(customColourRow_);
    connect(colourWell_, &QAbstractButton::clicked, this, &PostEditorView::pickCustomColour);
    customRow->addWidget(colourWell_);
    background->addWidget(customColourRow_);
    stack->addLayout(background);
    stack->addWidget(editorRule(Qt::Horizontal, content));

    // Size and rotation.
    auto* adjustments = new QHBoxLayout;
    adjustments->setSpacing(10);
    const auto adjustment = [&](const QString& titleText, const QString& resetHelp, AdjustmentControl* control,
                                QAbstractButton** resetButton) {
        auto* columnLayout = new QVBoxLayout;
        columnLayout->setSpacing(10);
        auto* header = new QHBoxLayout;
        header->setSpacing(4);
        header->addWidget(editorHeading(titleText, content));
        header->addStretch(1);
        // Each column stores its reset button through the out pointer. The connects below depend
        // on these calls having run first, because the pointers are null until then.
        auto* reset = new SymbolButton(QStringLiteral("arrow.counterclockwise"), 9, QSize(16, 16), content);
        reset->setToolTip(resetHelp);
        reset->setAccessibleName(resetHelp);
        header->addWidget(reset);
        *resetButton = reset;
        columnLayout->addLayout(header);
        columnLayout->addWidget(control);
        adjustments->addLayout(columnLayout, 1);
    };
    // The control works in percent (40 to 150, starting at 100), while the state keeps a fraction.
    sizeControl_ = new AdjustmentControl(QStringLiteral("Receipt size"), PostEditorState::minZoomPercent,
                                         PostEditorState::maxZoomPercent, PostEditorState::zoomPercentStep,
                                         QStringLiteral("%"), 100, content);
    // A value of 75 % becomes a zoom of 0.75.
    connect(sizeControl_, &AdjustmentControl::valueEdited, this, [this](double percent) { setZoom(percent / 100); });
    rotationControl_ = new AdjustmentControl(QStringLiteral("Receipt rotation"), PostEditorState::minRotation,
                                             PostEditorState::maxRotation, PostEditorState::rotationStep,
                                             QStringLiteral("\u00B0"), 0, content);
    connect(rotationControl_, &AdjustmentControl::valueEdited, this, &PostEditorView::setRotation);
    adjustment(QStringLiteral("Receipt size"), QStringLiteral("Reset size"), sizeControl_, &resetSize_);
    adjustment(QStringLiteral("Receipt rotation"), QStringLiteral("Reset rotation"), rotationControl_, &resetRotation_);
    connect(resetSize_, &QAbstractButton::clicked, this, [this] { setZoom(1.0); });
    connect(resetRotation_, &QAbstractButton::clicked, this, [this] { setRotation(0); });
    stack->addLayout(adjustments);
    stack->addWidget(editorRule(Qt::Horizontal, content));

    // Shadow and dark paper.
    const auto switchRow = [&](const QString& titleText, const QString& subtitle) {
        auto* rowLayout = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        texts->addWidget(editorHeading(titleText, content));
        texts->addWidget(mutedLabel(subtitle, 10, content));
        rowLayout->addLayout(texts);
        rowLayout->addStretch(1);
        auto* toggle = new SettingsSwitch(titleText, content);
        toggle->setTint(AppTheme::ink());
        rowLayout->addWidget(toggle, 0, Qt::AlignVCenter);
        stack->addLayout(rowLayout);
        return toggle;
    };
    shadowSwitch_ = switchRow(QStringLiteral("Receipt shadow"), QStringLiteral("A little depth beneath the paper"));
    // toggled also fires when refreshControls calls setChecked. change() drops those calls through
    // the refreshing_ guard.
    connect(shadowSwitch_, &QAbstractButton::toggled, this, &PostEditorView::setShadow);
    darkSwitch_ = switchRow(QStringLiteral("Dark receipt"), QStringLiteral("Dark paper, light ink"));
    connect(darkSwitch_, &QAbstractButton::toggled, this, &PostEditorView::setDarkReceipt);

    stack->addStretch(1);
    auto* note = new QHBoxLayout;
    note->setSpacing(6);
    note->addWidget(new SettingsSymbol(QStringLiteral("checkmark.circle"), 11, AppTheme::muted(), 0, content));
    note->addWidget(mutedLabel(QStringLiteral("High-resolution image"), 10, content));
    note->addStretch(1);
    stack->addLayout(note);
    return content;
}

// MARK: Actions

void PostEditorView::change(const std::function<void(PostEditorState&)>& edit)
{
    // Signals raised while refreshControls writes values into the controls come back here and are
    // dropped, so a refresh never edits the state.
    if (refreshing_)
        return;
    // The old ratio is kept so that the window is resized only when the ratio actually changed.
    const PostRatio ratio = state_.ratio;
    edit(state_);
    refreshControls();
    if (state_.ratio != ratio)
        resizeWindowAroundCentre();
    refreshPreview();
    Q_EMIT stateChanged();
}

void PostEditorView::setRatio(PostRatio ratio)
{
    change([ratio](PostEditorState& state) { state.ratio = ratio; });
}

void PostEditorView::chooseBackground(const BackgroundPreset& preset, bool useGradient)
{
    change([&](PostEditorState& state) { state.choose(preset, useGradient); });
}

void PostEditorView::setCustomSolidColor(const QColor& colour)
{
    change([&](PostEditorState& state) { state.setCustomSolidColor(colour); });
}

void PostEditorView::setBackgroundPickerOpen(bool open)
{
    // An unchanged value skips the refresh and the stateChanged signal, e.g. a dismissal arriving
    // after the list is already closed.
    if (state_.backgroundPickerOpen == open)
        return;
    change([open](PostEditorState& state) { state.backgroundPickerOpen = open; });
}

void PostEditorView::setHoveredBackground(const std::optional<QString>& key)
{
    // Hover only lights the list up; the preview stays as it is.
    state_.hoveredBackground = key;
    // Only the popover is refreshed. The guard, the preview and stateChanged are all bypassed.
    popover_->refresh(state_);
}

void PostEditorView::setZoom(double zoom)
{
    change([zoom](PostEditorState& state) {
        // The fraction is clamped to 0.4 to 1.5, so 2.0 becomes 1.5.
        state.zoom = std::clamp(zoom, PostEditorState::minZoomPercent / 100, PostEditorState::maxZoomPercent / 100);
    });
}

void PostEditorView::setRotation(double degrees)
{
    change([degrees](PostEditorState& state) {
        // Rotation is clamped to -180 to 180 degrees, so 200 becomes 180.
        state.rotation = std::clamp(degrees, PostEditorState::minRotation, PostEditorState::maxRotation);
    });
}

void PostEditorView::setShadow(bool on)
{
    change([on](PostEditorState& state) { state.shadow = on; });
}

void PostEditorView::setDarkReceipt(bool on)
{
    change([on](PostEditorState& state) { state.darkReceipt = on; });
}

void PostEditorView::closeEditor()
{
    // Our own window, whichever window has the focus.
    window()->close();
}

void PostEditorView::pickCustomColour()
{
    std::optional<QColor> picked;
    if (chooseColour) {
        // The hook returns nullopt when the user cancels.
        picked = chooseColour(state_.first);
    } else {
        const QColor colour = QColorDialog::getColor(state_.first, window(), QStringLiteral("Color"));
        // QColorDialog returns an invalid colour when cancelled, which is treated as no choice.
        if (colour.isValid())
            picked = colour;
    }
    if (picked && picked->isValid())
        setCustomSolidColor(QColor::fromRgb(picked->rgb()));
}

void PostEditorView::exportImage()
{
    // The PNG is made before the dialog opens: later changes do not alter it.
    const QByteArray png = PostRenderer::exportPNG(state_, content_ ? content_->receipt() : QImage());
    // An empty result means rendering failed, and no dialog is shown.
    if (png.isEmpty()) {
        showError(PostRenderer::imageCreationFailed);
        return;
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Falls back to the home folder when no Pictures location exists.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString suggested = folder + QLatin1Char('/') + PostRatios::suggestedFileName(state_.ratio);
    // The dialog runs a nested event loop, during which the view or the dialog can be deleted. The
    // QPointers detect this, and the function returns.
    QPointer<PostEditorView> self(this);
    QPointer<QFileDialog> dialog = new SaveImageDialog(suggested, this);
    const int result = runSaveDialog ? runSaveDialog(*dialog) : dialog->exec();
    if (!self || !dialog)
        return;
    // Exactly the name the dialog confirmed.
    const QString path = result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    // The dialog is parented to the view, so it is deleted here. Otherwise each export would leave
    // one behind.
    delete dialog;
    if (path.isEmpty())
        return;
    // writeFile returns a message only on failure, and that message is shown in the alert.
    if (const std::optional<QString> error = PostRenderer::writeFile(png, path))
        showError(*error);
}

QMessageBox* PostEditorView::alert() const
{
    return alert_;
}

void PostEditorView::showError(const QString& message)
{
    state_.errorMessage = message;
    // alert_ is a QPointer, so it is null once the previous alert has been deleted. Otherwise that
    // alert is closed before a new one replaces it.
    if (alert_)
        alert_->close();
    alert_ = failureAlert(QStringLiteral("Export failed"), message, this);
    // However the alert goes away, the message goes with it.
    connect(alert_, &QDialog::finished, this, [this] { state_.errorMessage.reset(); });
    alert_->open();
}

// MARK: Refresh

qreal PostEditorView::previewScale() const
{
    // windowHandle() is null until the window has been created natively.
    if (const QWindow* handle = window()->windowHandle())
        return handle->devicePixelRatio();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 2;
}

void PostEditorView::refreshControls()
{
    refreshing_ = true;
    for (RatioButton* button : std::as_const(ratioButtons_))
        button->setSelected(button->ratio() == state_.ratio);
    picker_->show(state_.selectedBackground(), state_.first, state_.gradient);
    customColourRow_->setVisible(!state_.gradient);
    colourWell_->setColour(state_.first);
    // Rounding to six decimals removes the noise of binary fractions, so a value such as
    // 56.99999999999999 shows as 57.
    sizeControl_->setValue(std::round(state_.zoom * 100 * 1e6) / 1e6);
    rotationControl_->setValue(state_.rotation);
    shadowSwitch_->setChecked(state_.shadow);
    darkSwitch_->setChecked(state_.darkReceipt);
    popover_->refresh(state_);
    // The popover is opened or hidden only when its visibility differs from the state, so a
    // refresh does not reopen or reposition an open list.
    if (state_.backgroundPickerOpen && !popover_->isVisible())
        popover_->openBeside(picker_);
    else if (!state_.backgroundPickerOpen && popover_->isVisible())
        popover_->hide();
    refreshing_ = false;
}

void PostEditorView::refreshPreview()
{
    // The preview area takes the ratio's canvas size in whole points, and the image is rendered at
    // the screen's pixel ratio.
    previewArea_->setFixedSize(wholeSize(canvasSize()));
    preview_ = PostRenderer::previewImage(state_, content_ ? content_->receipt() : QImage(), previewScale());
    previewArea_->update();
}

void PostEditorView::resizeWindowAroundCentre()
{
    const QSize content = PostRatios::windowContentPixels(state_.ratio);
    QWidget* host = window();
    const QRect frame = host->frameGeometry();
    const QPointF centre = QRectF(frame).center();
    // decoration is the frame around the client area, e.g. a title bar.
    const QSize decoration = frame.size() - host->size();
    setFixedSize(content);
    // A host window, which adds no margins, must take the same fixed size, or the view would be
    // clipped or padded.
    if (host != this)
        host->setFixedSize(content);
    const QSizeF newFrame = content + decoration;
    // This keeps the frame's centre. For example, a frame at (100, 50), 1000 x 748 with 28 of
    // decoration, has its centre at (600, 424). A new content of 1000 x 560 makes the frame 1000 x
    // 588, which is moved to (100, 130).
    host->move(int(std::lround(centre.x() - newFrame.width() / 2)),
               int(std::lround(centre.y() - newFrame.height() / 2)));
}

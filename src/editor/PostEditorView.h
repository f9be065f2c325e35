#pragma once

#include "editor/PostEditorState.h"
#include "editor/PostReceiptContent.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AdjustmentControl;
class BackgroundPickerButton;
class BackgroundPopover;
class ColourWell;
class InkButton;
class QAbstractButton;
class QFileDialog;
class QMessageBox;
class RatioButton;
class SettingsPlainButton;
class SettingsSwitch;

// The share editor: the column of controls on the left, a rule, and the live
// preview of the share image on the right at the chosen ratio's canvas size.
// Every control writes the editor's own state (which a new editor starts
// afresh) and the preview is recomposed at once. A new picture in the observed
// content keeps every choice. Main thread only.
class PostEditorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int controlsWidth = 286;

    // An editor over content the caller keeps (the window's), or over a new
    // content of its own holding `receipt`.
    explicit PostEditorView(PostReceiptContent* content, QWidget* parent = nullptr);
    explicit PostEditorView(const QImage& receipt, QWidget* parent = nullptr);
    ~PostEditorView() override;

    const PostEditorState& state() const { return state_; }
    PostReceiptContent* content() const { return content_; }

    // What the controls do.
    void setRatio(PostRatio ratio);
    void chooseBackground(const BackgroundPreset& preset, bool useGradient);
    void setCustomSolidColor(const QColor& colour);
    void setBackgroundPickerOpen(bool open);
    void setHoveredBackground(const std::optional<QString>& key);
    void setZoom(double zoom);
    void setRotation(double degrees);
    void setShadow(bool on);
    void setDarkReceipt(bool on);
    // Renders the export, asks where to save it and writes it; a failure is shown.
    void exportImage();
    // Closes the editor's own window (kept for the next use).
    void closeEditor();

    // The preview's pixels per point: the editor window's, else the primary
    // screen's, else 2.
    qreal previewScale() const;
    const QImage& previewImage() const { return preview_; }
    QSizeF canvasSize() const { return PostRatios::canvasSize(state_.ratio); }

    // Runs the save dialog, set up with the suggested file, and gives its
    // result code; the dialog's exec() unless set. The file written is the
    // one the accepted dialog names.
    std::function<int(QFileDialog& dialog)> runSaveDialog;
    // Asked for a custom colour, starting from the current one; nothing cancels.
    // The desktop's colour dialog unless set.
    std::function<std::optional<QColor>(const QColor& current)> chooseColour;

    // The parts, for the window and for tests.
    QWidget* controls() const { return controls_; }
    QWidget* controlsContent() const { return controlsContent_; }
    QWidget* previewArea() const { return previewArea_; }
    const QList<RatioButton*>& ratioButtons() const { return ratioButtons_; }
    BackgroundPickerButton* backgroundPicker() const { return picker_; }
    BackgroundPopover* backgroundPopover() const { return popover_; }
    QWidget* customColourRow() const { return customColourRow_; }
    ColourWell* colourWell() const { return colourWell_; }
    AdjustmentControl* sizeControl() const { return sizeControl_; }
    AdjustmentControl* rotationControl() const { return rotationControl_; }
    QAbstractButton* resetSizeButton() const { return resetSize_; }
    QAbstractButton* resetRotationButton() const { return resetRotation_; }
    SettingsSwitch* shadowSwitch() const { return shadowSwitch_; }
    SettingsSwitch* darkSwitch() const { return darkSwitch_; }
    QAbstractButton* closeButton() const { return closeButton_; }
    QAbstractButton* saveButton() const { return saveButton_; }
    // The open "Export failed" alert, if any.
    QMessageBox* alert() const;

Q_SIGNALS:
    void stateChanged();

private:
    void build();
    QWidget* buildControlsContent(QWidget* parent);
    void change(const std::function<void(PostEditorState&)>& edit);
    void refreshControls();
    void refreshPreview();
    void resizeWindowAroundCentre();
    void showError(const QString& message);
    void pickCustomColour();

    PostEditorState state_;
    QPointer<PostReceiptContent> content_;
    QImage preview_;

    QWidget* controls_ = nullptr;
    QWidget* controlsContent_ = nullptr;
    QWidget* previewArea_ = nullptr;
    QList<RatioButton*> ratioButtons_;
    BackgroundPickerButton* picker_ = nullptr;
    BackgroundPopover* popover_ = nullptr;
    QWidget* customColourRow_ = nullptr;
    ColourWell* colourWell_ = nullptr;
    AdjustmentControl* sizeControl_ = nullptr;
    AdjustmentControl* rotationControl_ = nullptr;
    QAbstractButton* resetSize_ = nullptr;
    QAbstractButton* resetRotation_ = nullptr;
    SettingsSwitch* shadowSwitch_ = nullptr;
    SettingsSwitch* darkSwitch_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
    QAbstractButton* saveButton_ = nullptr;
    QPointer<QMessageBox> alert_;
    bool refreshing_ = false;
    // The press that closed the list by landing on the picker button is
    // passed on to the button: its click must not open the list again.
    bool pickerPressClosedList_ = false;
    bool ignorePickerClick_ = false;
};

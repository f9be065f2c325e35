/*
 * Drives the editor's widgets as a user would and checks what they show and store: the starting
 * layout, the size and rotation steppers with their clamps and context menus, the background
 * pop-up with and without a compositing manager, ratio buttons resizing the window about its
 * centre, and saving through the real file dialog with its replace question and failure alert. The
 * helpers at the top do the user's part: committing text in a stepper, rendering a widget onto
 * transparency, opening a context menu and picking from it, and answering the save dialog and its
 * modal question from timers, because those dialogs run their own event loops and block the test's
 * code until closed.
 */
#include "EditorTestSupport.h"

#include "editor/BackgroundPicker.h"
#include "editor/EditorControls.h"
#include "editor/PostEditorView.h"
#include "editor/PostEditorWindow.h"
#include "platform/Compositing.h"
#include "settings/AppTheme.h"
#include "settings/SettingsControls.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace editor_test;

namespace {

// Commits text as a user finishing an edit would: focus, new text, the modified flag, then
// editingFinished, the signal the stepper tests below depend on the control handling.
void type(AdjustmentControl* control, const QString& text)
{
    control->field()->setFocus();
    control->field()->setText(text);
    control->field()->setModified(true);
    Q_EMIT control->field()->editingFinished();
}

// The pop-up drawn over nothing, saved beside the test binary to look at.
QImage rendered(QWidget* widget, const QString& name)
{
    // Starts transparent so any pixel render() leaves alone keeps alpha 0; that is how the tests
    // tell the card from its shadow and the empty margin.
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget->render(&image);
    // Written to the working directory only for viewing; the checks use the returned image.
    image.save(QDir::current().filePath(QStringLiteral("background-list-%1.png").arg(name)));
    return image;
}

// `ink` at `alpha` over white, as the frame line shows on the card.
int over(int ink, double alpha)
{
    // Per-channel compositing onto white: ink 33 at 0.14 gives round(4.62 + 219.30) = 224, so the
    // frame colour below works out to about (224, 224, 225).
    return int(std::lround(ink * alpha + 255 * (1 - alpha)));
}

bool near(const QColor& seen, const QColor& wanted, int tolerance = 3)
{
    // Only red, green and blue are compared, each within `tolerance`; alpha plays no part.
    return std::abs(seen.red() - wanted.red()) <= tolerance && std::abs(seen.green() - wanted.green()) <= tolerance
        && std::abs(seen.blue() - wanted.blue()) <= tolerance;
}

PresetRow* row(PostEditorView& view, const QString& key)
{
    // Searches the rows of both lists by their kind-and-name key and gives null when none matches.
    for (PresetRow* candidate : view.backgroundPopover()->rows()) {
        if (candidate->key() == key)
            return candidate;
    }
    return nullptr;
}

int markedRows(PostEditorView& view)
{
    int count = 0;
    // A bool adds as 0 or 1, so this counts marked rows across both lists.
    for (PresetRow* candidate : view.backgroundPopover()->rows())
        count += candidate->isSelected();
    return count;
}

struct SaveDialogRun {
    QString suggested; // the name field as the dialog opened
    QString question; // the question about replacing a file; empty when none came
};

// Saves through the editor's own save dialog as a user would: in `folder`,
// types `typed` into the name field and presses Save. A question about
// replacing a file is answered with `replace`; after a no the user cancels.
SaveDialogRun saveAs(PostEditorView& view, const QString& folder, const QString& typed, bool replace)
{
    SaveDialogRun run;
    // The view runs its save dialog through this hook while it is set and acts on the result code
    // it returns; it is cleared after the export so later exports use the plain dialog.
    view.runSaveDialog = [&](QFileDialog& dialog) {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        if (!name || !buttons || !buttons->button(QDialogButtonBox::Save)) {
            ADD_FAILURE() << "not the dialog of Qt's own";
            // Recording a failure and returning Rejected lets the export continue as a cancel.
            return int(QDialog::Rejected);
        }
        run.suggested = name->text();
        dialog.setDirectory(folder);
        dialog.show();
        name->setText(typed);
        // The question is modal: it is answered from inside its own loop.
        auto* answer = new QTimer(&dialog);
        // The replace question is opened modally from inside the Save click, so the answer has to
        // come from a timer polling every 5 ms while that question's own loop runs.
        QObject::connect(answer, &QTimer::timeout, &dialog, [&dialog, &run, answer, replace] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Ticks are skipped until the active modal widget is a message box owned by this
            // dialog, so no other modal window is answered by mistake.
            if (!box || box->parentWidget() != &dialog)
                return;
            // Stopped before clicking so the question is answered once even if the timer fires
            // again during the click.
            answer->stop();
            run.question = box->text();
            box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        answer->start(5);
        buttons->button(QDialogButtonBox::Save)->click();
        // After a no the dialog stays open with the typed name and rejecting it is the user's
        // cancel; after a yes, or with no question, the Save click has already closed it.
        if (dialog.isVisible())
            dialog.reject();
        return dialog.result();
    };
    view.exportImage();
    view.runSaveDialog = nullptr;
    return run;
}

// Opens `target`'s context menu as a right click on it would, and gives the
// menu's items joined by " | "; the item `choose` is chosen, or else the menu
// is closed.
std::string contextMenuOf(QWidget* target, const QString& choose)
{
    QStringList items;
    // Queued before the event is sent, so it fires on a later event-loop pass while the menu
    // opened by the right click is the active pop-up.
    QTimer::singleShot(0, target, [&items, choose] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no pop-up open, items stays empty and the caller's comparison fails.
        if (!menu)
            return;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            // Separators are neither listed nor chosen.
            if (action->isSeparator())
                continue;
            items << action->text();
            if (action->text() == choose)
                chosen = action;
        }
        if (chosen) {
            // Highlighting the item and pressing Return triggers it through the menu itself, as a
            // keyboard user would.
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
    // The event carries the target's centre both locally and globally, as a mouse right click
    // would.
    const QPoint at = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    // Lets the queued callback and whatever the chosen item started run before items is read.
    QApplication::processEvents();
    return items.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

TEST(PostEditorView, NewEditorShowsTheStartingChoices)
{
    PostEditorView view(picture());
    // Square ratio: the 714-point preview and the 286-point controls take 1000 of the window's
    // 1001 points.
    EXPECT_EQ(view.size(), QSize(1001, 714));
    EXPECT_EQ(view.previewArea()->size(), QSize(714, 714));
    EXPECT_EQ(view.controls()->width(), 286);
    ASSERT_EQ(view.ratioButtons().size(), 4);
    EXPECT_TRUE(view.ratioButtons()[0]->isSelected());
    EXPECT_FALSE(view.ratioButtons()[2]->isSelected());
    EXPECT_EQ(view.backgroundPicker()->title(), QStringLiteral("Prism"));
    EXPECT_EQ(view.backgroundPicker()->subtitle(), QStringLiteral("Gradient"));
    EXPECT_TRUE(view.customColourRow()->isHidden());
    EXPECT_EQ(view.sizeControl()->field()->text(), QStringLiteral("100"));
    EXPECT_EQ(view.rotationControl()->field()->text(), QStringLiteral("0"));
    EXPECT_FALSE(view.shadowSwitch()->isChecked());
    EXPECT_FALSE(view.darkSwitch()->isChecked());
    const qreal scale = view.previewScale();
    // The preview image is the 714-point canvas at the view's preview scale, rounded per side; at
    // a scale of 2 that is 1428 by 1428.
    EXPECT_EQ(view.previewImage().size(), QSize(qRound(714 * scale), qRound(714 * scale)));

    // The four ratio buttons share the 238-point row equally.
    view.show();
    // Widths are measured only after show() and processEvents, once the layout has given the
    // buttons their geometry.
    QApplication::processEvents();
    int widest = 0, narrowest = 1000;
    for (RatioButton* button : view.ratioButtons()) {
        widest = std::max(widest, button->width());
        narrowest = std::min(narrowest, button->width());
    }
    EXPECT_LE(widest - narrowest, 1);
    // geometry().right() is inclusive, hence the + 1 when measuring from the first button's left
    // edge to the last's right.
    EXPECT_NEAR(view.ratioButtons().back()->geometry().right() - view.ratioButtons().front()->x() + 1, 238, 1);
}

TEST(PostEditorView, SteppersClampEveryChange)
{
    PostEditorView view(picture());
    AdjustmentControl* size = view.sizeControl();
    AdjustmentControl* rotation = view.rotationControl();

    // The field shows zoom as a percentage clamped to 40 to 150: typing 10 stores 0.40 and
    // rewrites the field to 40, and at a limit the button pointing past it is disabled.
    type(size, QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(view.state().zoom, 0.40);
    EXPECT_EQ(size->field()->text(), QStringLiteral("40"));
    EXPECT_FALSE(size->minusButton()->isEnabled());
    EXPECT_TRUE(size->plusButton()->isEnabled());
    type(size, QStringLiteral("500"));
    EXPECT_DOUBLE_EQ(view.state().zoom, 1.50);
    EXPECT_FALSE(size->plusButton()->isEnabled());
    // Buttons step by 5 and clamp: 43 + 5 gives 48, while 43 - 5 = 38 is raised to 40.
    type(size, QStringLiteral("43"));
    QTest::mouseClick(size->plusButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view.state().zoom, 0.48);
    type(size, QStringLiteral("43"));
    QTest::mouseClick(size->minusButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view.state().zoom, 0.40);
    // Text that is not a number leaves zoom alone and puts the current value back in the field.
    type(size, QStringLiteral("abc")); // not a number: unchanged
    EXPECT_DOUBLE_EQ(view.state().zoom, 0.40);
    EXPECT_EQ(size->field()->text(), QStringLiteral("40"));

    QTest::mouseClick(view.resetSizeButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view.state().zoom, 1.0);

    // Rotation clamps to -180 to 180 and steps by 1: 270 becomes 180, and one minus click then
    // gives 179.
    type(rotation, QStringLiteral("-180"));
    EXPECT_FALSE(rotation->minusButton()->isEnabled());
    type(rotation, QStringLiteral("270"));
    EXPECT_DOUBLE_EQ(view.state().rotation, 180);
    QTest::mouseClick(rotation->minusButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view.state().rotation, 179);
    QTest::mouseClick(view.resetRotationButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view.state().rotation, 0);
}

TEST(PostEditorView, StepperContextMenuOnlyResetsWhereverItOpens)
{
    PostEditorView view(picture());
    view.show();
    AdjustmentControl* size = view.sizeControl();
    AdjustmentControl* rotation = view.rotationControl();
    const QString reset = QStringLiteral("Reset to default");
    const std::string resetOnly = "Reset to default";
    struct Case {
        const char* where;
        QWidget* target;
        double zoom, rotation; // after the reset
    };
    // Every part of the size control opens the same one-item menu and resets zoom alone; the
    // rotation field resets rotation alone, leaving zoom at 0.75.
    const Case cases[] = {
        { "size number", size->field(), 1.0, 30 },         { "size minus", size->minusButton(), 1.0, 30 },
        { "size plus", size->plusButton(), 1.0, 30 },      { "size control", size, 1.0, 30 },
        { "rotation number", rotation->field(), 0.75, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // Both values are moved off their defaults before each case, so a reset reaching the wrong
        // control would show in the checks.
        type(size, QStringLiteral("75"));
        type(rotation, QStringLiteral("30"));
        // Looking changes nothing; choosing the item resets that control only.
        EXPECT_EQ(contextMenuOf(c.target, QString()), resetOnly);
        EXPECT_DOUBLE_EQ(view.state().zoom, 0.75);
        EXPECT_DOUBLE_EQ(view.state().rotation, 30);
        EXPECT_EQ(contextMenuOf(c.target, reset), resetOnly);
        EXPECT_DOUBLE_EQ(view.state().zoom, c.zoom);
        EXPECT_DOUBLE_EQ(view.state().rotation, c.rotation);
    }
    // The reset rewrites the rotation field as well as the state.
    EXPECT_EQ(rotation->field()->text(), QStringLiteral("0"));
}

TEST(PostEditorView, BackgroundListIsAFramedShadowedPopUp)
{
    PostEditorView view(picture());
    // follow() ties the pop-up to this Compositing object, which here reports compositing as
    // active, so the pop-up draws its shadow margin.
    Compositing composited(true);
    view.backgroundPopover()->follow(&composited);
    view.show();
    view.setBackgroundPickerOpen(true);
    BackgroundPopover* list = view.backgroundPopover();
    ASSERT_TRUE(list->isVisible());
    const QImage image = rendered(list, QStringLiteral("composited"));

    // The card: the opaque part, 280 by 420.
    QRect card;
    // Only the card is fully opaque; the shadow is partly transparent and the margin beyond it
    // clear, so the box around every opaque pixel is the card.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255)
                card |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_EQ(card.size(), QSize(280, 420));

    // Framed as the menus are: a line of rgba(33, 36, 41, 0.14) over white.
    const QColor frame(over(33, 0.14), over(36, 0.14), over(41, 0.14));
    // The midpoint of each side lies on the one-point frame line; four points in, the card is
    // plain white.
    const QPoint edges[] = { { card.left(), card.center().y() },
                             { card.right(), card.center().y() },
                             { card.center().x(), card.top() },
                             { card.center().x(), card.bottom() } };
    for (const QPoint& edge : edges) {
        const QColor seen(image.pixel(edge));
        EXPECT_NEAR(seen.red(), frame.red(), 3) << edge.x() << "," << edge.y();
        EXPECT_NEAR(seen.green(), frame.green(), 3) << edge.x() << "," << edge.y();
        EXPECT_NEAR(seen.blue(), frame.blue(), 3) << edge.x() << "," << edge.y();
    }
    EXPECT_EQ(QColor(image.pixel(card.left() + 4, card.center().y())), QColor(Qt::white));

    // A soft dark shadow round it, deeper below than above.
    const auto shade = [&](int x, int y) { return image.rect().contains(x, y) ? qAlpha(image.pixel(x, y)) : 0; };
    // Points outside the image read as alpha 0, so probes past the edge count as no shadow.
    const int below = shade(card.center().x(), card.bottom() + 3);
    const int above = shade(card.center().x(), card.top() - 3);
    EXPECT_GT(below, 10);
    EXPECT_GT(below, above);
    EXPECT_GT(shade(card.left() - 2, card.center().y()), 0);
    EXPECT_GT(shade(card.right() + 2, card.center().y()), 0);
    // A gray level under 40 shows the shadow is dark, not merely present.
    EXPECT_LT(qGray(image.pixel(card.center().x(), card.bottom() + 3)), 40);
    EXPECT_EQ(shade(0, 0), 0); // and it fades out within the pop-up
}

TEST(PostEditorView, BackgroundListWithoutCompositingIsTheBareCard)
{
    PostEditorView view(picture());
    // Without compositing, transparent pixels would not show what lies beneath, so the pop-up is
    // expected to shrink to the card itself.
    Compositing compositing(false);
    BackgroundPopover* list = view.backgroundPopover();
    list->follow(&compositing);
    view.show();
    view.setBackgroundPickerOpen(true);
    ASSERT_TRUE(list->isVisible());

    // Nothing below would show through a transparent pixel: the card is the
    // whole pop-up, every pixel opaque, framed at its very edge.
    const auto expectBareCard = [&](const QImage& image) {
        ASSERT_EQ(image.size(), QSize(280, 420));
        const QColor frame(over(33, 0.14), over(36, 0.14), over(41, 0.14));
        const int w = image.width(), h = image.height();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(qAlpha(image.pixel(x, y)), 255) << x << "," << y;
        }
        // The frame all round, corners included; white inside it where the
        // shadow used to be.
        const QPoint edges[] = { { 0, 0 },     { w - 1, 0 },     { 0, h - 1 }, { w - 1, h - 1 },
                                 { 0, h / 2 }, { w - 1, h / 2 }, { w / 2, 0 }, { w / 2, h - 1 } };
        for (const QPoint& edge : edges)
            EXPECT_TRUE(near(QColor(image.pixel(edge)), frame)) << edge.x() << "," << edge.y();
        // The band that holds the shadow when composited is painted white inside the frame, up to
        // popupShadowMargin.
        for (int inset = 1; inset < AppTheme::popupShadowMargin; ++inset) {
            const QPoint inside[] = { { inset, inset },         { w - 1 - inset, inset },
                                      { inset, h - 1 - inset }, { w - 1 - inset, h - 1 - inset },
                                      { inset, h / 2 },         { w / 2, h - 1 - inset } };
            for (const QPoint& point : inside)
                EXPECT_EQ(QColor(image.pixel(point)), QColor(Qt::white)) << point.x() << "," << point.y();
        }
    };
    // The lists sit inside the card's frame, wherever the card is.
    const auto expectListsInCard = [&] {
        const auto* lists = list->findChild<QScrollArea*>();
        ASSERT_NE(lists, nullptr);
        // The scroll area holding both lists is the card less its one-point frame on every side.
        EXPECT_EQ(lists->geometry(), list->card().adjusted(1, 1, -1, -1));
    };
    EXPECT_EQ(list->card(), list->rect());
    expectListsInCard();
    expectBareCard(rendered(list, QStringLiteral("bare")));

    // A compositing manager starting while it is open brings the shadow back,
    // with the card left where it was on screen; stopping takes it away again.
    const QPoint cardOnScreen = list->mapToGlobal(list->card().topLeft());
    // Turning compositing on while the pop-up is open grows it by 24 in each dimension for the
    // shadow and shifts it so the card's place on screen does not change.
    compositing.setActive(true);
    EXPECT_EQ(list->size(), QSize(280 + 24, 420 + 24));
    EXPECT_EQ(list->mapToGlobal(list->card().topLeft()), cardOnScreen);
    expectListsInCard();
    const QImage shadowed = rendered(list, QStringLiteral("composited-again"));
    EXPECT_EQ(qAlpha(shadowed.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(shadowed.pixel(list->card().center().x(), list->card().bottom() + 3)), 10);
    // Turning it off shrinks the pop-up back to the card, again without moving the card on screen.
    compositing.setActive(false);
    EXPECT_EQ(list->mapToGlobal(list->card().topLeft()), cardOnScreen);
    expectListsInCard();
    expectBareCard(rendered(list, QStringLiteral("bare-again")));
}

TEST(PostEditorView, BackgroundListMarksChoosesAndHighlights)
{
    PostEditorView view(picture());
    view.show();
    // A click on the picker button opens the pop-up and sets backgroundPickerOpen, with exactly
    // one row marked.
    QTest::mouseClick(view.backgroundPicker(), Qt::LeftButton);
    EXPECT_TRUE(view.state().backgroundPickerOpen);
    EXPECT_TRUE(view.backgroundPopover()->isVisible());
    EXPECT_TRUE(row(view, QStringLiteral("true-Prism"))->isSelected());
    EXPECT_FALSE(row(view, QStringLiteral("false-Milk"))->isSelected()); // only once the kind is solid
    EXPECT_EQ(markedRows(view), 1);

    // Hover lights one row; the twin name in the other list stays dark; the selected keeps its fill.
    view.setHoveredBackground(QStringLiteral("true-Peach"));
    // Hover gives 0.035 on a plain row and 0.065 on the selected one; it follows the full key, so
    // the other list's Peach stays unlit.
    EXPECT_DOUBLE_EQ(row(view, QStringLiteral("true-Peach"))->highlight(), 0.035);
    EXPECT_DOUBLE_EQ(row(view, QStringLiteral("false-Peach"))->highlight(), 0.0);
    view.setHoveredBackground(QStringLiteral("true-Prism"));
    EXPECT_DOUBLE_EQ(row(view, QStringLiteral("true-Prism"))->highlight(), 0.065);
    view.setHoveredBackground(std::nullopt);

    // Clicking a row chooses it and closes the pop-up; with a solid chosen, the custom colour row
    // appears.
    QTest::mouseClick(row(view, QStringLiteral("false-Peach")), Qt::LeftButton);
    EXPECT_FALSE(view.state().gradient);
    EXPECT_FALSE(view.state().backgroundPickerOpen);
    EXPECT_FALSE(view.backgroundPopover()->isVisible());
    EXPECT_EQ(view.backgroundPicker()->title(), QStringLiteral("Peach"));
    EXPECT_EQ(view.backgroundPicker()->subtitle(), QStringLiteral("Solid"));
    EXPECT_FALSE(view.customColourRow()->isHidden());
    EXPECT_TRUE(row(view, QStringLiteral("false-Peach"))->isSelected());
    EXPECT_FALSE(row(view, QStringLiteral("true-Peach"))->isSelected());
    EXPECT_EQ(markedRows(view), 1);
    // The preview is the solid colour now.
    const QImage preview = view.previewImage();
    // A corner pixel of the preview, where the background shows, must be the chosen solid.
    EXPECT_EQ(QColor(preview.pixel(2, 2)), QColor(0xFF, 0xB5, 0xA7));

    // A custom colour: nothing marked, the picker says so.
    view.chooseColour = [](const QColor&) { return std::optional<QColor>(QColor(12, 140, 90)); };
    // chooseColour replaces the colour dialog; returning a colour counts as the user picking it.
    QTest::mouseClick(view.colourWell(), Qt::LeftButton);
    EXPECT_EQ(view.backgroundPicker()->title(), QStringLiteral("Custom color"));
    EXPECT_EQ(view.backgroundPicker()->subtitle(), QStringLiteral("Solid"));
    EXPECT_EQ(markedRows(view), 0);
    EXPECT_EQ(QColor(view.previewImage().pixel(2, 2)), QColor(12, 140, 90));

    // A click outside closes the list too, and the state follows; a click on
    // the picker button only closes it.
    view.setBackgroundPickerOpen(true);
    ASSERT_TRUE(view.backgroundPopover()->isVisible());
    // The picker button's centre is mapped into pop-up coordinates so the click is delivered to
    // the pop-up but lands over the button; the pop-up closes and the button does not reopen it.
    const QPoint onPicker = view.backgroundPopover()->mapFromGlobal(
        view.backgroundPicker()->mapToGlobal(view.backgroundPicker()->rect().center()));
    QTest::mouseClick(view.backgroundPopover(), Qt::LeftButton, {}, onPicker);
    QApplication::processEvents();
    EXPECT_FALSE(view.backgroundPopover()->isVisible());
    EXPECT_FALSE(view.state().backgroundPickerOpen);
    QTest::mouseClick(view.backgroundPicker(), Qt::LeftButton);
    EXPECT_TRUE(view.state().backgroundPickerOpen);
    // Hiding the pop-up by any route clears the state flag too.
    view.backgroundPopover()->hide();
    EXPECT_FALSE(view.state().backgroundPickerOpen);
}

TEST(PostEditorView, RatioResizesItsOwnWindowAroundItsCentreAndCloseHidesIt)
{
    PostEditorWindow window;
    window.setContentView(new PostEditorView(picture()));
    window.move(300, 200);
    window.show();
    // Another window has the focus: the editor still acts on its own.
    QWidget other;
    // A second window takes activation, so the editor must resize without being the active window.
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    const QRect before = window.frameGeometry();
    const QRect otherBefore = other.geometry();
    const QPointF centre = QRectF(before).center();

    // 16:9 gives a 714 by 401.625 canvas, shown as 402 high, inside a window 1001 wide, and the
    // frame's centre stays within a point of where it was.
    QTest::mouseClick(window.contentView()->ratioButtons()[2], Qt::LeftButton); // 16:9
    EXPECT_EQ(window.size(), QSize(1001, 402));
    EXPECT_EQ(window.contentView()->previewArea()->size(), QSize(714, 402));
    EXPECT_NEAR(QRectF(window.frameGeometry()).center().x(), centre.x(), 1);
    EXPECT_NEAR(QRectF(window.frameGeometry()).center().y(), centre.y(), 1);
    QTest::mouseClick(window.contentView()->ratioButtons()[3], Qt::LeftButton); // 9:16
    EXPECT_EQ(window.size(), QSize(692, 720));
    EXPECT_NEAR(QRectF(window.frameGeometry()).center().x(), centre.x(), 1);
    QTest::mouseClick(window.contentView()->ratioButtons()[1], Qt::LeftButton); // 4:5
    EXPECT_EQ(window.size(), QSize(863, 720));
    // Only the editor's window moves; the other keeps its geometry.
    EXPECT_EQ(other.geometry(), otherBefore);

    // Closing hides the window but keeps the view and its state.
    QTest::mouseClick(window.contentView()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(other.isVisible());
    EXPECT_EQ(window.contentView()->state().ratio, PostRatio::portrait); // closing resets nothing
}

TEST(PostEditorView, SaveDialogAsksAboutTheFileThatIsWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    // Earlier pictures of another size, which only a yes may replace.
    for (const char* name : { "marker.png", "marker.v2.png", "Shot.PNG" }) {
        // The earlier files are 1920 by 1080, so their size alone shows whether the 1080 by 1080
        // export replaced them.
        QImage earlier(1920, 1080, QImage::Format_RGB32);
        earlier.fill(Qt::red);
        ASSERT_TRUE(earlier.save(QDir(folder).filePath(QString::fromLatin1(name)), "PNG"));
    }
    const auto sizeOf = [&](const char* name) {
        return QImage(QDir(folder).filePath(QString::fromLatin1(name))).size();
    };
    PostEditorView view(picture()); // square: 1080 by 1080

    struct Case {
        const char* typed;
        bool replace;
        const char* asked; // the file the question names; none: no question
        const char* written; // none: nothing written
    };
    // A typed name gets .png unless it already ends in it, in any letter case: marker.v2 becomes
    // marker.v2.png, while Shot.PNG is asked about and written under that exact name.
    const Case cases[] = {
        { "marker", false, "marker.png", nullptr },
        { "marker", true, "marker.png", "marker.png" },
        { "marker.v2", true, "marker.v2.png", "marker.v2.png" },
        { "Shot.PNG", true, "Shot.PNG", "Shot.PNG" },
        { "fresh", true, nullptr, "fresh.png" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const SaveDialogRun run = saveAs(view, folder, QString::fromLatin1(c.typed), c.replace);
        if (c.asked) {
            // The question must start with the file name and a space, so it names the file that
            // will really be written.
            EXPECT_TRUE(run.question.startsWith(QString::fromLatin1(c.asked) + QLatin1Char(' ')))
                << run.question.toStdString();
        } else {
            EXPECT_TRUE(run.question.isEmpty()) << run.question.toStdString();
        }
        if (c.written) {
            EXPECT_EQ(sizeOf(c.written), QSize(1080, 1080));
        } else {
            // After a no the old picture is still there at its old size.
            EXPECT_EQ(sizeOf(c.asked), QSize(1920, 1080)); // a no keeps it
        }
        EXPECT_FALSE(view.alert());
    }
    // The first case answered no and the second yes, so marker.png ends up replaced.
    EXPECT_EQ(sizeOf("marker.png"), QSize(1080, 1080));
    // Nothing but the files named above.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList { QStringLiteral("Shot.PNG"), QStringLiteral("fresh.png"), QStringLiteral("marker.png"),
                             QStringLiteral("marker.v2.png") }));
}

TEST(PostEditorView, SavesTheRatioPngAndAlertsWhyItFailed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PostEditorView view(picture());
    view.setRatio(PostRatio::story);
    const SaveDialogRun run = saveAs(view, dir.path(), QStringLiteral("share"), false);
    // The dialog opens on the ratio's suggested name, here the 9:16 one.
    EXPECT_EQ(run.suggested, QStringLiteral("tillory-9x16.png"));
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("share.png"))).size(), QSize(1080, 1920));
    EXPECT_FALSE(view.alert());

    // Cancelling writes nothing and says nothing.
    view.runSaveDialog = [](QFileDialog&) { return int(QDialog::Rejected); };
    // A rejected dialog is a cancel: no file is written and no alert appears.
    view.exportImage();
    view.runSaveDialog = nullptr;
    EXPECT_FALSE(view.alert());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("share.png") });

    // A folder that is not there: the alert says the export failed, and the
    // system's reason below.
    const QString target = dir.filePath(QStringLiteral("missing/share.png"));
    // Opening a QSaveFile on the same path yields the system's own error text, which the alert has
    // to repeat word for word.
    QSaveFile probe(target);
    ASSERT_FALSE(probe.open(QIODevice::WriteOnly));
    // The name points into a folder that does not exist inside the temporary directory, so the
    // write fails.
    saveAs(view, dir.path(), QStringLiteral("missing/share.png"), false);
    ASSERT_TRUE(view.alert());
    EXPECT_EQ(view.alert()->windowTitle(), QStringLiteral("Export failed"));
    EXPECT_EQ(view.alert()->text(), QStringLiteral("Export failed"));
    EXPECT_EQ(view.alert()->informativeText(), probe.errorString());
    EXPECT_FALSE(probe.errorString().isEmpty());
    EXPECT_EQ(view.state().errorMessage, probe.errorString());
    // The alert has a single Ok button; clicking it clears errorMessage in the state.
    EXPECT_EQ(view.alert()->buttons().size(), 1);
    // A failed export leaves the chosen ratio as it was.
    EXPECT_EQ(view.state().ratio, PostRatio::story);
    view.alert()->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(view.state().errorMessage);
}

TEST(PostEditorView, NewPictureKeepsTheChoices)
{
    PostReceiptContent content(picture(270, 300));
    // A view built on a PostReceiptContent follows it, so a later setReceipt replaces the picture
    // in the preview.
    PostEditorView view(&content);
    view.setRatio(PostRatio::landscape);
    view.setShadow(true);
    view.chooseBackground(*BackgroundPreset::find(QStringLiteral("Ink"), false), false);
    const QImage before = view.previewImage();
    content.setReceipt(picture(270, 600));
    // The new picture gives a new preview, different in both cache key and pixels, while ratio,
    // shadow and background stay as chosen.
    EXPECT_NE(view.previewImage().cacheKey(), before.cacheKey());
    EXPECT_NE(view.previewImage(), before);
    EXPECT_EQ(view.state().ratio, PostRatio::landscape);
    EXPECT_TRUE(view.state().shadow);
    EXPECT_EQ(view.state().solidPreset, QStringLiteral("Ink"));
    EXPECT_EQ(view.backgroundPicker()->title(), QStringLiteral("Ink"));
}

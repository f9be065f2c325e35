/*
 * Tests the settings widget kit with GoogleTest. It covers theme colours, the menu picker and
 * segmented choice controls, how a disabled primary button is drawn, whether a text field's focus
 * ring changes its geometry, and a gallery page of cards, rows and symbols. Tests drive the
 * widgets directly: they trigger menu actions, click buttons and read pixels from grabbed images.
 * They process pending events wherever focus or layout must settle before a check. The gallery
 * test also requires every listed symbol name to resolve through AppTheme, and it saves the page
 * as a PNG for a person to inspect.
 */
#include "settings/AppTheme.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Renders the widget in its current state to an image and reads one pixel. The colour reflects the
// palette and enabled state at the moment of the call, so call it again after each state change.
QColor pixel(QWidget& widget, int x, int y)
{
    const QImage image = widget.grab().toImage();
    return image.pixelColor(x, y);
}

} // namespace

TEST(AppThemeTest, ColoursAreTheDesignsAndDerivedOnesFollowInk)
{
    // The expected headline colour is built from 8-bit components divided by 255. The check uses
    // exact equality, so the theme must produce the same float construction.
    EXPECT_EQ(AppTheme::headline(), QColor::fromRgbF(36 / 255.f, 71 / 255.f, 1.f));
    // Border differs from ink only in alpha: the RGB must match exactly and the alpha must be 0.08
    // within 0.005.
    EXPECT_EQ(AppTheme::border().rgb(), AppTheme::ink().rgb());
    EXPECT_NEAR(AppTheme::border().alphaF(), 0.08, 0.005);
    EXPECT_NEAR(AppTheme::selection().alphaF(), 0.05, 0.005);
    EXPECT_EQ(AppTheme::background(), QColor(Qt::white));
}

TEST(ControlsTest, ChoiceControlsShowOnlyAMatchingValue)
{
    // Each option pairs a shown label with its value. The value 7 is not among them.
    const SettingsOptions options { { "1", 1 }, { "3", 3 }, { "5", 5 } };
    SettingsMenuPicker picker(QStringLiteral("Visible receipts"), options);
    // Selecting a value that no option carries shows no label at all, rather than falling back to
    // the first option.
    picker.setSelection(7);
    EXPECT_EQ(picker.selectedLabel(), QString());
    // The menu holds one action per option, in the options' order.
    QMenu* menu = picker.buildMenu();
    ASSERT_EQ(menu->actions().size(), 3);
    int activated = 0;
    QObject::connect(&picker, &SettingsMenuPicker::activated, [&](const QVariant& v) {
        ++activated;
        EXPECT_EQ(v, QVariant(3));
    });
    // The second action carries value 3. Triggering it both selects "3" and emits activated
    // exactly once.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(picker.selectedLabel(), QStringLiteral("3"));
    EXPECT_EQ(activated, 1);
    // choose takes an index: index 1 is the option already selected, and activated still fires
    // with value 3.
    picker.choose(1); // already selected: still reported
    EXPECT_EQ(activated, 2);

    SettingsSegments segments(QStringLiteral("Position"),
                              { { "Left", "Left" }, { "Center", "Center" }, { "Right", "Right" } });
    // A value missing from the options leaves the index at -1 and checks no segment.
    segments.setSelection(QStringLiteral("Middle"));
    EXPECT_EQ(segments.selectedIndex(), -1);
    for (QAbstractButton* segment : segments.segments())
        EXPECT_FALSE(segment->isChecked());
    // Clicking the third segment sets the selection to its value and checks that segment.
    segments.segments().at(2)->click();
    EXPECT_EQ(segments.selection(), QVariant(QStringLiteral("Right")));
    EXPECT_TRUE(segments.segments().at(2)->isChecked());

    // Disabled, it keeps showing its value and ignores presses.
    segments.setEnabled(false);
    // QAbstractButton::click does nothing on a disabled button, so the selection stays "Right".
    segments.segments().at(0)->click();
    EXPECT_EQ(segments.selection(), QVariant(QStringLiteral("Right")));

    // With no options, the menu is empty and the label is an empty string.
    SettingsMenuPicker empty(QStringLiteral("Nothing"), {});
    EXPECT_TRUE(empty.buildMenu()->actions().isEmpty());
    EXPECT_EQ(empty.selectedLabel(), QString());
}

TEST(ControlsTest, DisabledPrimaryButtonIsDrawnAtReducedOpacityAndIgnoresClicks)
{
    // A white window behind the button gives a known colour for the reduced-opacity fill to blend
    // over.
    QWidget container;
    container.setAutoFillBackground(true);
    QPalette p = container.palette();
    p.setColor(QPalette::Window, Qt::white);
    container.setPalette(p);
    auto* layout = new QHBoxLayout(&container);
    // Zero margins let the button fill the 120 by 36 container from its origin. The sample point
    // (6, 18) therefore lies inside the fill, at mid-height near the left edge.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new SettingsButton(QStringLiteral("Connect"), true, &container);
    layout->addWidget(button);
    container.resize(120, 36);
    container.show();
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });

    // Enabled, the fill is drawn in dark ink.
    const QColor enabledFill = pixel(*button, 6, 18);
    EXPECT_LT(enabledFill.lightness(), 60); // ink
    // Disabling the container disables its child button as well.
    container.setEnabled(false);
    const QColor disabledFill = pixel(*button, 6, 18);
    // 45 % ink over white.
    const int expected = qRound(255 - 0.45 * (255 - AppTheme::ink().red()));
    EXPECT_NEAR(disabledFill.red(), expected, 4);
    // The disabled button must emit no clicked signal.
    button->click();
    EXPECT_EQ(clicks, 0);
    // The size hint is at least 64 wide and exactly 36 tall, matching the container height used
    // above.
    EXPECT_GE(button->sizeHint().width(), 64);
    EXPECT_EQ(button->sizeHint().height(), 36);
}

TEST(ControlsTest, FocusRingDoesNotChangeTheFieldsSize)
{
    // A second field gives focus somewhere to move to, so the focus-out path is checked too.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new SettingsTextField(QStringLiteral("Service name"));
    auto* other = new SettingsTextField(QStringLiteral("Other"));
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    // Size and contents rect are recorded unfocused. The ring must be drawn within these bounds,
    // not by changing borders or margins.
    const QSize before = field->size();
    const QRect contents = field->contentsRect();
    field->setFocus();
    // Processing events lets the focus-in event and any restyling run before the size is compared.
    QApplication::processEvents();
    EXPECT_EQ(field->size(), before);
    EXPECT_GE(field->height(), 36);
    // Moving focus to the other field exercises the focus-out repaint.
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(field->size(), before);
    EXPECT_EQ(field->contentsRect(), contents);
}

TEST(ControlsTest, CardsRowsAndSymbolsGallery)
{
    QWidget page;
    // Gives the page the same look the settings window applies to itself.
    AppTheme::applyWindowLook(&page);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);
    auto* card = new SettingsCard(QStringLiteral("Your computer"), &page);
    card->addRow(new SwitchRow(QStringLiteral("Launch at login"),
                               QStringLiteral("Ready whenever you start your computer."), QStringLiteral("power"),
                               card));
    card->addDivider();
    auto* row = new SwitchRow(QStringLiteral("Show in system tray"),
                              QStringLiteral("A long subtitle that wraps onto a second line because it keeps going and "
                                             "going well past the width of this card, and then it goes on a little "
                                             "more so that no window is wide enough for it."),
                              QStringLiteral("menubar.rectangle"), card);
    // The long subtitle forces wrapping, which is checked after layout at the end.
    row->toggle()->setChecked(true);
    card->addRow(row);
    layout->addWidget(card);
    // A card built without a title is checked at the end for having no title label.
    auto* untitled = new SettingsCard(std::nullopt, &page);
    // cardRow makes a row widget inside the card. The cast below assumes its layout is a
    // QHBoxLayout.
    QWidget* controls = cardRow(untitled);
    auto* controlsLayout = static_cast<QHBoxLayout*>(controls->layout());
    controlsLayout->addWidget(new SettingsButton(QStringLiteral("Cancel"), false, controls));
    auto* play = new SettingsButton(QStringLiteral("Play"), false, controls);
    play->setSymbol(QStringLiteral("play.fill"));
    controlsLayout->addWidget(play);
    controlsLayout->addWidget(new SettingsButton(QStringLiteral("Connect"), true, controls));
    auto* picker = new SettingsMenuPicker(QStringLiteral("Currency"), { { "EUR", "EUR" }, { "USD", "USD" } }, controls);
    picker->setSelection(QStringLiteral("EUR"));
    picker->setFixedWidth(100);
    controlsLayout->addWidget(picker);
    auto* segments = new SettingsSegments(
        QStringLiteral("Position"), { { "Left", "Left" }, { "Center", "Center" }, { "Right", "Right" } }, controls);
    segments->setSelection(QStringLiteral("Center"));
    segments->setFixedWidth(230);
    controlsLayout->addWidget(segments);
    untitled->addRow(controls);
    untitled->addDivider();
    QWidget* second = cardRow(untitled);
    auto* secondLayout = static_cast<QHBoxLayout*>(second->layout());
    secondLayout->addWidget(new SettingsTextField(QStringLiteral("Service name")));
    auto* check = new SettingsCheckBox(QStringLiteral("Product"));
    check->setChecked(true);
    secondLayout->addWidget(check);
    secondLayout->addWidget(new SettingsCheckBox(QStringLiteral("Customer")));
    // Segments may carry bool values. setSelection(true) selects "Test", and the control is then
    // shown disabled.
    auto* disabled = new SettingsSegments(QStringLiteral("Environment"), { { "Live", false }, { "Test", true } });
    disabled->setSelection(true);
    disabled->setEnabled(false);
    secondLayout->addWidget(disabled);
    untitled->addRow(second);
    layout->addWidget(untitled);
    layout->addWidget(note(QStringLiteral("Small moments. Real progress."),
                           QStringLiteral("A little celebration for every sale, right on your desktop."),
                           QStringLiteral("sparkles"), AppTheme::ink(), &page));

    // Every symbol of the window and its pages, to look at.
    auto* symbols = new QWidget(&page);
    auto* symbolsLayout = new QHBoxLayout(symbols);
    symbolsLayout->setSpacing(10);
    // Each of these names is checked with hasSymbol and drawn in one horizontal strip.
    const QStringList names { "slider.horizontal.3",
                              "arrow.down.circle",
                              "link",
                              "doc.text",
                              "chart.bar.xaxis",
                              "lock.shield",
                              "checkmark.circle.fill",
                              "exclamationmark.triangle",
                              "ellipsis",
                              "plus",
                              "chevron.down",
                              "chevron.right",
                              "checkmark",
                              "power",
                              "menubar.rectangle",
                              "speaker.wave.2",
                              "play.circle",
                              "play.fill",
                              "pause.circle",
                              "square.stack",
                              "doc.on.doc",
                              "moon",
                              "sparkles",
                              "rectangle.topthird.inset.filled",
                              "printer",
                              "sun.max",
                              "calendar",
                              "chart.bar",
                              "eye.slash",
                              "rectangle.on.rectangle",
                              "checkmark.shield",
                              "circle" };
    for (const QString& name : names) {
        // The failing name is streamed into the failure message so the missing symbol can be
        // identified.
        EXPECT_TRUE(AppTheme::hasSymbol(name)) << name.toStdString();
        symbolsLayout->addWidget(new SettingsSymbol(name, 18, AppTheme::ink(), 0, symbols));
    }
    layout->addWidget(symbols);
    page.resize(900, 560);
    page.show();
    // Lets layout and word wrap settle before the page is grabbed and measured.
    QApplication::processEvents();
    // TILLORY_SETTINGS_GALLERY is a string macro naming the output folder. mkpath creates the
    // folder if it is missing.
    QDir().mkpath(QStringLiteral(TILLORY_SETTINGS_GALLERY));
    page.grab().save(QStringLiteral(TILLORY_SETTINGS_GALLERY "/controls.png"));

    // A card with no title reserves no space for one.
    EXPECT_EQ(untitled->titleLabel(), nullptr);
    // With no title, the card's surface starts at the very top of the card.
    EXPECT_EQ(untitled->surface()->geometry().top(), 0);
    // The wrapped subtitle grows the row; nothing is cut.
    EXPECT_GT(row->subtitleLabel()->height(), QFontMetrics(row->subtitleLabel()->font()).height() * 1.5);
    // The toggle takes the row's title as its accessible name.
    EXPECT_EQ(row->toggle()->accessibleName(), QStringLiteral("Show in system tray"));
}

/*
 * Tests the General, Receipt, Summaries and Privacy settings pages against a Defaults store in a
 * temporary directory, with a scripted autostart behind LoginItemSettings. Each test hosts pages
 * at the settings column's width, acts on controls, and checks both what the store holds and the
 * keys announced through Defaults::changed, which the fixture records in order. A parameterized
 * table pairs every preference with the control that writes it, and a coverage test checks that
 * the table's keys equal the registered defaults. Other tests check that pages show stored values
 * without rewriting them, the quiet-hours and login-item behaviour, the sale-sound preview, the
 * paper tiles and the privacy sample. Renders are saved as PNG files in the working directory.
 */
#include "core/Defaults.h"
#include "ledger/LoginItemSettings.h"
#include "ledger/Preferences.h"
#include "receipts/roll/ReceiptSound.h"
#include "settings/AppTheme.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsControls.h"
#include "settings/pages/GeneralPage.h"
#include "settings/pages/PrivacyPage.h"
#include "settings/pages/ReceiptPage.h"
#include "settings/pages/SummariesPage.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace P = TilloryPreferences;

namespace {

// An autostart entry whose answers the test sets.
class ScriptedAutostart : public Autostart {
public:
    // The base gets empty strings; everything the tests rely on comes from the overrides below.
    ScriptedAutostart()
        : Autostart(QString(), QString())
    {
    }
    // Reports whatever state holds, and tests may also set state directly to mimic a change made
    // outside the app.
    Status status() const override { return state; }
    // On success, state becomes afterRegister, which need not be Enabled. On failure, state is
    // left as it was and false is returned. The error-text pointer is never written.
    bool registerItem(QString*) override
    {
        if (registerWorks)
            state = afterRegister;
        return registerWorks;
    }
    // Always succeeds and returns to NotRegistered.
    bool unregisterItem(QString*) override
    {
        state = Status::NotRegistered;
        return true;
    }

    Status state = Status::NotRegistered;
    // The status a successful register reports, so a test can make registration appear to work
    // without taking effect.
    Status afterRegister = Status::Enabled;
    bool registerWorks = true;
};

// The four pages on one throw-away store, inside a host with the window's look,
// as wide as the settings window's page column (820 - 196 sidebar - 1 rule - 2 x 28).
class PagesTest : public ::testing::Test {
protected:
    // 820 - 196 - 1 - 2 × 28 = 567.
    static constexpr int pageWidth = 567;

    void SetUp() override
    {
        P::registerDefaults();
        // The store file lives in a fresh temporary directory, so each test starts with nothing
        // stored.
        defaults = std::make_unique<Defaults>(dir.path() + "/prefs.conf");
        auto scripted = std::make_unique<ScriptedAutostart>();
        // A raw pointer is kept before ownership moves into LoginItemSettings, so tests can script
        // the autostart. It stays valid while loginItems lives.
        autostart = scripted.get();
        loginItems = std::make_unique<LoginItemSettings>(std::move(scripted), *defaults);
        // What the store announces from here on: the pages' writes that changed a value.
        QObject::connect(defaults.get(), &Defaults::changed, [this](const QString& key) { changes.append(key); });
    }

    // Builds a shown host holding one page of type Page and passes the page back through the
    // reference. The returned host owns the page through Qt parenting, so the page lives exactly
    // as long as the host.
    template <typename Page>
    std::unique_ptr<QWidget> host(Page*& page)
    {
        auto widget = std::make_unique<QWidget>();
        AppTheme::applyWindowLook(widget.get());
        auto* layout = new QVBoxLayout(widget.get());
        // Zero margins make the page fill the full column width that fit gives the host.
        layout->setContentsMargins(0, 0, 0, 0);
        page = new Page(*defaults, loginItems.get(), widget.get());
        layout->addWidget(page);
        widget->show();
        fit(widget.get());
        return widget;
    }

    // As tall as the page needs at the column's width, as the window's scroll area sizes it.
    static void fit(QWidget* widget)
    {
        // Activating first makes the height reflect the current contents. Tests call fit again
        // after something such as the quiet-hours block appears.
        widget->layout()->activate();
        const int height = widget->hasHeightForWidth() ? widget->heightForWidth(pageWidth)
                                                       : widget->sizeHint().height();
        widget->resize(pageWidth, height);
    }

    // Whether the store holds a value for any preference other than `key`.
    QStringList otherStoredKeys(const QString& key) const
    {
        // Passing an empty QString excludes no key, so every registered preference is checked.
        QStringList stored;
        for (const QString& other : P::defaultValues().keys())
            if (other != key && defaults->isStored(other))
                stored.append(other);
        return stored;
    }

    // Declared first, so it is destroyed last: the store and the login items go before the
    // directory holding the store file is removed.
    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    ScriptedAutostart* autostart = nullptr;
    std::unique_ptr<LoginItemSettings> loginItems;
    // Keys in the order Defaults::changed announced them. Tests clear it after their own setup
    // writes.
    QStringList changes;
};

// A drawn page, saved beside the test binary so it can be looked at.
QImage render(QWidget* widget, const QString& name)
{
    // Saved as settings-page-<name>.png. The image is returned so a caller can read pixels from
    // it.
    const QImage image = widget->grab().toImage();
    image.save(QDir::current().filePath(QStringLiteral("settings-page-%1.png").arg(name)));
    return image;
}

// MARK: - Every control writes its key

struct ControlCase {
    // Also the parameterized test's name suffix.
    const char* name;
    QString key;
    QVariant value; // what the store holds afterwards
    // Receives all four pages and uses only the one that owns the control.
    std::function<void(GeneralPage*, ReceiptPage*, SummariesPage*, PrivacyPage*)> act;
};

const QList<ControlCase>& controlCases()
{
    // Each value is what one action produces from the registered defaults, so a switch that is on
    // by default yields false. Index arguments pick from the option lists tested below:
    // visible-receipts index 4 is "20", currency index 3 is "CZK", position index 0 is "Left",
    // style tile 1 is "Clean", and an hour picker's index equals its hour.
    static const QList<ControlCase> cases = {
        { "launchAtLogin", P::launchAtLogin, false,
          [](auto* g, auto*, auto*, auto*) { g->launchAtLoginSwitch()->click(); } },
        { "showInMenuBar", P::showInMenuBar, false,
          [](auto* g, auto*, auto*, auto*) { g->showInMenuBarSwitch()->click(); } },
        { "playSaleSound", P::playSaleSound, false,
          [](auto* g, auto*, auto*, auto*) { g->playSaleSoundSwitch()->click(); } },
        { "pauseReceipts", P::pauseReceipts, true,
          [](auto* g, auto*, auto*, auto*) { g->pauseReceiptsSwitch()->click(); } },
        { "groupSales", P::groupSales, false, [](auto* g, auto*, auto*, auto*) { g->groupSalesSwitch()->click(); } },
        { "maxVisibleReceipts", P::maxVisibleReceipts, 20,
          [](auto* g, auto*, auto*, auto*) { g->visibleReceiptsPicker()->choose(4); } },
        { "quietHours", P::quietHours, true, [](auto* g, auto*, auto*, auto*) { g->quietHoursSwitch()->click(); } },
        { "quietStartHour", P::quietStartHour, 21,
          [](auto* g, auto*, auto*, auto*) { g->quietStartPicker()->choose(21); } },
        { "quietEndHour", P::quietEndHour, 0, [](auto* g, auto*, auto*, auto*) { g->quietEndPicker()->choose(0); } },
        { "receiptStyle", P::receiptStyle, QStringLiteral("Clean"),
          [](auto*, auto* r, auto*, auto*) { r->styleTiles().at(1)->click(); } },
        { "receiptPosition", P::receiptPosition, QStringLiteral("Left"),
          [](auto*, auto* r, auto*, auto*) { r->positionSegments()->choose(0); } },
        { "defaultCurrency", P::defaultCurrency, QStringLiteral("CZK"),
          [](auto*, auto* r, auto*, auto*) { r->currencyPicker()->choose(3); } },
        { "showProduct", P::showProduct, false,
          [](auto*, auto* r, auto*, auto*) { r->detailCheckBoxes().at(0)->click(); } },
        { "showAmount", P::showAmount, false,
          [](auto*, auto* r, auto*, auto*) { r->detailCheckBoxes().at(1)->click(); } },
        { "showCountry", P::showCountry, false,
          [](auto*, auto* r, auto*, auto*) { r->detailCheckBoxes().at(2)->click(); } },
        { "showDate", P::showDate, false, [](auto*, auto* r, auto*, auto*) { r->detailCheckBoxes().at(3)->click(); } },
        { "showCustomer", P::showCustomer, true,
          [](auto*, auto* r, auto*, auto*) { r->detailCheckBoxes().at(4)->click(); } },
        { "showProvider", P::showProvider, true,
          [](auto*, auto* r, auto*, auto*) { r->detailCheckBoxes().at(5)->click(); } },
        { "printAnimation", P::printAnimation, false,
          [](auto*, auto* r, auto*, auto*) { r->printAnimationSwitch()->click(); } },
        { "dailySummary", P::dailySummary, false, [](auto*, auto*, auto* s, auto*) { s->dailySwitch()->click(); } },
        { "weeklySummary", P::weeklySummary, false, [](auto*, auto*, auto* s, auto*) { s->weeklySwitch()->click(); } },
        { "monthlySummary", P::monthlySummary, false,
          [](auto*, auto*, auto* s, auto*) { s->monthlySwitch()->click(); } },
        { "milestoneReceipts", P::milestoneReceipts, false,
          [](auto*, auto*, auto* s, auto*) { s->milestonesSwitch()->click(); } },
        { "privacyMode", P::privacyMode, true, [](auto*, auto*, auto*, auto* p) { p->privacySwitch()->click(); } },
    };
    // Built once and shared by the instantiation and the coverage test.
    return cases;
}

class ControlTest : public PagesTest, public ::testing::WithParamInterface<ControlCase> { };

TEST_P(ControlTest, WritesOnlyItsOwnKeyAndReportsIt)
{
    const ControlCase& c = GetParam();
    GeneralPage* general = nullptr;
    ReceiptPage* receipt = nullptr;
    SummariesPage* summaries = nullptr;
    PrivacyPage* privacy = nullptr;
    // The hosts live until the test ends, keeping all four pages alive while the case acts on one
    // of them.
    const auto hosts = { host(general), host(receipt), host(summaries), host(privacy) };
    // Showing every page must not write, or the announcement check below would see extra keys.
    ASSERT_TRUE(changes.isEmpty()) << "building and showing the pages writes nothing";
    ASSERT_TRUE(otherStoredKeys(QString()).isEmpty());

    c.act(general, receipt, summaries, privacy);

    ASSERT_TRUE(defaults->isStored(c.key));
    EXPECT_EQ(storedValue(*defaults, c.key, c.value), c.value);
    // Exactly one announcement, and it is for this key.
    EXPECT_EQ(changes, QStringList { c.key });
    EXPECT_EQ(otherStoredKeys(c.key), QStringList());
}

// The case name becomes the test name, so a failure names the preference.
INSTANTIATE_TEST_SUITE_P(EveryControl, ControlTest, ::testing::ValuesIn(controlCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PagesCoverage, EveryPreferenceHasAControl)
{
    QSet<QString> covered;
    for (const ControlCase& c : controlCases())
        covered.insert(c.key);
    const QStringList keys = P::defaultValues().keys();
    // A set comparison catches both a preference with no control and a table key that is not
    // registered.
    EXPECT_EQ(covered, QSet<QString>(keys.begin(), keys.end()));
}

// MARK: - Controls follow the store

TEST_F(PagesTest, ControlsShowStoredValuesAndNeverCorrectThem)
{
    // Values outside the pages' option lists (7, "Sepia", "Top", "SEK") plus equal quiet hours.
    // The pages must show them as they are and must not replace them.
    defaults->set(P::maxVisibleReceipts, 7);
    defaults->set(P::quietHours, true);
    defaults->set(P::quietStartHour, 22);
    defaults->set(P::quietEndHour, 22);
    defaults->set(P::receiptStyle, QStringLiteral("Sepia"));
    defaults->set(P::receiptPosition, QStringLiteral("Top"));
    defaults->set(P::defaultCurrency, QStringLiteral("SEK"));
    defaults->set(P::showCustomer, true);
    defaults->set(P::weeklySummary, false);
    // Cleared so that only writes made by the pages would be counted.
    changes.clear();

    GeneralPage* general = nullptr;
    ReceiptPage* receipt = nullptr;
    SummariesPage* summaries = nullptr;
    const auto hosts = { host(general), host(receipt), host(summaries) };

    // 7 is not among 1, 3, 5, 10 and 20, so no label is selected.
    EXPECT_EQ(general->visibleReceiptsPicker()->selectedLabel(), QString());
    EXPECT_EQ(general->quietStartPicker()->selectedLabel(), QStringLiteral("22:00"));
    EXPECT_EQ(general->quietEndPicker()->selectedLabel(), QStringLiteral("22:00"));
    // launchAtLogin is never set in this test, so the switch shows its registered default.
    EXPECT_TRUE(general->launchAtLoginSwitch()->isChecked()); // registered default
    for (PaperStyleTile* tile : receipt->styleTiles())
        EXPECT_FALSE(tile->isSelected()) << tile->name().toStdString();
    EXPECT_EQ(receipt->positionSegments()->selectedIndex(), -1);
    EXPECT_EQ(receipt->currencyPicker()->selectedLabel(), QString());
    EXPECT_TRUE(receipt->detailCheckBoxes().at(4)->isChecked());
    // showProduct was never set, so its box follows the default, which is checked.
    EXPECT_TRUE(receipt->detailCheckBoxes().at(0)->isChecked());
    EXPECT_TRUE(summaries->dailySwitch()->isChecked());
    EXPECT_FALSE(summaries->weeklySwitch()->isChecked());
    EXPECT_TRUE(summaries->milestoneLine()->isVisible());

    // The unmatched values are still in the store, and no key was announced.
    EXPECT_EQ(defaults->integer(P::maxVisibleReceipts), 7);
    EXPECT_EQ(defaults->string(P::receiptStyle), QStringLiteral("Sepia"));
    EXPECT_TRUE(changes.isEmpty());

    // A value written elsewhere while a page is hidden shows when it comes back.
    general->hide();
    defaults->set(P::maxVisibleReceipts, 3);
    defaults->set(P::launchAtLogin, false);
    general->show();
    EXPECT_EQ(general->visibleReceiptsPicker()->selectedLabel(), QStringLiteral("3"));
    EXPECT_FALSE(general->launchAtLoginSwitch()->isChecked());
}

// MARK: - General page

TEST_F(PagesTest, QuietHoursOfferEveryHourAndShowOnlyWhileOn)
{
    // 24 options whose values equal their indexes, labelled zero-padded, for example 9 → "09:00".
    const SettingsOptions hours = GeneralPage::quietHourOptions();
    ASSERT_EQ(hours.size(), 24);
    for (int hour = 0; hour < 24; ++hour) {
        EXPECT_EQ(hours.at(hour).second, QVariant(hour));
        EXPECT_EQ(hours.at(hour).first, QString::asprintf("%02d:00", hour));
    }
    EXPECT_EQ(hours.first().first, QStringLiteral("00:00"));
    EXPECT_EQ(hours.last().first, QStringLiteral("23:00"));

    const SettingsOptions visible = GeneralPage::visibleReceiptOptions();
    QStringList labels;
    for (const SettingsOption& option : visible) {
        labels.append(option.first);
        // Each label parses to its stored integer.
        EXPECT_EQ(option.second, QVariant(option.first.toInt()));
    }
    EXPECT_EQ(labels, (QStringList { "1", "3", "5", "10", "20" }));

    GeneralPage* general = nullptr;
    const auto window = host(general);
    // Quiet hours are off by default, so the pickers' block starts hidden.
    EXPECT_FALSE(general->quietHoursBlock()->isVisible());
    render(window.get(), QStringLiteral("general"));

    general->quietHoursSwitch()->click();
    EXPECT_TRUE(general->quietHoursBlock()->isVisible());
    // After switching on, the pickers show the default hours 22:00 and 08:00.
    EXPECT_EQ(general->quietStartPicker()->selectedLabel(), QStringLiteral("22:00"));
    EXPECT_EQ(general->quietEndPicker()->selectedLabel(), QStringLiteral("08:00"));
    // Refit because the visible block adds height to the page.
    fit(window.get());
    render(window.get(), QStringLiteral("general-quiet-hours"));

    // Hiding the pickers keeps the hours the user chose.
    general->quietStartPicker()->choose(23);
    // Turning quiet hours off hides the pickers but keeps the 23 just chosen in the store.
    general->quietHoursSwitch()->click();
    EXPECT_FALSE(general->quietHoursBlock()->isVisible());
    EXPECT_EQ(defaults->integer(P::quietStartHour), 23);
}

TEST_F(PagesTest, TraySwitchNamesTheSystemTray)
{
    GeneralPage* general = nullptr;
    const auto window = host(general);
    // The switch's accessible name and its row label both say system tray.
    EXPECT_EQ(general->showInMenuBarSwitch()->accessibleName(), QStringLiteral("Show in system tray"));
    QStringList titles;
    for (const QLabel* label : general->findChildren<QLabel*>())
        titles.append(label->text());
    EXPECT_TRUE(titles.contains(QStringLiteral("Show in system tray"))) << titles.join(" | ").toStdString();
    // Nothing on the page still names the other desktop's bar.
    EXPECT_FALSE(titles.join(u'\n').contains(QStringLiteral("menu bar"), Qt::CaseInsensitive));
}

TEST_F(PagesTest, LoginItemMessagesShowUnderTheSwitches)
{
    // Starting off makes each click below try to turn launch at login on. The clear drops this
    // setup write from the announcements.
    defaults->set(P::launchAtLogin, false);
    changes.clear();
    GeneralPage* general = nullptr;
    const auto window = host(general);
    EXPECT_FALSE(general->loginMessageBlock()->isVisible());

    // Refused registration: the sentence, no approval button, the switch back off.
    autostart->registerWorks = false;
    general->launchAtLoginSwitch()->click();
    EXPECT_TRUE(general->loginMessageBlock()->isVisible());
    EXPECT_EQ(general->loginMessageLabel()->text(),
              QStringLiteral("The system could not update launch at login. Try again."));
    EXPECT_FALSE(general->approvalButton()->isVisible());
    EXPECT_FALSE(general->launchAtLoginSwitch()->isChecked());
    EXPECT_FALSE(defaults->boolean(P::launchAtLogin));

    // Registration that does not take.
    autostart->registerWorks = true;
    // Registration returns true, but the status afterwards is still NotRegistered, so the switch
    // must fall back to off with a different sentence.
    autostart->afterRegister = Autostart::Status::NotRegistered;
    general->launchAtLoginSwitch()->click();
    EXPECT_EQ(general->loginMessageLabel()->text(),
              QStringLiteral("Launch at login could not be enabled. Try again from Settings."));
    EXPECT_FALSE(general->launchAtLoginSwitch()->isChecked());

    // Waiting for approval: the approval sentence and button, the switch stays on.
    autostart->afterRegister = Autostart::Status::RequiresApproval;
    general->launchAtLoginSwitch()->click();
    EXPECT_TRUE(general->launchAtLoginSwitch()->isChecked());
    EXPECT_TRUE(defaults->boolean(P::launchAtLogin));
    EXPECT_EQ(general->loginMessageLabel()->text(),
              QStringLiteral("Allow Tillory in your desktop's autostart settings to finish enabling it."));
    EXPECT_TRUE(general->approvalButton()->isVisible());
    fit(window.get());
    render(window.get(), QStringLiteral("general-login-message"));

    // Approved meanwhile: the window's refresh clears the block.
    autostart->state = Autostart::Status::Enabled;
    loginItems->refresh();
    EXPECT_FALSE(general->loginMessageBlock()->isVisible());
    EXPECT_TRUE(general->launchAtLoginSwitch()->isChecked());
    // Each turn was announced: the user's three turns on, the login item's two turns back off.
    EXPECT_EQ(changes, QStringList(5, P::launchAtLogin));
}

TEST_F(PagesTest, SaleSoundPreviewReusesOneSoundAtPreviewVolume)
{
    GeneralPage* general = nullptr;
    const auto window = host(general);
    // No preview sound exists before the first play.
    EXPECT_EQ(general->salePreviewSound(), nullptr);

    // The preview plays whether or not the sale sound is on.
    general->playSaleSoundSwitch()->click();
    ASSERT_TRUE(general->playButton()->isEnabled());
    general->playButton()->click();
    const ReceiptSound* sound = general->salePreviewSound();
    ASSERT_NE(sound, nullptr);
    // The preview plays at 0.45 volume.
    EXPECT_DOUBLE_EQ(sound->volume(), 0.45);
    EXPECT_EQ(sound->type(), QStringLiteral("mp3"));

    general->playButton()->click();
    general->playButton()->click();
    // Further plays reuse the same object, so all three requests are counted on one sound.
    EXPECT_EQ(general->salePreviewSound(), sound);
    EXPECT_EQ(sound->playRequests(), 3);
}

// MARK: - Receipt page

TEST_F(PagesTest, PaperStyleTilesSelectFromAnywhereOnTheTile)
{
    ReceiptPage* receipt = nullptr;
    const auto window = host(receipt);
    // Tile 0 is Thermal and tile 1 is Clean, in the order the row shows them.
    PaperStyleTile* thermal = receipt->styleTiles().at(0);
    PaperStyleTile* clean = receipt->styleTiles().at(1);
    EXPECT_EQ(thermal->accessibleName(), QStringLiteral("Thermal paper style"));
    EXPECT_EQ(clean->accessibleName(), QStringLiteral("Clean paper style"));
    // Thermal is the registered default style.
    EXPECT_TRUE(thermal->isSelected());
    EXPECT_FALSE(clean->isSelected());
    // A tolerance of 1 allows for an odd pixel when the row's width is split.
    EXPECT_LE(std::abs(thermal->width() - clean->width()), 1); // the row shares its width equally
    const QImage before = render(window.get(), QStringLiteral("receipt"));

    // The empty stretch between the miniature and the selection mark.
    const QRect miniature = clean->miniature()->geometry();
    // Clicks 20 px right of the miniature, on empty tile area, to show that the whole tile accepts
    // the click.
    QTest::mouseClick(clean, Qt::LeftButton, {}, QPoint(miniature.right() + 20, miniature.center().y()));
    EXPECT_EQ(defaults->string(P::receiptStyle), QStringLiteral("Clean"));
    EXPECT_TRUE(clean->isSelected());
    EXPECT_FALSE(thermal->isSelected());

    // The selected tile's edge is the accent; the other's the faint border.
    const QImage after = render(window.get(), QStringLiteral("receipt-clean"));
    // Lightness of the pixel on a tile's left edge at half its height, mapped into the host's
    // coordinates to match the grabbed image.
    const auto edge = [&](PaperStyleTile* tile, const QImage& image) {
        const QPoint at = tile->mapTo(window.get(), QPoint(0, tile->height() / 2));
        return QColor(image.pixel(at)).lightness();
    };
    // The newly selected tile's edge must get darker by more than 40 and the deselected tile's
    // edge lighter by more than 40.
    EXPECT_LT(edge(clean, after), edge(clean, before) - 40);
    EXPECT_GT(edge(thermal, after), edge(thermal, before) + 40);

    // Clicking the selected tile keeps the value: nothing more is announced.
    clean->click();
    EXPECT_EQ(defaults->string(P::receiptStyle), QStringLiteral("Clean"));
    EXPECT_TRUE(clean->isSelected());
    // Still only the one announcement from the first selection.
    EXPECT_EQ(changes, QStringList { P::receiptStyle });
}

TEST_F(PagesTest, MiniaturesDifferInTypePaperAndCorners)
{
    const MiniatureReceipt thermal(QStringLiteral("Thermal"));
    const MiniatureReceipt clean(QStringLiteral("Clean"));
    // Case matters: lowercase "thermal" is not treated as Thermal.
    const MiniatureReceipt other(QStringLiteral("thermal")); // only the exact name is Thermal
    EXPECT_TRUE(QFontInfo(thermal.nameFont()).fixedPitch());
    EXPECT_FALSE(QFontInfo(clean.nameFont()).fixedPitch());
    // Thermal paper is off-white and Clean paper is pure white.
    EXPECT_EQ(thermal.paperColour(), QColor::fromRgbF(0.97f, 0.95f, 0.91f));
    EXPECT_EQ(clean.paperColour(), QColor(Qt::white));
    EXPECT_EQ(thermal.cornerRadius(), 2.0);
    EXPECT_EQ(clean.cornerRadius(), 5.0);
    EXPECT_FALSE(other.isThermal());
    // Both styles hint the same 150 px width.
    EXPECT_EQ(thermal.sizeHint().width(), 150);
    EXPECT_EQ(clean.sizeHint().width(), 150);
}

TEST_F(PagesTest, ReceiptChoicesAreOfferedInOrder)
{
    // Collects the labels and checks that each option stores its own label.
    const auto labels = [](const SettingsOptions& options) {
        QStringList list;
        for (const SettingsOption& option : options) {
            EXPECT_EQ(option.second, QVariant(option.first)); // the label is the stored value
            list.append(option.first);
        }
        return list;
    };
    EXPECT_EQ(labels(ReceiptPage::positionOptions()), (QStringList { "Left", "Center", "Right" }));
    EXPECT_EQ(labels(ReceiptPage::currencyOptions()),
              (QStringList { "EUR", "USD", "GBP", "CZK", "JPY", "CHF", "CAD", "AUD" }));

    ReceiptPage* receipt = nullptr;
    const auto window = host(receipt);
    QStringList details;
    for (SettingsCheckBox* box : receipt->detailCheckBoxes())
        details.append(box->text());
    EXPECT_EQ(details, (QStringList { "Product", "Amount", "Country", "Date & time", "Customer", "Provider" }));
    // Two columns, filled row by row.
    const auto boxes = receipt->detailCheckBoxes();
    // The first two boxes share a row, and the third starts the next row under the first.
    EXPECT_EQ(boxes.at(0)->y(), boxes.at(1)->y());
    EXPECT_LT(boxes.at(0)->x(), boxes.at(1)->x());
    EXPECT_EQ(boxes.at(0)->x(), boxes.at(2)->x());
    EXPECT_LT(boxes.at(0)->y(), boxes.at(2)->y());

    // Every detail may be switched off.
    for (SettingsCheckBox* box : boxes)
        if (box->isChecked())
            box->click();
    for (const QString& key :
         { P::showProduct, P::showAmount, P::showCountry, P::showDate, P::showCustomer, P::showProvider })
        EXPECT_FALSE(defaults->boolean(key)) << key.toStdString();
}

// MARK: - Summaries and Privacy pages

TEST_F(PagesTest, PrivacyBadgeFollowsTheSwitchWhileTheSampleStaysMasked)
{
    PrivacyPage* privacy = nullptr;
    const auto window = host(privacy);
    // With privacy mode off by default, the badge reads "Preview", yet the samples are already
    // masked.
    EXPECT_EQ(privacy->badgeLabel()->text(), QStringLiteral("Preview"));
    EXPECT_EQ(privacy->customerSampleLabel()->text(), QStringLiteral("m***@gmail.com"));
    EXPECT_EQ(privacy->amountSampleLabel()->text(), QStringLiteral("€**.**"));
    // Plain text, so the masked samples are never parsed as rich text.
    EXPECT_EQ(privacy->customerSampleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(privacy->amountSampleLabel()->textFormat(), Qt::PlainText);
    // The sample customer must be one letter, three asterisks, then a lowercase domain ending in
    // .com.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z]\\*\\*\\*@[a-z]+\\.com$"))
                    .match(PrivacyPage::sampleCustomer())
                    .hasMatch());
    render(window.get(), QStringLiteral("privacy"));

    privacy->privacySwitch()->click();
    EXPECT_EQ(privacy->badgeLabel()->text(), QStringLiteral("Masked"));
    // Switching privacy on changes only the badge; the samples stay exactly the same.
    EXPECT_EQ(privacy->customerSampleLabel()->text(), QStringLiteral("m***@gmail.com"));
    EXPECT_EQ(privacy->amountSampleLabel()->text(), QStringLiteral("€**.**"));
    render(window.get(), QStringLiteral("privacy-on"));

    // A change made elsewhere shows when the page is shown again.
    privacy->hide();
    defaults->set(P::privacyMode, false);
    privacy->show();
    EXPECT_EQ(privacy->badgeLabel()->text(), QStringLiteral("Preview"));
    EXPECT_FALSE(privacy->privacySwitch()->isChecked());
}

TEST_F(PagesTest, SummariesSwitchesMayAllBeOff)
{
    SummariesPage* summaries = nullptr;
    const auto window = host(summaries);
    EXPECT_EQ(summaries->milestoneLine()->text(), QStringLiteral("First sale   ·   100 sales   ·   Best day"));
    render(window.get(), QStringLiteral("summaries"));
    // All four are on by default, so one click each turns them all off.
    for (SettingsSwitch* toggle : { summaries->dailySwitch(), summaries->weeklySwitch(), summaries->monthlySwitch(),
                                    summaries->milestonesSwitch() })
        toggle->click();
    for (const QString& key : { P::dailySummary, P::weeklySummary, P::monthlySummary, P::milestoneReceipts })
        EXPECT_FALSE(defaults->boolean(key)) << key.toStdString();
    // The milestone line stays visible even when every summary is off.
    EXPECT_TRUE(summaries->milestoneLine()->isVisible());
}

} // namespace

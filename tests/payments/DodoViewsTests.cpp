// The Dodo Payments connect and connection-settings sheets, offscreen, against a
// local server.

#include "DodoTestSupport.h"

#include "settings/SettingsControls.h"
#include "settings/dodo/DodoSheets.h"

#include <QImage>
#include <QLabel>
#include <QTest>

using namespace dodo_test;

namespace {

// Renders the sheet into a shared directory under the given name; the tests read its pixels at
// doubled widget coordinates.
QImage render(QWidget& sheet, const QString& name)
{
    return testsupport::renderSheet(sheet, QStringLiteral("tillory-dodo-sheets"), name);
}

// The widget's rectangle in the sheet's coordinates, so widgets with different parents can be
// compared.
QRect rectIn(const QWidget* widget, const QWidget* sheet)
{
    return QRect(widget->mapTo(sheet, QPoint(0, 0)), widget->size());
}

} // namespace

// Both servers answer every list empty, so any probe or sync a sheet starts succeeds and finds no
// data.
class DodoSheetsTest : public DodoTest {
protected:
    void SetUp() override
    {
        DodoTest::SetUp();
        serveLists(test, {});
        serveLists(live, {});
    }
};

TEST_F(DodoSheetsTest, ConnectSheetEnablesConnectOnlyWithANameAndKey)
{
    DodoConnectView sheet(source(), std::nullopt);
    EXPECT_EQ(sheet.titleText(), u"Connect Dodo Payments");
    EXPECT_EQ(sheet.width(), 430);
    EXPECT_TRUE(sheet.nameField()->text().isEmpty());
    EXPECT_EQ(sheet.nameField()->placeholderText(), u"e.g. My SaaS");
    EXPECT_EQ(sheet.keyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet.environmentControl()->selectedIndex(), 0); // Live
    EXPECT_TRUE(sheet.environmentControl()->isEnabled());
    EXPECT_FALSE(sheet.brandDisclosure()->isChecked());
    render(sheet, QStringLiteral("connect-empty"));
    EXPECT_FALSE(sheet.brandField()->isVisible()); // collapsed
    EXPECT_FALSE(sheet.connectButton()->isEnabled());

    // A name of typed spaces keeps Connect disabled even with a key, so the name is trimmed before
    // the check.
    QTest::keyClicks(sheet.nameField(), QStringLiteral("   "));
    QTest::keyClicks(sheet.keyField(), QStringLiteral("key"));
    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    sheet.nameField()->setText(QStringLiteral("Tiny Studio"));
    sheet.keyField()->setText(QStringLiteral("   "));
    EXPECT_TRUE(sheet.connectButton()->isEnabled()); // the key is not trimmed for this
    // Connect is the filled button, at the right; Cancel is white, at the left.
    const QImage ready = render(sheet, QStringLiteral("connect-ready"));
    const QRect connectArea = rectIn(sheet.connectButton(), &sheet);
    const QRect cancelArea = rectIn(sheet.cancelButton(), &sheet);
    // Pixels are read at doubled coordinates, a little below each button's centre: dark means the
    // filled button, light means the white one.
    EXPECT_LT(qGray(ready.pixel(connectArea.center() * 2 + QPoint(0, 12))), 90);
    EXPECT_GT(qGray(ready.pixel(cancelArea.center() * 2 + QPoint(0, 12))), 200);
    EXPECT_GT(connectArea.left(), cancelArea.right());
    // Connect's right edge stays inside a 28-pixel margin from the sheet's edge, with one pixel of
    // slack.
    EXPECT_LE(connectArea.right(), sheet.width() - 28 + 1);
    // The click passes the enable check, but the whitespace key fails on submit, so the sheet
    // shows an error, keeps the key as typed and sends nothing to either server.
    QTest::mouseClick(sheet.connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet.isBusy(); }));
    EXPECT_EQ(sheet.errorText(), std::optional<QString>(QStringLiteral("Enter a service name and API key.")));
    EXPECT_TRUE(sheet.errorLabel()->isVisible());
    EXPECT_EQ(sheet.errorLabel()->text(), u"Enter a service name and API key.");
    EXPECT_EQ(sheet.keyField()->text(), u"   ");
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(test.requests().isEmpty());
    EXPECT_TRUE(live.requests().isEmpty());

    // The brand row opens below its disclosure.
    QTest::mouseClick(sheet.brandDisclosure(), Qt::LeftButton);
    EXPECT_TRUE(sheet.brandField()->isVisible());
    EXPECT_GE(sheet.brandField()->mapTo(&sheet, QPoint(0, 0)).y(),
              sheet.brandDisclosure()->mapTo(&sheet, QPoint(0, sheet.brandDisclosure()->height())).y() + 8);
    render(sheet, QStringLiteral("connect-error-brand"));
}

TEST_F(DodoSheetsTest, ConnectSheetConnectsInTheChosenEnvironmentAndBrand)
{
    // Made on the heap with delete-on-close, so the QPointer turning null shows the sheet accepted
    // and closed itself.
    auto* sheet = new DodoConnectView(source(), std::nullopt);
    QPointer<DodoConnectView> alive(sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    // Probes are slow enough to see the sheet at work.
    test.route("GET", "/payments", QStringLiteral("page_size=1&brand_id=bra_7"), [](const FixtureServer::Request& r) {
        FixtureServer::Response response = listHandler({})(r);
        response.delayMs = 300;
        return response;
    });
    sheet->nameField()->setText(QStringLiteral(" Tiny Studio "));
    sheet->keyField()->setText(QStringLiteral("dodo_test_key"));
    // Index 1 is Test, so the probe must reach the test server and the live server must see
    // nothing.
    sheet->environmentControl()->choose(1);
    QTest::mouseClick(sheet->brandDisclosure(), Qt::LeftButton);
    sheet->brandField()->setText(QStringLiteral("bra_7"));
    QTest::mouseClick(sheet->connectButton(), Qt::LeftButton);

    ASSERT_TRUE(sheet->isBusy());
    EXPECT_EQ(sheet->connectButton()->text(), u"Connecting…");
    EXPECT_FALSE(sheet->connectButton()->isEnabled());
    EXPECT_TRUE(sheet->spinner()->isVisible());
    EXPECT_LT(sheet->spinner()->geometry().right(), sheet->connectButton()->geometry().left());
    render(*sheet, QStringLiteral("connect-busy"));

    ASSERT_TRUE(waitUntil([&] { return alive.isNull(); }));
    ASSERT_EQ(source().connections().size(), 1);
    const DodoConnection& made = source().connections()[0];
    EXPECT_EQ(made.name, u"Tiny Studio");
    EXPECT_TRUE(made.testMode);
    EXPECT_EQ(made.brandID, u"bra_7");
    EXPECT_EQ(keys->items.value(made.id), u"dodo_test_key");
    EXPECT_TRUE(live.requests().isEmpty());
    // Waits for the sync the new connection starts, so it finishes before the fixture is torn
    // down.
    waitUntil([&] { return source().syncing().isEmpty(); });
}

TEST_F(DodoSheetsTest, ARefusedKeyIsShownAndCancelStopsAConnect)
{
    DodoConnectView sheet(source(), std::nullopt);
    sheet.show();
    // The sheet starts in Live, so its probe goes to the live server and gets this 401.
    live.route("GET", "/payments", statusReply(401));
    sheet.nameField()->setText(QStringLiteral("Shop"));
    sheet.keyField()->setText(QStringLiteral("wrong"));
    sheet.startConnect();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isBusy(); }));
    EXPECT_EQ(sheet.errorLabel()->text(), u"Reconnect Dodo Payments with a valid key for this environment.");
    EXPECT_EQ(sheet.keyField()->text(), u"wrong");
    EXPECT_TRUE(sheet.connectButton()->isEnabled());
    render(sheet, QStringLiteral("connect-refused"));

    // Cancel while a probe is waiting: the sheet closes at once and nothing is stored.
    live.route("GET", "/payments", [](const FixtureServer::Request& r) {
        FixtureServer::Response response = listHandler({})(r);
        response.delayMs = 300;
        return response;
    });
    sheet.startConnect();
    // Two requests mean the second probe is waiting on the delayed reply when Cancel is clicked.
    ASSERT_TRUE(waitUntil([&] { return live.requests().size() == 2; }));
    EXPECT_FALSE(sheet.errorText()); // a new attempt clears the old message
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_TRUE(sheet.keyField()->text().isEmpty());
    // Spinning past the 300 ms delay lets the late reply arrive. It must neither store a
    // connection or key nor start a sync, which an empty refunds log confirms.
    spin(500);
    EXPECT_TRUE(source().connections().isEmpty());
    EXPECT_TRUE(keys->items.isEmpty());
    EXPECT_TRUE(live.requests("/refunds").isEmpty());
}

TEST_F(DodoSheetsTest, ReconnectShowsTheConnectionAndLocksItsEnvironmentAndBrand)
{
    // Made in test mode with brand bra_1, so the sheet must show Test and the brand, with both
    // locked.
    DodoConnection existing = connection(QStringLiteral("Tiny Studio"), QStringLiteral("bra_1"));
    storeConnections({ existing });
    DodoConnectView sheet(source(), existing);
    EXPECT_EQ(sheet.titleText(), u"Reconnect Dodo Payments");
    EXPECT_EQ(sheet.nameField()->text(), u"Tiny Studio");
    EXPECT_TRUE(sheet.keyField()->text().isEmpty());
    EXPECT_EQ(sheet.environmentControl()->selectedIndex(), 1); // Test
    EXPECT_FALSE(sheet.environmentControl()->isEnabled());
    EXPECT_EQ(sheet.brandField()->text(), u"bra_1");
    EXPECT_FALSE(sheet.brandField()->isEnabled());
    sheet.brandDisclosure()->setChecked(true);
    render(sheet, QStringLiteral("reconnect"));
    // Opened before it showed, the sheet still lays every row out below the last.
    const QWidget* rows[] = { sheet.nameField(),       sheet.keyField(),   sheet.environmentControl(),
                              sheet.brandDisclosure(), sheet.brandField(), sheet.connectButton() };
    // Each row must start more than 6 pixels below the bottom of the one before; the index is
    // printed on failure.
    for (std::size_t i = 1; i < std::size(rows); ++i)
        EXPECT_GT(rectIn(rows[i], &sheet).top(), rectIn(rows[i - 1], &sheet).bottom() + 6) << i;
    EXPECT_LE(rectIn(sheet.connectButton(), &sheet).bottom(), sheet.height() - 28 + 1);
    // The sheet is at least as tall as its layout needs at its width, so no row is clipped.
    EXPECT_GE(sheet.height(), sheet.heightForWidth(sheet.width()));
    for (const QWidget* field : { sheet.nameField(), sheet.keyField(), sheet.brandField() })
        EXPECT_GE(field->height(), field->minimumSizeHint().height());

    sheet.keyField()->setText(QStringLiteral("fresh"));
    sheet.startConnect();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // Accepting clears the key field as well as storing the key.
    EXPECT_TRUE(sheet.keyField()->text().isEmpty());
    ASSERT_EQ(source().connections().size(), 1);
    // Reconnecting keeps the same id, so the fresh key replaces the old one in the store.
    EXPECT_EQ(source().connections()[0].id, existing.id);
    EXPECT_EQ(keys->items.value(existing.id), u"fresh");
    waitUntil([&] { return source().syncing().isEmpty(); });
}

TEST_F(DodoSheetsTest, SettingsSheetRenames)
{
    DodoConnection liveOne = connection(QStringLiteral("Shop"), {}, false);
    DodoConnection testOne = connection(QStringLiteral("Lab"));
    storeConnections({ liveOne, testOne });

    DodoConnectionSettingsView testSheet(source(), testOne);
    // The subtitle reads Live or Test from the connection's mode.
    EXPECT_EQ(testSheet.subtitleLabel()->text(), u"Dodo Payments \u00B7 Test");

    DodoConnectionSettingsView sheet(source(), liveOne);
    EXPECT_EQ(sheet.subtitleLabel()->text(), u"Dodo Payments \u00B7 Live");
    EXPECT_EQ(sheet.nameField()->text(), u"Shop");
    EXPECT_EQ(sheet.width(), 430);
    render(sheet, QStringLiteral("settings"));
    // A name of only spaces and a tab disables Save.
    sheet.nameField()->setText(QStringLiteral(" \t"));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    sheet.nameField()->setText(QStringLiteral("  New Shop "));
    ASSERT_TRUE(sheet.saveButton()->isEnabled());
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // The saved name is trimmed, both in the source and in the stored connections.
    EXPECT_EQ(source().connections()[0].name, u"New Shop");
    EXPECT_EQ(storedConnections()[0].name, u"New Shop");

    // Cancel changes nothing.
    DodoConnectionSettingsView other(source(), testOne);
    other.show();
    other.nameField()->setText(QStringLiteral("Changed"));
    QTest::mouseClick(other.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(other.result(), QDialog::Rejected);
    // The test connection is second, in the order the connections were stored.
    EXPECT_EQ(source().connections()[1].name, u"Lab");
}

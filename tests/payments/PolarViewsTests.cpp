// The Polar connect and connection-settings sheets, offscreen, against a local
// Polar. What every such sheet does alike is tested with Dodo Payments'.

#include "PolarTestSupport.h"

#include "settings/SettingsControls.h"
#include "settings/polar/PolarSheets.h"

#include <QImage>
#include <QLabel>
#include <QTest>

using namespace polar_test;

namespace {

// Hands the sheet to renderSheet under one group name shared by all the Polar sheets, with `name`
// telling the pictures apart.
void render(QWidget& sheet, const QString& name)
{
    testsupport::renderSheet(sheet, QStringLiteral("tillory-polar-sheets"), name);
}

} // namespace

class PolarSheetsTest : public PolarConnectingTest { };

TEST_F(PolarSheetsTest, ConnectSheetSpeaksOfPolarAndItsLinkFollowsTheEnvironment)
{
    // Passing std::nullopt as the existing connection builds the first-time connect sheet; the
    // reconnect test passes a connection instead.
    PolarConnectView sheet(source(), std::nullopt);
    EXPECT_EQ(sheet.titleText(), u"Connect Polar");
    EXPECT_EQ(sheet.width(), 430);
    EXPECT_EQ(sheet.keyField()->placeholderText(), u"Paste your Polar access token");
    EXPECT_EQ(sheet.organizationField()->placeholderText(), u"Organization ID");
    EXPECT_EQ(sheet.organizationDisclosure()->text(), u"Organization ID (optional)");
    EXPECT_EQ(sheet.environmentControl()->selectedIndex(), 0); // Live
    EXPECT_EQ(sheet.linkTarget(), u"https://polar.sh/dashboard");
    EXPECT_TRUE(sheet.keyLink()->text().contains(QStringLiteral("https://polar.sh/dashboard")));
    sheet.environmentControl()->choose(1); // Sandbox
    EXPECT_EQ(sheet.linkTarget(), u"https://sandbox.polar.sh/dashboard");
    EXPECT_TRUE(sheet.keyLink()->text().contains(QStringLiteral("https://sandbox.polar.sh/dashboard")));

    // A name of blanks keeps Connect off; a token of blanks does not.
    sheet.nameField()->setText(QStringLiteral("  "));
    sheet.keyField()->setText(QStringLiteral("t"));
    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    sheet.nameField()->setText(QStringLiteral("Books"));
    sheet.keyField()->setText(QStringLiteral("  "));
    EXPECT_TRUE(sheet.connectButton()->isEnabled());
    render(sheet, QStringLiteral("connect"));

    // The sandbox organization the token names is connected.
    sheet.keyField()->setText(QString::fromLatin1(token));
    sheet.startConnect();
    // The sheet hides itself on success; waiting for isBusy to clear as well makes sure the
    // connect has fully finished before the checks run.
    ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible() && !sheet.isBusy(); }));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    ASSERT_EQ(source().connections().size(), 1);
    EXPECT_TRUE(source().connections()[0].testMode);
    EXPECT_EQ(source().connections()[0].organizationID, organization);
    EXPECT_TRUE(production.requests().isEmpty());
    // Lets the sync started by the connect drain before teardown; the wait's result is not
    // asserted, so a timeout here does not fail the test.
    waitUntil([&] { return source().syncing().isEmpty(); });
}

TEST_F(PolarSheetsTest, ReconnectLocksTheEnvironmentAndOrganizationAndAFailureIsShown)
{
    // connection() defaults to test mode, so the sheet opens on Sandbox, index 1, with the sandbox
    // link, and locks both the environment and the organization.
    PolarConnection existing = connection();
    storeConnections({ existing });
    PolarConnectView sheet(source(), existing);
    EXPECT_EQ(sheet.titleText(), u"Reconnect Polar");
    EXPECT_EQ(sheet.nameField()->text(), u"Books");
    EXPECT_TRUE(sheet.keyField()->text().isEmpty());
    EXPECT_EQ(sheet.environmentControl()->selectedIndex(), 1);
    EXPECT_FALSE(sheet.environmentControl()->isEnabled());
    EXPECT_EQ(sheet.organizationField()->text(), organization);
    EXPECT_FALSE(sheet.organizationField()->isEnabled());
    EXPECT_EQ(sheet.linkTarget(), u"https://sandbox.polar.sh/dashboard");
    // Opening the disclosure makes the locked organization field appear in the picture.
    sheet.organizationDisclosure()->setChecked(true);
    render(sheet, QStringLiteral("reconnect"));

    // The sandbox organization listing now answers 401, so the connect with the stale token fails.
    sandbox.route("GET", "/v1/organizations/", FixtureServer::Response::withStatus(401));
    sheet.keyField()->setText(QStringLiteral("stale"));
    sheet.startConnect();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isBusy(); }));
    EXPECT_EQ(sheet.errorLabel()->text(), u"Reconnect Polar with a valid key for this environment.");
    // A failure leaves the typed token in the field and the stored key unchanged from the one
    // connection() saved.
    EXPECT_EQ(sheet.keyField()->text(), u"stale");
    EXPECT_EQ(keys->items.value(existing.id), QString::fromLatin1(token));
}

TEST_F(PolarSheetsTest, SettingsSheetNamesTheEnvironmentAndRenames)
{
    PolarConnection sandboxed = connection();
    PolarConnection live = connection(QStringLiteral("Shop"), false);
    storeConnections({ sandboxed, live });
    // The sandboxed connection is checked through a temporary sheet; only the live connection's
    // sheet is kept for the rename.
    EXPECT_EQ(PolarConnectionSettingsView(source(), sandboxed).subtitleLabel()->text(), u"Polar \u00B7 Sandbox");

    PolarConnectionSettingsView sheet(source(), live);
    EXPECT_EQ(sheet.subtitleLabel()->text(), u"Polar \u00B7 Live");
    EXPECT_EQ(sheet.nameField()->text(), u"Shop");
    render(sheet, QStringLiteral("settings"));
    // A name made only of blanks and a newline disables Save.
    sheet.nameField()->setText(QStringLiteral(" \n"));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    // Blanks around the name are trimmed on save; the live connection is the second one stored,
    // hence at(1).
    sheet.nameField()->setText(QStringLiteral(" New Shop "));
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(storedConnections().at(1).name, u"New Shop");
}

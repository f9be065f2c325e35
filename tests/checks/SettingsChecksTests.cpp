// The settings self-check in this process: its verdict, and that it hands
// back the preferences and the time zone exactly as it found them.
#include "CheckTestSupport.h"
#include "checks/SettingsChecks.h"
#include "core/Defaults.h"
#include "ledger/Preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SettingsChecksTest, PassesAndPutsBackThePreferencesAndZoneItChanged)
{
    TemporaryTempFolder temp;
    qputenv("TZ", "America/Los_Angeles");
    TilloryPreferences::registerDefaults();
    Defaults& standard = Defaults::standard();
    for (const QString& key : SettingsChecks::savedKeys())
        standard.remove(key);
    standard.set(TilloryPreferences::receiptStyle, QStringLiteral("Clean"));
    standard.set(TilloryPreferences::showCountry, false);

    EXPECT_EQ(SettingsChecks::run().toStdString(), SettingsChecks::passSentence.toStdString());

    EXPECT_EQ(standard.value(TilloryPreferences::receiptStyle).toString(), QStringLiteral("Clean"));
    EXPECT_FALSE(standard.boolean(TilloryPreferences::showCountry));
    for (const QString& key : SettingsChecks::savedKeys()) {
        if (key != TilloryPreferences::receiptStyle && key != TilloryPreferences::showCountry) {
            EXPECT_FALSE(standard.isStored(key)) << key.toStdString();
        }
    }
    EXPECT_EQ(qgetenv("TZ"), QByteArray("America/Los_Angeles"));
    QFile report(QDir(temp.path()).filePath(SettingsChecks::reportFile));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.readAll(), SettingsChecks::passSentence.toUtf8());
    // Only the report and the five pictures remain.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 6);

    qunsetenv("TZ");
}

// A step whose history broke what it checks is reported under its labels; the
// run goes on, and no error sentence takes their place.
TEST(SettingsChecksTest, ABrokenStepIsReportedUnderItsOwnLabels)
{
    TemporaryTempFolder temp;
    TilloryPreferences::registerDefaults();
    const struct {
        const char* fault;
        const char* line;
    } cases[] = {
        // No backup to recover from: the recovery steps fail with it.
        { "no-backup",
          "FAIL: Migration creates backup, Backup recovery is visible, Corrupt primary is preserved, Recovered "
          "history survives another restart" },
        { "damaged-removed", "FAIL: Damaged history is not overwritten" },
    };
    for (const auto& c : cases) {
        qputenv(SettingsChecks::faultVariable, c.fault);
        EXPECT_EQ(SettingsChecks::run().toStdString(), std::string(c.line)) << c.fault;
    }
    qunsetenv(SettingsChecks::faultVariable);
}

// Twenty-one sales of 49: each milestone once, and with the sale that reached it.
TEST(SettingsChecksTest, MilestonesMustComeWithTheSaleThatReachedThem)
{
    const auto milestone = [](const char* title) {
        MilestoneReceipt m;
        m.title = QString::fromUtf8(title);
        return m;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> reached; // sale (from 1), title
        QStringList failures;
    };
    const Case cases[] = {
        { "as promised", { { 1, "FIRST SALE" }, { 10, "10 SALES" }, { 21, "€1K EARNED" } }, {} },
        { "ten sales one late",
          { { 1, "FIRST SALE" }, { 11, "10 SALES" }, { 21, "€1K EARNED" } },
          { "10 sales emitted once" } },
        { "ten sales one early",
          { { 1, "FIRST SALE" }, { 9, "10 SALES" }, { 21, "€1K EARNED" } },
          { "10 sales emitted once" } },
        { "ten sales twice",
          { { 1, "FIRST SALE" }, { 10, "10 SALES" }, { 11, "10 SALES" }, { 21, "€1K EARNED" } },
          { "10 sales emitted once" } },
        // Counted with the tax, 58.80 a sale: the eighteenth would pass 1000.
        { "revenue with tax",
          { { 1, "FIRST SALE" }, { 10, "10 SALES" }, { 18, "€1K EARNED" } },
          { "Revenue threshold" } },
        { "nothing", {}, { "First sale milestone", "10 sales emitted once", "Revenue threshold" } },
    };
    for (const Case& c : cases) {
        std::vector<std::vector<MilestoneReceipt>> perSale(21);
        for (const auto& [sale, title] : c.reached)
            perSale[size_t(sale - 1)].push_back(milestone(title));
        EXPECT_EQ(SettingsChecks::milestoneFailures(perSale), c.failures) << c.name;
    }
}

} // namespace

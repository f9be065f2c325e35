// The settings self-check in this process: its verdict, and that it hands
// back the preferences and the time zone exactly as it found them.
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
    QTemporaryDir temp;
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toUtf8());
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
    qputenv("TMPDIR", savedTemp);
}

} // namespace

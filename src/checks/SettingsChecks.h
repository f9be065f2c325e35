#pragma once

#include "checks/SelfCheck.h"
#include "ledger/HistoryRecords.h"

#include <QString>
#include <QStringList>

#include <vector>

// "--verify-settings": the receipt display options change receipts the way the
// settings window promises (paper style, privacy masking, hidden rows that
// shorten the receipt), with five pictures left for a person to look at; then
// milestones, summaries, the summary scheduler, Dodo Payments amounts and
// decoding, deduplication, restart, migration, recovery and write rollback,
// all on throw-away histories.
namespace SettingsChecks {

inline const QString reportFile = QStringLiteral("vantrel-settings-check.txt");
inline const QString passSentence = QStringLiteral(
    "PASS: receipt variants, redacted exports, field reflow, milestones, real summary totals, scheduling, wake "
    "notifications, Dodo decoding, currency conversion, deduplication, file migration, restart, backup recovery and "
    "failed-write rollback.");
inline const QString suitePrefix = QStringLiteral("Tillory.SettingsChecks.");

// A fault the run puts in on purpose, so a test can see a failure reported
// under the right label. Read only by this check. "no-backup": the legacy
// migration leaves no backup. "damaged-removed": the history that could read
// neither of its files has lost its main file when the check reads it back.
inline constexpr auto faultVariable = "TILLORY_SETTINGS_CHECK_FAULT";

// The fixtures' dates are Central European: the run reads them in that zone
// whatever the machine's own.
inline const QByteArray timeZone = "Europe/Bratislava";

// The labels of the milestone step for what each of its sales brought, the
// first sale first: "FIRST SALE" with the first, "10 SALES" with the tenth and
// "€1K EARNED" (sales of 49 each) with the twenty-first, each exactly once.
QStringList milestoneFailures(const std::vector<std::vector<MilestoneReceipt>>& reached);

// The five pictures, each "vantrel-" + name + ".png".
const QStringList& imageNames();
QString imageFile(const QString& name);

const SelfCheck::Suite& suite();

// The standard keys the run changes, put back when it ends.
const QStringList& savedKeys();

// The whole run; writes the report and returns its line.
QString run();

} // namespace SettingsChecks

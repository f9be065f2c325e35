#pragma once

#include "checks/SelfCheck.h"
#include "ledger/AnalyticsDailyReport.h"

#include <QCoroTask>
#include <QString>

// "--verify-analytics": the real website analytics client against Google played
// inside the process (AnalyticsFixture): website and property validation, the
// service-account key file and its signed token, connecting, the stored list
// and a restart, the daily report's requests, filters and figures, error
// statuses, disconnecting, a keyring that refuses to save, and the
// website-summary receipt. Leaves its report line and the receipt's picture in
// the temp folder.
namespace AnalyticsChecks {

inline const QString reportFile = QStringLiteral("tillory-analytics-check.txt");
inline const QString receiptImage = QStringLiteral("tillory-analytics-receipt.png");
inline const QString passSentence = QStringLiteral(
    "PASS: GA4 RSA authorization, read-only scope, domain filtering, totals/comparison, pages/channels, timezone, "
    "queue/migration, restart, errors, keyring failure and disconnect");
inline const QString suitePrefix = QStringLiteral("Tillory.AnalyticsChecks.");
inline const QString oauthSuitePrefix = QStringLiteral("Tillory.AnalyticsOAuthChecks.");

// A fault the run puts in on purpose, so a test can see a failure reported
// under the right label. Read only by this check, which only a check launch
// runs. Google answers 500 to a daily report that is expected to succeed:
// "daily-report-500" the first one, "oauth-report-500" that of the restored
// OAuth connection (made only when there is an OAuth client file).
inline constexpr auto faultVariable = "TILLORY_ANALYTICS_CHECK_FAULT";

// The demonstration website report the receipt is drawn from: a new value,
// fetched now, on each call.
AnalyticsDailyReport sample();

const SelfCheck::Suite& suite();

// The whole run; writes the report and returns its line.
QCoro::Task<QString> run();

} // namespace AnalyticsChecks

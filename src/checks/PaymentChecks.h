#pragma once

#include "checks/SelfCheck.h"

#include <QCoroTask>
#include <QString>

// "--verify-payments": the real Dodo Payments and Stripe sources sync against
// canned answers served inside the process (PaymentFixtures) into a throw-away
// history, proving read-only sync, paging, refunds, net tax totals, MRR,
// cancellation, deduplication, retries and restart; then the receipt queue on a
// fixture queue file: burst grouping, the visible limit, pause, waiting receipts
// that survive a restart, and quiet hours. Leaves its report line and the
// picture of a refund-only daily summary in the temp folder.
namespace PaymentChecks {

inline const QString reportFile = QStringLiteral("coinpost-payment-check.txt");
inline const QString refundSummaryImage = QStringLiteral("coinpost-refund-summary.png");
inline const QString passSentence = QStringLiteral(
    "PASS: read-only Dodo/Stripe sync, pagination, refunds, net tax totals, MRR, cancellation, deduplication, "
    "retries, restart, burst grouping, visible limits, pause, durable pending receipts and quiet hours. Live "
    "accounts were not used.");
inline const QString suitePrefix = QStringLiteral("Tillory.PaymentChecks.");

// A fault the run puts in on purpose, so a test can see a failure reported
// under the right label. Read only by this check, which only a check launch
// runs. "write-request": one request through the fixtures is a POST, as from a
// source that writes.
inline constexpr auto faultVariable = "TILLORY_PAYMENT_CHECK_FAULT";

const SelfCheck::Suite& suite();

// The whole run; writes the report and returns its line.
QCoro::Task<QString> run();

} // namespace PaymentChecks

#pragma once

#include "checks/SelfCheck.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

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
// source that writes. "stripe-cursor": a Stripe list asked for the page after
// a cursor answers the first page again, as when a source's cursor never
// reaches the service. "no-answer": the fixtures never answer.
inline constexpr auto faultVariable = "TILLORY_PAYMENT_CHECK_FAULT";

// How long one connect or sync of a source, or the wait for a source's first
// sync, may take. One that is still running then ends the run with a sentence
// naming it.
inline constexpr std::chrono::milliseconds stepBound { 30'000 };

const SelfCheck::Suite& suite();

// The whole run; writes the report and returns its line.
QCoro::Task<QString> run(std::chrono::milliseconds bound = stepBound);

} // namespace PaymentChecks

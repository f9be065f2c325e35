#pragma once

#include "ledger/HistoryRecords.h"
#include "ledger/Order.h"
#include "ledger/Preferences.h"
#include "ledger/SalesSummary.h"

#include <QString>

#include <cstddef>
#include <optional>

// What one paper receipt shows: a sale or refund, a period or website summary,
// a milestone, or the welcome and empty-state receipts. The kind follows from
// which fields are set (see kind()). Plain value; ReceiptView draws it.
struct ReceiptContent {
    enum class Kind { Onboarding, Summary, WebsiteSummary, Milestone, Sale };

    static constexpr double width = 270;

    // The sale or refund; for the other kinds a demo filler order whose
    // motivation line is the summary footer's fallback.
    Order order;
    std::optional<SalesSummary> summary;
    std::optional<MilestoneReceipt> milestone;
    // Present only for the welcome (true) and empty-state (false) receipts.
    std::optional<bool> onboardingWelcome;
    bool emptyConnected = false;
    bool emptySyncing = false;
    std::optional<QString> emptyError; // only its presence matters

    static ReceiptContent forOrder(Order order);
    static ReceiptContent forSummary(SalesSummary summary);
    static ReceiptContent forMilestone(MilestoneReceipt milestone);
    static ReceiptContent forOnboarding(bool welcome, bool connected, bool syncing, std::optional<QString> error);

    // Welcome/empty state first, then summary (website when it carries a
    // report), then milestone, else sale.
    Kind kind() const;

    // The paper height for this kind under `options`.
    double height(const ReceiptOptions& options) const;

    // A sale receipt prints at most this many item lines; a larger order prints
    // the first ones and a last line that counts the rest, so the paper and its
    // pictures stay a bounded size whatever the order holds. Orders from the
    // services have a handful of lines.
    static constexpr std::size_t maxItemLines = 100;
    // The item lines a sale receipt prints for `order`, the line counting the rest included.
    static std::size_t itemLines(const Order& order);

    static constexpr double onboardingHeight = 430;
    static constexpr double websiteSummaryHeight = 751;
    static constexpr double milestoneHeight = 412;
    static double saleHeight(const Order& order, const ReceiptOptions& options);
    static double summaryHeight(const SalesSummary& summary, const ReceiptOptions& options);
};

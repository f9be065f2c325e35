#pragma once

#include "core/Json.h"
#include "ledger/HistoryRecords.h"
#include "ledger/Order.h"
#include "ledger/SalesSummary.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <variant>
#include <vector>

// One entry of the receipt queue: a sale (refunds included), a summary
// (website summaries included) or a milestone.
struct ReceiptNotification {
    enum class Kind { sale, summary, milestone };

    std::variant<Order, SalesSummary, MilestoneReceipt> payload;
    // The import key of the history record (a sale or a refund) this receipt
    // belongs to. Queued before that record is saved, such a receipt counts only
    // once the history holds the record; stored beside the case key.
    std::optional<QString> recordKey;

    static ReceiptNotification sale(Order order) { return { std::move(order), std::nullopt }; }
    static ReceiptNotification summary(SalesSummary summary) { return { std::move(summary), std::nullopt }; }
    static ReceiptNotification milestone(MilestoneReceipt milestone) { return { std::move(milestone), std::nullopt }; }

    Kind kind() const { return static_cast<Kind>(payload.index()); }
    const Order* order() const { return std::get_if<Order>(&payload); }
    const SalesSummary* salesSummary() const { return std::get_if<SalesSummary>(&payload); }
    const MilestoneReceipt* milestoneReceipt() const { return std::get_if<MilestoneReceipt>(&payload); }

    // {"sale":{"_0":{...}}}, likewise "summary" and "milestone".
    JsonValue toJson() const;
    // Exactly one of the three case keys must be present; other keys are ignored.
    static ReceiptNotification fromJson(const JsonValue& json); // throws JsonError
};

// The queue file document.
struct PendingSnapshot {
    static constexpr qint64 currentVersion = 1;

    qint64 version = currentVersion;
    std::vector<ReceiptNotification> notifications; // oldest first

    QByteArray encode() const; // compact JSON
    static PendingSnapshot decode(const QByteArray& bytes); // throws JsonError
};

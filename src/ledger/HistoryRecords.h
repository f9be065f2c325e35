#pragma once

#include "core/Decimal.h"
#include "core/Json.h"
#include "ledger/Order.h"
#include "ledger/StoredOrder.h"
#include "ledger/Subscriptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

#include <functional>
#include <optional>
#include <set>
#include <vector>

// One imported sale as the ledger remembers it. Amounts are tax included, in
// major units of `currency`; an absent currency means "EUR", an absent tax 0.
struct RecordedSale {
    QDateTime date;
    Decimal amount;
    QString customer;
    QString country; // empty when not reported
    bool demo = false;
    std::optional<QString> service;
    std::optional<QString> provider;
    std::optional<QString> currency;
    std::optional<QString> serviceID;
    std::optional<QString> externalID; // import key
    std::optional<Decimal> tax;
    std::optional<bool> taxEstimated;
    StoredOrder receiptOrder;
    std::optional<QString> customerIdentifier;

    JsonValue toJson() const;
    static RecordedSale fromJson(const JsonValue& json); // throws JsonError
    static const JsonFields<RecordedSale>& fields();
};

// One refund, matched to its sale through `paymentID` (the sale's externalID).
struct RecordedRefund {
    QString id; // refund import key
    QString paymentID;
    QDateTime date;
    Decimal amount; // tax included, above 0
    std::optional<Decimal> tax;
    bool taxEstimated = false;
    QString currency;
    QString serviceID;
    QString service;
    QString provider; // empty when the sale had none

    JsonValue toJson() const;
    static RecordedRefund fromJson(const JsonValue& json); // throws JsonError
};

// A reached milestone as printed on a milestone receipt.
struct MilestoneReceipt {
    QString title; // "FIRST SALE", "10 SALES", ... "BEST WEEK"
    QString detail;
    QDateTime date;
    std::int64_t sales = 0;
    Decimal revenue;
    QString currency;
    QString service;

    // Artwork id for the title (exact match); unknown titles use "10-sales".
    QString artworkID() const;

    JsonValue toJson() const;
    static MilestoneReceipt fromJson(const JsonValue& json); // throws JsonError
};

// The whole history document. Versions 1 and 2 are read, 2 is written.
struct HistorySnapshot {
    static constexpr int currentVersion = 2;

    std::int64_t version = currentVersion;
    std::vector<RecordedSale> sales; // in the order recorded
    std::set<QString> delivered; // milestone ids already produced
    std::vector<RecordedRefund> refunds;
    std::vector<SubscriptionCollection> subscriptionCollections;

    JsonValue toJson() const;
    static HistorySnapshot fromJson(const JsonValue& json); // throws JsonError
    // Compact document bytes, as written to the history file.
    QByteArray encode() const;
    static HistorySnapshot decode(const QByteArray& bytes); // throws JsonError

    // Decodes a document a slice at a time, sales as the parser reaches them
    // (see JsonSlicedParse): decode() in steps short enough for the event loop.
    class Decoding {
    public:
        explicit Decoding(const QByteArray& bytes);
        // True once the whole document is read; throws JsonError.
        bool decodeUntil(const QDeadlineTimer& deadline);
        // The history, once decodeUntil has returned true; throws JsonError.
        HistorySnapshot take();
        // After take(): each sale of the history as the bytes it was read from,
        // views into the document, which comes along as `source`.
        struct SalesAsRead {
            QByteArray source;
            std::vector<QByteArray> sales;
        };
        SalesAsRead takeSalesAsRead();

    private:
        QByteArray bytes_; // the sales' receipt orders stay in it
        std::vector<QByteArray> salesAsRead_; // views into bytes_
        JsonRecordDecoder<RecordedSale> sales_;
        JsonSlicedParse parse_;
    };
};

// The history document assembled from records that are already encoded. An
// owner that keeps each record's bytes next to the record re-encodes only what
// changed, so saving a large history stays cheap. document() gives exactly the
// bytes HistorySnapshot::encode() gives for the same content.
struct EncodedHistory {
    std::int64_t version = HistorySnapshot::currentVersion;
    std::vector<QByteArray> sales; // each encodeRecord(sale), or the bytes it was read from
    std::set<QString> delivered;
    std::vector<QByteArray> refunds;
    std::vector<QByteArray> subscriptionCollections;
    // The document loaded sales were read from: their entries in `sales` are
    // views into it (QByteArray::fromRawData), valid while it is held here. It is
    // never changed.
    QByteArray source;

    static EncodedHistory from(const HistorySnapshot& snapshot);
    QByteArray document() const;
    // Hands the document to `append` piece by piece, so it can be written out
    // without first being assembled in memory.
    void write(const std::function<void(const QByteArray&)>& append) const;

    // Compact JSON bytes of one record: encodeRecord(sale) == sale.toJson().toJson().
    template <typename Record>
    static QByteArray encodeRecord(const Record& record)
    {
        return record.toJson().toJson();
    }
};

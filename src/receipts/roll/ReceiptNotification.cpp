#include "ReceiptNotification.h"

namespace {

const QString saleKey = QStringLiteral("sale");
const QString summaryKey = QStringLiteral("summary");
const QString milestoneKey = QStringLiteral("milestone");
const QString payloadKey = QStringLiteral("_0");

JsonValue wrap(const QString& key, JsonValue payload)
{
    JsonObjectWriter inner;
    inner.set(payloadKey, std::move(payload));
    JsonObjectWriter outer;
    outer.set(key, inner.take());
    return outer.take();
}

} // namespace

JsonValue ReceiptNotification::toJson() const
{
    switch (kind()) {
    case Kind::sale:
        return wrap(saleKey, std::get<Order>(payload).toJson());
    case Kind::summary:
        return wrap(summaryKey, std::get<SalesSummary>(payload).toJson());
    case Kind::milestone:
        return wrap(milestoneKey, std::get<MilestoneReceipt>(payload).toJson());
    }
    return {};
}

ReceiptNotification ReceiptNotification::fromJson(const JsonValue& json)
{
    const JsonObjectReader reader(json);
    const QString* found = nullptr;
    int count = 0;
    for (const QString* key : { &saleKey, &summaryKey, &milestoneKey }) {
        if (json.find(*key)) {
            found = key;
            ++count;
        }
    }
    if (count != 1)
        throw JsonError(QStringLiteral("Invalid number of keys found, expected one."));
    const JsonObjectReader inner = reader.object(*found);
    const JsonValue& body = inner.value(payloadKey);
    if (found == &saleKey)
        return sale(Order::fromJson(body));
    if (found == &summaryKey)
        return summary(SalesSummary::fromJson(body));
    return milestone(MilestoneReceipt::fromJson(body));
}

QByteArray PendingSnapshot::encode() const
{
    JsonValue list = JsonValue::array();
    for (const ReceiptNotification& notification : notifications)
        list.append(notification.toJson());
    JsonObjectWriter writer;
    writer.set(QStringLiteral("version"), JsonValue(static_cast<std::int64_t>(version)));
    writer.set(QStringLiteral("notifications"), std::move(list));
    return writer.take().toJson();
}

PendingSnapshot PendingSnapshot::decode(const QByteArray& bytes)
{
    // Notifications are decoded as the parser reaches them: the queue is never held whole as a tree.
    auto [rest, notifications] = parseWithRecords<ReceiptNotification>(bytes, QStringLiteral("notifications"),
                                                                       &ReceiptNotification::fromJson);
    const JsonObjectReader reader(rest);
    PendingSnapshot snapshot;
    snapshot.version = reader.integer(u"version");
    reader.array(u"notifications"); // present and a list
    snapshot.notifications = std::move(notifications);
    return snapshot;
}

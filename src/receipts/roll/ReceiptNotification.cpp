/*
 * Converts receipt queue entries and the whole queue file to and from JSON. Each entry is one
 * object holding a single case key whose value wraps the payload under "_0", with the optional
 * record key set beside the case key. The snapshot puts the entry list next to a version number.
 * Decoding reverses both, and the entries are built one by one as the parser reaches them.
 */
#include "ReceiptNotification.h"

namespace {

const QString saleKey = QStringLiteral("sale");
const QString summaryKey = QStringLiteral("summary");
const QString milestoneKey = QStringLiteral("milestone");
const QString payloadKey = QStringLiteral("_0");
const QString recordKeyKey = QStringLiteral("recordKey");

// Builds {key: {"_0": payload}}, the two-level form that fromJson looks for.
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
    JsonValue json;
    switch (kind()) {
    case Kind::sale:
        json = wrap(saleKey, std::get<Order>(payload).toJson());
        break;
    case Kind::summary:
        json = wrap(summaryKey, std::get<SalesSummary>(payload).toJson());
        break;
    case Kind::milestone:
        json = wrap(milestoneKey, std::get<MilestoneReceipt>(payload).toJson());
        break;
    }
    // The record key sits at the outer level, beside the case key, so fromJson reads it from the
    // same object it searches for case keys; entries without one simply have no such member.
    if (recordKey)
        json.insert(recordKeyKey, JsonValue(*recordKey));
    return json;
}

ReceiptNotification ReceiptNotification::fromJson(const JsonValue& json)
{
    const JsonObjectReader reader(json);
    const QString* found = nullptr;
    int count = 0;
    // Counts the case keys present, so an object with none, or with both "sale" and "summary",
    // throws instead of one being picked.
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
    // found points at one of the three constants, so comparing pointers picks the case; anything
    // not sale or summary is a milestone.
    ReceiptNotification notification = found == &saleKey ? sale(Order::fromJson(body))
        : found == &summaryKey                           ? summary(SalesSummary::fromJson(body))
                                                         : milestone(MilestoneReceipt::fromJson(body));
    notification.recordKey = reader.optionalString(recordKeyKey);
    return notification;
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
    // The version is read as stored; this function does not compare it with currentVersion.
    snapshot.version = reader.integer(u"version");
    // The result is discarded; the call is there for the check, which throws JsonError when the
    // key is missing or not a list.
    reader.array(u"notifications"); // present and a list
    snapshot.notifications = std::move(notifications);
    return snapshot;
}

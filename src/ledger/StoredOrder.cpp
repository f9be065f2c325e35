/*
 * Holds a receipt order either decoded behind a shared pointer or as a byte range of the sale's
 * JSON, parsing that range only when value() is called.
 */
#include "ledger/StoredOrder.h"

StoredOrder::StoredOrder(Order order)
    : order_(std::make_shared<const Order>(std::move(order)))
{
}

StoredOrder StoredOrder::inSale(const QByteArray& bytes, std::size_t offset, std::size_t size)
{
    StoredOrder stored;
    if (size == 0 || offset + size > std::size_t(bytes.size()))
        throw JsonError(QStringLiteral("The sale lies outside its document."));
    stored.sale_ = bytes;
    stored.offset_ = qsizetype(offset);
    stored.size_ = qsizetype(size);
    return stored;
}

Order StoredOrder::value() const
{
    if (order_)
        return *order_;
    if (size_ == 0)
        throw std::bad_optional_access();
    // Each call parses the slice again; nothing is cached.
    const JsonValue sale = JsonValue::parse(QByteArray(sale_.constData() + offset_, size_));
    return Order::fromJson(JsonObjectReader(sale).object(u"receiptOrder").json());
}

#pragma once

#include "ledger/Order.h"

#include <QByteArray>

#include <memory>
#include <optional>

// A sale's receipt order as the history keeps it. Only a reprint reads it, so
// a loaded or saved sale holds it as the JSON of the sale it belongs to (bytes
// the history keeps anyway for saves: the file as read, or the sale's encoding)
// and decodes it when asked. Reads like std::optional<Order>.
class StoredOrder {
public:
    StoredOrder() = default;
    StoredOrder(std::nullopt_t) { }
    StoredOrder(Order order);

    // The "receiptOrder" member of the sale object at `offset`, `size` bytes long,
    // in `bytes`. The sale must have been decoded from those bytes already.
    static StoredOrder inSale(const QByteArray& bytes, std::size_t offset, std::size_t size);

    bool has_value() const { return order_ || size_ > 0; }
    explicit operator bool() const { return has_value(); }

    // The order, decoded again when held as text. Throws std::bad_optional_access when there is none.
    Order value() const;
    Order operator*() const { return value(); }

    // `stored->member` reads a member of a decoded copy.
    class Arrow {
    public:
        explicit Arrow(Order order)
            : order_(std::move(order))
        {
        }
        const Order* operator->() const { return &order_; }

    private:
        Order order_;
    };
    Arrow operator->() const { return Arrow(value()); }

private:
    std::shared_ptr<const Order> order_; // when held decoded
    QByteArray sale_; // when held as text: shared, never written
    qsizetype offset_ = 0;
    qsizetype size_ = 0;
};

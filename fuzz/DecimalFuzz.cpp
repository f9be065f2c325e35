// Decimal from text: what it reads, it writes as text that reads back equal,
// through its own writer and through a JSON number.
#include "FuzzCheck.h"

#include "core/Decimal.h"

#include <QString>

namespace {

void roundTrips(const Decimal& value)
{
    const QString text = value.toString();
    const std::optional<Decimal> again = Decimal::fromString(QStringView(text));
    fuzz::require(again && *again == value, "decode -> encode -> decode gives the same decimal");
    fuzz::require(again->toString() == text, "writing is stable");
    const JsonValue json = JsonValue::parse(JsonValue(value).toJson());
    fuzz::require(json.toDecimal() == value, "a decimal survives a JSON number");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    if (const std::optional<Decimal> value = Decimal::fromString(QByteArrayView(input)))
        roundTrips(*value);
    const QString text = QString::fromUtf8(input);
    if (const std::optional<Decimal> value = Decimal::fromString(QStringView(text)))
        roundTrips(*value);
    return 0;
}

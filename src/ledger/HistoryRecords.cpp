/*
 * Converts the ledger's records (sales, refunds, milestone receipts and the whole history
 * snapshot) to and from JSON, and reads and writes the history document. Saving goes through
 * EncodedHistory, which joins records that are already encoded into one compact document, so
 * HistorySnapshot::encode and an owner that keeps each record's bytes both produce the same
 * document. Loading goes through Decoding, which hands each element of "sales" to a record decoder
 * as the parser reaches it and keeps each sale's source span as a view into the read bytes.
 * Callers construct Decoding, call decodeUntil until it returns true, then take(), then
 * takeSalesAsRead().
 */
#include "ledger/HistoryRecords.h"

#include <utility>

namespace {
// These key texts are used by both the writers and the readers below, so changing one changes the
// file format in both directions.
const QString kDate = QStringLiteral("date");
const QString kAmount = QStringLiteral("amount");
const QString kCustomer = QStringLiteral("customer");
const QString kCountry = QStringLiteral("country");
const QString kDemo = QStringLiteral("demo");
const QString kService = QStringLiteral("service");
const QString kProvider = QStringLiteral("provider");
const QString kCurrency = QStringLiteral("currency");
const QString kServiceID = QStringLiteral("serviceID");
const QString kExternalID = QStringLiteral("externalID");
const QString kTax = QStringLiteral("tax");
const QString kTaxEstimated = QStringLiteral("taxEstimated");
const QString kReceiptOrder = QStringLiteral("receiptOrder");
const QString kCustomerIdentifier = QStringLiteral("customerIdentifier");

const QString kId = QStringLiteral("id");
const QString kPaymentID = QStringLiteral("paymentID");

const QString kTitle = QStringLiteral("title");
const QString kDetail = QStringLiteral("detail");
const QString kSales = QStringLiteral("sales");
const QString kRevenue = QStringLiteral("revenue");

const QString kVersion = QStringLiteral("version");
const QString kDelivered = QStringLiteral("delivered");
const QString kRefunds = QStringLiteral("refunds");
const QString kSubscriptionCollections = QStringLiteral("subscriptionCollections");

// Encodes each record with its own toJson, keeping the vector's order.
template <typename Record>
JsonValue arrayOf(const std::vector<Record>& records)
{
    JsonValue::Array list;
    list.reserve(records.size());
    for (const Record& record : records)
        list.push_back(record.toJson());
    return JsonValue(std::move(list));
}

// A std::set yields its texts in sorted order, so the delivered ids always come out sorted.
JsonValue arrayOf(const std::set<QString>& texts)
{
    JsonValue::Array list;
    list.reserve(texts.size());
    for (const QString& text : texts)
        list.emplace_back(text);
    return JsonValue(std::move(list));
}

// An absent key gives an empty vector. Any error from Record::fromJson on an item propagates to
// the caller.
template <typename Record>
std::vector<Record> optionalList(const JsonObjectReader& r, const QString& key)
{
    std::vector<Record> out;
    if (const JsonValue* list = r.optionalArray(key)) {
        out.reserve(list->arrayItems().size());
        for (const JsonValue& item : list->arrayItems())
            out.push_back(Record::fromJson(item));
    }
    return out;
}

} // namespace

JsonValue RecordedSale::toJson() const
{
    JsonObjectWriter w;
    // The keys are written in this order. saleFields reads them in the same order.
    w.setDate(kDate, date)
        .set(kAmount, amount)
        .set(kCustomer, customer)
        .set(kCountry, country)
        .set(kDemo, demo)
        .setOptional(kService, service)
        .setOptional(kProvider, provider)
        .setOptional(kCurrency, currency)
        .setOptional(kServiceID, serviceID)
        .setOptional(kExternalID, externalID)
        .setOptional(kTax, tax)
        .setOptional(kTaxEstimated, taxEstimated);
    // An empty StoredOrder writes no receiptOrder key at all.
    if (receiptOrder)
        w.set(kReceiptOrder, receiptOrder->toJson());
    w.setOptional(kCustomerIdentifier, customerIdentifier);
    return w.take();
}

// Uses the table that decodes the receipt order in full into an Order, not the check-only table
// used when loading the history file.
RecordedSale RecordedSale::fromJson(const JsonValue& json)
{
    return decodeJson(json, fields());
}

namespace {

using TakeOrder = void (*)(RecordedSale&, std::optional<Order>&&);

// The sale's fields; its receipt order goes to `takeOrder`, read in full or only checked.
JsonFields<RecordedSale> saleFields(TakeOrder takeOrder, bool checkOrderOnly)
{
    // checkOrderOnly chooses checkedObject over object for the receipt order. The same takeOrder
    // callback gets the result either way.
    JsonFields<RecordedSale> f;
    f.field<&RecordedSale::date>(kDate)
        .field<&RecordedSale::amount>(kAmount)
        .field<&RecordedSale::customer>(kCustomer)
        .field<&RecordedSale::country>(kCountry)
        .field<&RecordedSale::demo>(kDemo)
        .field<&RecordedSale::service>(kService)
        .field<&RecordedSale::provider>(kProvider)
        .field<&RecordedSale::currency>(kCurrency)
        .field<&RecordedSale::serviceID>(kServiceID)
        .field<&RecordedSale::externalID>(kExternalID)
        .field<&RecordedSale::tax>(kTax)
        .field<&RecordedSale::taxEstimated>(kTaxEstimated);
    if (checkOrderOnly)
        f.checkedObject(kReceiptOrder, Order::fields(), takeOrder);
    else
        f.object(kReceiptOrder, Order::fields(), takeOrder);
    f.field<&RecordedSale::customerIdentifier>(kCustomerIdentifier);
    return f;
}

// A sale read from the history file: its order is checked as it is read, then
// kept as the text it was read from (see StoredOrder::inSale); until the
// sale's place in the file is known, a mark says it has one.
const JsonFields<RecordedSale>& loadedSaleFields()
{
    // Built once, on first use. A present order gets a one-byte placeholder span (offset 0, length
    // 1) that only marks "has an order". Decoding's place callback then replaces it with the
    // sale's real span in the document. An absent order leaves an empty StoredOrder, which that
    // callback never replaces.
    static const JsonFields<RecordedSale> table = saleFields(
        [](RecordedSale& sale, std::optional<Order>&& order) {
            static const QByteArray mark(1, '{');
            sale.receiptOrder = order ? StoredOrder::inSale(mark, 0, 1) : StoredOrder();
        },
        true);
    return table;
}

} // namespace

const JsonFields<RecordedSale>& RecordedSale::fields()
{
    static const JsonFields<RecordedSale> table = saleFields(
        [](RecordedSale& sale, std::optional<Order>&& order) {
            // The decoded order is moved into the StoredOrder, so no text of the source is kept.
            sale.receiptOrder = order ? StoredOrder(std::move(*order)) : StoredOrder();
        },
        false);
    return table;
}

JsonValue RecordedRefund::toJson() const
{
    // Unlike a sale, a refund always writes its strings and taxEstimated; only tax goes through
    // setOptional.
    return JsonObjectWriter()
        .set(kId, id)
        .set(kPaymentID, paymentID)
        .setDate(kDate, date)
        .set(kAmount, amount)
        .setOptional(kTax, tax)
        .set(kTaxEstimated, taxEstimated)
        .set(kCurrency, currency)
        .set(kServiceID, serviceID)
        .set(kService, service)
        .set(kProvider, provider)
        .take();
}

RecordedRefund RecordedRefund::fromJson(const JsonValue& json)
{
    const JsonObjectReader r(json);
    RecordedRefund f;
    f.id = r.string(kId);
    f.paymentID = r.string(kPaymentID);
    f.date = r.date(kDate);
    f.amount = r.decimal(kAmount);
    f.tax = r.optionalDecimal(kTax);
    f.taxEstimated = r.boolean(kTaxEstimated);
    f.currency = r.string(kCurrency);
    f.serviceID = r.string(kServiceID);
    f.service = r.string(kService);
    f.provider = r.string(kProvider);
    return f;
}

QString MilestoneReceipt::artworkID() const
{
    // The comparison is exact and case-sensitive. The euro title uses the U+20AC sign, so a title
    // written with "EUR" or a lowercase title falls through to "10-sales".
    static const std::pair<const char16_t*, const char*> table[] = {
        { u"FIRST SALE", "first-sale" },
        { u"10 SALES", "10-sales" },
        { u"100 SALES", "100-sales" },
        { u"\u20AC1K EARNED", "1k-earned" },
        { u"FIRST INTERNATIONAL SALE", "first-international" },
        { u"10 COUNTRIES", "10-countries" },
        { u"BEST DAY", "best-day" },
        { u"BEST WEEK", "best-week" },
    };
    for (const auto& [name, id] : table) {
        if (title == QStringView(name))
            return QString::fromLatin1(id);
    }
    return QStringLiteral("10-sales");
}

JsonValue MilestoneReceipt::toJson() const
{
    // sales is wrapped in JsonValue here, where the other fields are passed as they are.
    return JsonObjectWriter()
        .set(kTitle, title)
        .set(kDetail, detail)
        .setDate(kDate, date)
        .set(kSales, JsonValue(sales))
        .set(kRevenue, revenue)
        .set(kCurrency, currency)
        .set(kService, service)
        .take();
}

MilestoneReceipt MilestoneReceipt::fromJson(const JsonValue& json)
{
    const JsonObjectReader r(json);
    MilestoneReceipt m;
    m.title = r.string(kTitle);
    m.detail = r.string(kDetail);
    m.date = r.date(kDate);
    m.sales = r.integer(kSales);
    m.revenue = r.decimal(kRevenue);
    m.currency = r.string(kCurrency);
    m.service = r.string(kService);
    return m;
}

JsonValue HistorySnapshot::toJson() const
{
    return JsonObjectWriter()
        .set(kVersion, JsonValue(version))
        .set(kSales, arrayOf(sales))
        .set(kDelivered, arrayOf(delivered))
        .set(kRefunds, arrayOf(refunds))
        .set(kSubscriptionCollections, arrayOf(subscriptionCollections))
        .take();
}

// The version is read but not checked here. "sales" and "delivered" are read as required arrays,
// while refunds and subscription collections may be absent. Duplicate delivered ids collapse into
// one set entry. A delivered entry that is not text throws JsonError.
HistorySnapshot HistorySnapshot::fromJson(const JsonValue& json)
{
    const JsonObjectReader r(json);
    HistorySnapshot snapshot;
    snapshot.version = r.integer(kVersion);
    const JsonValue::Array& sales = r.array(kSales).arrayItems();
    snapshot.sales.reserve(sales.size());
    for (const JsonValue& sale : sales)
        snapshot.sales.push_back(RecordedSale::fromJson(sale));
    for (const JsonValue& id : r.array(kDelivered).arrayItems()) {
        if (!id.isString())
            throw JsonError(QStringLiteral("\"delivered\" holds a value that is not text."));
        snapshot.delivered.insert(id.stringValue());
    }
    snapshot.refunds = optionalList<RecordedRefund>(r, kRefunds);
    snapshot.subscriptionCollections = optionalList<SubscriptionCollection>(r, kSubscriptionCollections);
    return snapshot;
}

// Goes through EncodedHistory, so a full save and an incremental save of the same content give
// identical bytes.
QByteArray HistorySnapshot::encode() const
{
    return EncodedHistory::from(*this).document();
}

HistorySnapshot HistorySnapshot::decode(const QByteArray& bytes)
{
    // Runs the sliced decoder with no deadline, so one decodeUntil call reads the whole document.
    Decoding decoding(bytes);
    decoding.decodeUntil(QDeadlineTimer(QDeadlineTimer::Forever));
    return decoding.take();
}

namespace {

// The parser sends each element of the "sales" list to the record decoder as events.
JsonReadOptions salesListOptions(JsonEvents& sales)
{
    JsonReadOptions options;
    options.listKey = kSales;
    options.events = &sales;
    return options;
}

} // namespace

// Sales are decoded as the parser reaches them, straight from its events: the
// document is never held whole. A sale's receipt order, once checked, stays as
// the text it was read from, and so does the whole sale, for saves: a sale that
// was read and never changed is written back as the bytes it was read from.
HistorySnapshot::Decoding::Decoding(const QByteArray& bytes)
    : bytes_(bytes)
    , sales_(loadedSaleFields(),
             [this](RecordedSale& sale, const JsonElementPlace& place) {
                 // place.begin and place.end are byte offsets of this sale's element in bytes_.
                 // For a sale marked as having an order, the placeholder is replaced by a
                 // StoredOrder over that span.
                 const std::size_t size = place.end - place.begin;
                 if (sale.receiptOrder)
                     sale.receiptOrder = StoredOrder::inSale(bytes_, place.begin, size);
                 // A later "sales" key starts the list over.
                 salesAsRead_.resize(sales_.records.size() - 1);
                 // Keeps this list's capacity in step with the records vector, so it grows in the
                 // same few steps instead of on its own schedule.
                 if (salesAsRead_.capacity() < sales_.records.capacity())
                     salesAsRead_.reserve(sales_.records.capacity());
                 // No bytes are copied. The view stays valid only while bytes_, or a QByteArray
                 // sharing its data, is alive, which is why takeSalesAsRead hands bytes_ along as
                 // the source.
                 salesAsRead_.push_back(QByteArray::fromRawData(bytes_.constData() + place.begin, qsizetype(size)));
             })
    , parse_(bytes_, salesListOptions(sales_))
{
}

// Returns false when the deadline passes before the document ends. Call it again to go on.
bool HistorySnapshot::Decoding::decodeUntil(const QDeadlineTimer& deadline)
{
    return parse_.parseUntil(deadline);
}

HistorySnapshot HistorySnapshot::Decoding::take()
{
    // fromJson reads the remaining keys from the parsed document. Its sales are then replaced by
    // the decoder's records, whose orders point into bytes_.
    HistorySnapshot snapshot = fromJson(parse_.take());
    snapshot.sales = std::move(sales_.records);
    return snapshot;
}

HistorySnapshot::Decoding::SalesAsRead HistorySnapshot::Decoding::takeSalesAsRead()
{
    // The list is emptied by the exchange, so a second call returns the source with no sales.
    return { bytes_, std::exchange(salesAsRead_, {}) };
}

// Every record is encoded fresh here. Keeping read bytes is left to owners that build an
// EncodedHistory themselves.
EncodedHistory EncodedHistory::from(const HistorySnapshot& snapshot)
{
    EncodedHistory encoded;
    encoded.version = snapshot.version;
    encoded.delivered = snapshot.delivered;
    encoded.sales.reserve(snapshot.sales.size());
    for (const RecordedSale& sale : snapshot.sales)
        encoded.sales.push_back(encodeRecord(sale));
    encoded.refunds.reserve(snapshot.refunds.size());
    for (const RecordedRefund& refund : snapshot.refunds)
        encoded.refunds.push_back(encodeRecord(refund));
    encoded.subscriptionCollections.reserve(snapshot.subscriptionCollections.size());
    for (const SubscriptionCollection& collection : snapshot.subscriptionCollections)
        encoded.subscriptionCollections.push_back(encodeRecord(collection));
    return encoded;
}

QByteArray EncodedHistory::document() const
{
    // This is an estimate for reserve only. 128 covers the version and keys, +1 per record covers
    // its comma or bracket, and +3 per id covers quotes and comma. For example, two 200-byte sales
    // and the id "a" give 128 + 402 + 4 = 534. Escapes or non-ASCII ids can exceed it.
    qsizetype size = 128;
    for (const std::vector<QByteArray>* list :
         std::initializer_list<const std::vector<QByteArray>*> { &sales, &refunds, &subscriptionCollections })
        for (const QByteArray& item : *list)
            size += item.size() + 1;
    for (const QString& id : delivered)
        size += id.size() + 3;

    QByteArray out;
    out.reserve(size);
    // Collects the pieces in the order write emits them.
    write([&out](const QByteArray& piece) { out += piece; });
    return out;
}

void EncodedHistory::write(const std::function<void(const QByteArray&)>& append) const
{
    // Writes "[a,b,c]" with no spaces; an empty list gives "[]".
    const auto list = [&append](const std::vector<QByteArray>& items) {
        append(QByteArrayLiteral("["));
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                append(QByteArrayLiteral(","));
            append(items[i]);
        }
        append(QByteArrayLiteral("]"));
    };
    std::vector<QByteArray> ids;
    ids.reserve(delivered.size());
    for (const QString& id : delivered)
        ids.push_back(JsonValue(id).toJson());

    // The same compact form JsonValue writes for the whole document.
    append("{\"version\":" + JsonValue(version).toJson() + ",\"sales\":");
    list(sales);
    append(QByteArrayLiteral(",\"delivered\":"));
    list(ids);
    append(QByteArrayLiteral(",\"refunds\":"));
    list(refunds);
    append(QByteArrayLiteral(",\"subscriptionCollections\":"));
    list(subscriptionCollections);
    append(QByteArrayLiteral("}"));
}

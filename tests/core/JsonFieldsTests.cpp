/*
 * Checks that the declarative field tables of JsonFields decode records with the same result and
 * the same first error as hand-written JsonObjectReader code. recordFields and lineFields build
 * static tables once. recordFromTree and lineFromTree read the same keys in the same order.
 * outcome turns either path into one comparable string: the described record, or "error: " plus
 * the message. readerCases derives documents from `good` through with and plus. The tests decode
 * each document from bytes, from a parsed tree, as an element of a streamed list and in slices,
 * and expect the outcomes to agree; they also cover key renaming, skipped members and
 * checkedObject.
 */
#include "core/JsonFields.h"

#include <gtest/gtest.h>

namespace {

// Nested record used both as the optional "main" and as the element type of "lines"; price stays
// empty when its key is missing or null.
struct Line {
    QString name;
    std::int64_t quantity = 0;
    std::optional<Decimal> price;
};

// Holds one field of each kind a table can bind: required scalars, optionals, an optional with a
// default, a nested object, a list of objects, a raw value and one set through a function.
// recordFromTree mirrors these one for one.
struct Record {
    QString id;
    bool flag = false;
    std::int64_t count = 0;
    Decimal amount;
    double rate = 0;
    QDateTime when;
    std::optional<QString> note;
    std::optional<Decimal> tax;
    std::optional<QDateTime> ends;
    std::int64_t batch = 1; // optional, with a default
    std::optional<Line> main;
    std::vector<Line> lines;
    JsonValue extra; // any value
    QString status; // through a setter
};

const JsonFields<Line>& lineFields()
{
    // Built on the first call inside a static initializer and shared afterwards; the lambda lets
    // the chained calls run there. The three keys match the reads in lineFromTree.
    static const JsonFields<Line> fields = [] {
        JsonFields<Line> f;
        f.field<&Line::name>("name").field<&Line::quantity>("quantity").field<&Line::price>("price");
        return f;
    }();
    return fields;
}

// Used by the table as the setter of "status" and by recordFromTree, so both paths refuse the same
// values with the same message. The string is moved into the record only after it passes the
// check.
void setStatus(Record& record, QString&& status)
{
    // Any other value throws, including an empty string; the readerCases entry with "lost" reaches
    // this branch.
    if (status != u"open" && status != u"paid")
        throw JsonError(QStringLiteral("Unknown status %1.").arg(status));
    record.status = std::move(status);
}

const JsonFields<Record>& recordFields()
{
    // The field order here matches the read order in recordFromTree. Documents with several
    // failures must report the same first error on both paths, so reordering only one side would
    // break DecodesAsTheObjectReaderDoes. optionalField keeps batch at its default of 1 when the
    // key is missing or null, as value_or(1) does in the reader. The nested object and the list
    // reuse lineFields.
    static const JsonFields<Record> fields = [] {
        JsonFields<Record> f;
        f.field<&Record::id>("id")
            .field<&Record::flag>("flag")
            .field<&Record::count>("count")
            .field<&Record::amount>("amount")
            .field<&Record::rate>("rate")
            .field<&Record::when>("when")
            .field<&Record::note>("note")
            .field<&Record::tax>("tax")
            .field<&Record::ends>("ends")
            .optionalField<&Record::batch>("batch")
            .field<&Record::main>("main", lineFields())
            .field<&Record::lines>("lines", lineFields())
            .field<&Record::extra>("extra")
            .field<QString>("status", &setStatus);
        return f;
    }();
    return fields;
}

// The same record read through JsonObjectReader, field by field in the same order.
Line lineFromTree(const JsonValue& json)
{
    // The constructor throws when json is not an object, which is how a list element such as 1 or
    // [] fails.
    const JsonObjectReader r(json);
    // A braced initializer evaluates left to right, so the reads run in the order name, quantity,
    // price, and a missing name is reported before a bad quantity.
    return Line { r.string(u"name"), r.integer(u"quantity"), r.optionalDecimal(u"price") };
}

Record recordFromTree(const JsonValue& json)
{
    const JsonObjectReader r(json);
    Record record;
    record.id = r.string(u"id");
    record.flag = r.boolean(u"flag");
    record.count = r.integer(u"count");
    record.amount = r.decimal(u"amount");
    record.rate = r.number(u"rate");
    record.when = r.date(u"when");
    record.note = r.optionalString(u"note");
    record.tax = r.optionalDecimal(u"tax");
    record.ends = r.optionalDate(u"ends");
    // A missing or null batch both give 1, the default the table also declares.
    record.batch = r.optionalInteger(u"batch").value_or(1);
    // Missing or null leaves main empty; a present value that is not an object throws from
    // optionalObject.
    if (const auto main = r.optionalObject(u"main"))
        record.main = lineFromTree(main->json());
    // Each element goes through lineFromTree, so a non-object or incomplete element fails the
    // whole record.
    record.lines = r.list(u"lines", &lineFromTree);
    // value throws on a missing or null key (JsonTests shows this), so extra is effectively
    // required, while any present value is accepted.
    record.extra = r.value(u"extra");
    // Status is set last, so "lost" is reported only when every earlier key has read cleanly.
    setStatus(record, r.string(u"status"));
    return record;
}

QString describe(const Line& line)
{
    return QStringLiteral("%1×%2@%3").arg(line.name).arg(line.quantity).arg(line.price ? line.price->toString() : "-");
}

// Flattens every member into one '|'-joined string so that two decodes compare with a single
// EXPECT_EQ. The rate uses 17 significant digits, so doubles that differ only in their last bit
// still differ as text, and dates keep their milliseconds.
QString describe(const Record& r)
{
    QStringList lines;
    for (const Line& line : r.lines)
        lines << describe(line);
    return QStringList { r.id,
                         r.flag ? "true" : "false",
                         QString::number(r.count),
                         r.amount.toString(),
                         QString::number(r.rate, 'g', 17),
                         r.when.toString(Qt::ISODateWithMs),
                         r.note.value_or("-"),
                         r.tax ? r.tax->toString() : "-",
                         r.ends ? r.ends->toString(Qt::ISODateWithMs) : "-",
                         QString::number(r.batch),
                         r.main ? describe(*r.main) : "-",
                         lines.join(','),
                         QString::fromUtf8(r.extra.toJson()),
                         r.status }
        .join('|');
}

// What decoding gives: the record, or the message it fails with.
template <typename Decode>
QString outcome(Decode decode)
{
    // Only JsonError is turned into a string; any other exception escapes and fails the test.
    try {
        return describe(decode());
    } catch (const JsonError& error) {
        // The "error: " prefix is what the startsWith checks in the tests look for.
        return QStringLiteral("error: ") + QString::fromUtf8(error.what());
    }
}

// Baseline document that decodes: every key is present with the right type. main has no price, and
// the second line has a negative quantity and no price, so those cases are covered without edits.
const char* const good = R"({"id":"r1","flag":true,"count":3,"amount":12.50,"rate":0.5,"when":1.25,)"
                         R"("note":"n","tax":2.10,"ends":86400,"batch":4,"main":{"name":"a","quantity":1},)"
                         R"("lines":[{"name":"b","quantity":2,"price":1.00},{"name":"c","quantity":-1}],)"
                         R"("extra":{"k":[1,"x",null]},"status":"open"})";

// `good` with one member's value replaced (or the member left out, for nullptr).
QByteArray with(const char* key, const char* value)
{
    // Parses `good` afresh on each call, so the edits of one case never leak into another.
    JsonValue json = JsonValue::parse(good);
    JsonValue::Object& members = json.objectMembers();
    // Only the first member with the key is touched; `good` has no duplicate keys, so this is the
    // only one.
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it->first == QLatin1String(key)) {
            // value is JSON text, so string values must carry their own quotes, for example
            // "\"true\"".
            if (value)
                it->second = JsonValue::parse(value);
            else
                members.erase(it);
            // Leaving the loop right after erase keeps the invalidated iterator from being
            // incremented.
            break;
        }
    }
    // Written back compactly, with the other members in their original order.
    return json.toJson();
}

// `good` with members added at its end.
QByteArray plus(const char* members)
{
    QByteArray text(good);
    // Drops the closing brace, so the added members come after all of good's. For example,
    // plus(R"("id":"r2")") ends in ,"status":"open","id":"r2"}, making "id" a later duplicate.
    text.chop(1);
    return text + "," + members + "}";
}

// Documents good and bad in every way the object reader tells apart.
std::vector<QByteArray> readerCases()
{
    // No expected outcome is written down here; each one is whatever recordFromTree gives, so the
    // table only needs to reach each branch of the reader.
    return {
        good,
        // Absent or null optionals; required keys missing or null.
        with("note", nullptr),
        with("note", "null"),
        with("tax", "null"),
        with("batch", "null"),
        with("batch", nullptr),
        with("main", "null"),
        with("id", nullptr),
        with("id", "null"),
        with("lines", nullptr),
        with("extra", nullptr),
        with("extra", "null"),
        with("status", nullptr),
        R"({})",
        // Wrong types, for every kind.
        with("id", "1"),
        with("flag", "\"true\""),
        with("count", "\"3\""),
        with("amount", "[12]"),
        with("rate", "{}"),
        with("when", "true"),
        with("note", "[\"n\"]"),
        with("main", "[]"),
        with("main", "\"a\""),
        with("lines", "{}"),
        with("extra", "7"),
        with("extra", "\"text\""),
        // Numbers that do not convert; a setter that refuses.
        with("count", "1.5"),
        with("count", "99999999999999999999"),
        with("amount", "1e300"),
        with("amount", "123456789012345678901234567890123456789012"),
        with("when", "1e30"),
        with("ends", "-1e20"),
        with("batch", "2.5"),
        with("status", "\"lost\""),
        // Nested objects and lists of them.
        with("main", R"({"name":"a"})"),
        with("main", R"({"name":"a","quantity":"1"})"),
        with("lines", "[]"),
        with("lines", R"([{"name":"b","quantity":2},1])"),
        with("lines", R"([{"name":"b","quantity":2},null])"),
        with("lines", R"([[],{"name":"b"}])"),
        with("lines", R"([{"name":"b"},{"quantity":1}])"),
        with("lines", R"([{"name":"b","quantity":1,"price":"1"}])"),
        // Several failures: the first in the reader's order is reported.
        R"({"status":"lost","lines":7,"count":1.5,"flag":1})",
        with("main", R"({"quantity":"x"})"),
        // Duplicates: the last counts, a later null makes a key absent.
        plus(R"("id":"r2","id":"r3")"),
        plus(R"("id":"r2","id":null)"),
        plus(R"("note":null)"),
        plus(R"("count":"x")"),
        plus(R"("count":"x","count":7)"),
        plus(R"("main":{"quantity":2},"main":{"name":"z","quantity":2})"),
        plus(R"("main":{"name":"z","quantity":2},"main":{"quantity":2})"),
        plus(R"("lines":[1],"lines":[{"name":"d","quantity":4}])"),
        plus(R"("lines":[{"name":"d","quantity":4}],"lines":[])"),
        plus(R"("extra":[],"extra":null)"),
        plus(R"("batch":"x","batch":null)"),
        // Unknown keys are skipped, whatever they hold.
        plus(R"("unknown":{"id":5,"lines":[{"x":[{}]}]},"more":[[1],{"a":null}],"last":null)"),
        plus(R"("extra":{"a":{"b":[{"c":{}}]},"a":2})"),
        // Not an object.
        "[]",
        "\"x\"",
        "null",
    };
}

} // namespace

// For every case, the table-driven decode must match the reader exactly, both from an already
// parsed tree and from the raw text.
TEST(JsonFields, DecodesAsTheObjectReaderDoes)
{
    for (const QByteArray& text : readerCases()) {
        SCOPED_TRACE(text.toStdString());
        // Every case is valid JSON, so parsing never throws here; the failures come from decoding.
        const JsonValue tree = JsonValue::parse(text);
        const QString expected = outcome([&] { return recordFromTree(tree); });
        EXPECT_EQ(outcome([&] { return decodeJson(tree, recordFields()); }), expected);
        // The bytes overload receives the text itself rather than the tree, so it goes through its
        // own parse before decoding.
        EXPECT_EQ(outcome([&] { return decodeJson(text, recordFields()); }), expected);
    }
    // Spot checks that the table above reaches both outcomes.
    EXPECT_FALSE(outcome([] { return decodeJson(QByteArray(good), recordFields()); }).startsWith("error"));
    // Pins one message exactly, so a change that altered the message on both paths alike would
    // still be caught.
    EXPECT_EQ(outcome([] { return decodeJson(with("count", "1.5"), recordFields()); }),
              "error: The key \"count\": The number 1.5 is not an integer.");
}

TEST(JsonFields, AListIsDecodedAsItStreamsAndItsFirstBadRecordFailsTheDocument)
{
    const QByteArray line1 = R"({"name":"a","quantity":1})";
    const QByteArray line2 = R"({"name":"b","quantity":2,"price":0.10})";
    // The list sits between members "v" and "w", which must come through untouched in the returned
    // tree.
    const QByteArray text = "{\"v\":1,\"lines\":[" + line1 + "," + line2 + "],\"w\":[true]}";

    std::vector<QByteArray> seen;
    // The callback receives each decoded record with its byte range. It records the range's text
    // to check the offsets, and appends '!' to show that changes it makes are kept in records
    // (hence "b!" below).
    JsonRecordDecoder<Line> decoder(lineFields(), [&](Line& line, const JsonElementPlace& place) {
        seen.push_back(text.mid(qsizetype(place.begin), qsizetype(place.end - place.begin)));
        line.name += u'!';
    });
    JsonReadOptions options;
    // Only the root's "lines" array is streamed into the decoder; the tree keeps it as an empty
    // array.
    options.listKey = QStringLiteral("lines");
    options.events = &decoder;
    EXPECT_EQ(JsonValue::parse(text, options).toJson(), R"({"v":1,"lines":[],"w":[true]})");
    ASSERT_EQ(decoder.records.size(), 2u);
    EXPECT_EQ(describe(decoder.records[1]), "b!×2@0.1");
    EXPECT_EQ(seen, (std::vector<QByteArray> { line1, line2 }));

    // The same in slices, one element at a time.
    JsonRecordDecoder<Line> sliced(lineFields());
    options.events = &sliced;
    JsonSlicedParse parse(text, options);
    // An expired deadline makes parseUntil stop after each element; it returns true once the
    // document is finished.
    while (!parse.parseUntil(QDeadlineTimer(0))) { }
    // take yields what remains of the tree after the list was handed over.
    EXPECT_EQ(parse.take().toJson(), R"({"v":1,"lines":[],"w":[true]})");
    EXPECT_EQ(sliced.records.size(), 2u);

    // The first bad record fails the document once its root ends, as with a
    // tree: JSON broken further on is reported first, and a later duplicate
    // list replaces the earlier, failures and all (below).
    for (const auto& [document, message] : std::vector<std::pair<QByteArray, QByteArray>> {
             { R"({"lines":[{"name":"a","quantity":1},{"name":"b"},{"x":]})", "The JSON document is not valid" },
             { R"({"lines":[{"name":"a","quantity":1},{"name":"b"}],"v":1})", "The key \"quantity\" is missing." },
             { R"({"lines":[{"name":"a","quantity":1},[1,],{}]})", "The JSON document is not valid" },
             { R"({"lines":[{"name":"a","quantity":1},[1]]})", "Expected a JSON object." },
             { R"({"lines":[7,{"name":"a","quantity":1}]})", "Expected a JSON object." },
             { R"({"lines":[{"name":"a","quantity":1}],"lines":[{"name":"b"}]})", "The key \"quantity\" is missing." },
         }) {
        SCOPED_TRACE(document.toStdString());
        for (bool slices : { false, true }) {
            JsonRecordDecoder<Line> failing(lineFields());
            options.events = &failing;
            try {
                if (slices) {
                    JsonSlicedParse slicedParse(document, options);
                    while (!slicedParse.parseUntil(QDeadlineTimer(0))) { }
                } else {
                    JsonValue::parse(document, options);
                }
                // Reached only when neither parse threw.
                ADD_FAILURE() << "no error";
            } catch (const JsonError& error) {
                EXPECT_TRUE(QByteArray(error.what()).startsWith(message)) << error.what();
            }
        }
    }
    // The later empty "lines" replaces the earlier list, so the record decoded from the first one
    // is dropped.
    const auto [rest, lines] = parseWithRecords(QByteArray(R"({"lines":[{"name":"a","quantity":1}],"lines":[]})"),
                                                QStringLiteral("lines"), lineFields());
    EXPECT_TRUE(lines.empty());
    // The first list would fail (one element lacks "quantity" and another is not an object), but
    // the second list replaces it, so the parse succeeds with one record on both the whole and the
    // sliced path.
    const QByteArray replaced = R"({"lines":[{"name":"b"},7],"lines":[{"name":"a","quantity":1}]})";
    const auto [replacedRest, kept] = parseWithRecords(replaced, QStringLiteral("lines"), lineFields());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(describe(kept[0]), "a×1@-");
    JsonRecordDecoder<Line> slicedAgain(lineFields());
    options.events = &slicedAgain;
    JsonSlicedParse replacedInSlices(replaced, options);
    while (!replacedInSlices.parseUntil(QDeadlineTimer(0))) { }
    EXPECT_EQ(slicedAgain.records.size(), 1u);
}

TEST(JsonFields, KeysCanBeRenamedAndStringsAreShared)
{
    JsonRecordDecoder<Line> decoder(lineFields());
    // The rename runs before keys are matched to fields, so "line_name" fills name and any other
    // key passes through unchanged.
    decoder.setRenameKey([](const QString& key) { return key == u"line_name" ? QStringLiteral("name") : key; });
    JsonReadOptions options;
    options.listKey = QStringLiteral("lines");
    options.events = &decoder;
    JsonValue::parse(R"({"lines":[{"line_name":"EUR","quantity":1},{"line_name":"EUR","quantity":2}]})", options);
    ASSERT_EQ(decoder.records.size(), 2u);
    EXPECT_EQ(decoder.records[0].name, "EUR");
    // Equal strings decoded from the stream share one buffer, which isSharedWith checks through
    // Qt's implicit sharing.
    EXPECT_TRUE(decoder.records[0].name.isSharedWith(decoder.records[1].name));
}

TEST(JsonFields, UnreadMembersAreCheckedButNeverReachTheRecord)
{
    // One record decoded alone from bytes and from a tree, and as the element
    // of a list, whole and in slices: outcomes that must all agree.
    const auto outcomes = [](const QByteArray& text) {
        // Collects, in order, the outcomes from a tree, from bytes, as the only element of a list
        // parsed whole, and of the same list parsed in slices.
        std::vector<QString> got;
        got.push_back(outcome([&] { return decodeJson(JsonValue::parse(text), recordFields()); }));
        got.push_back(outcome([&] { return decodeJson(text, recordFields()); }));
        // Wraps the single record as the only element of "list".
        const QByteArray page = "{\"list\":[" + text + "]}";
        got.push_back(outcome([&] {
            auto [rest, records] = parseWithRecords(page, QStringLiteral("list"), recordFields());
            return records.at(0);
        }));
        got.push_back(outcome([&] {
            JsonRecordDecoder<Record> records(recordFields());
            JsonReadOptions options;
            options.listKey = QStringLiteral("list");
            options.events = &records;
            JsonSlicedParse parse(page, options);
            while (!parse.parseUntil(QDeadlineTimer(0))) { }
            return records.records.at(0);
        }));
        return got;
    };

    // Unread values of every shape, at every level, around and among read keys.
    const QByteArray deepButAllowed = QByteArray(300, '[') + QByteArray(300, ']');
    // Skipped members appear at the root, inside main, inside a list element and inside extra. A
    // skipped key may also sit next to read keys that fail, as in the last case, where the count
    // error must still be reported.
    for (const QByteArray& text : std::vector<QByteArray> {
             plus(R"("skip":{"id":null,"amount":"x","lines":7},"u":"\u0000\"}]","n":-0.0e-5,"b":[true,{}])"),
             plus(("\"skip\":" + deepButAllowed).constData()),
             plus(R"("skip":1,"id":"r2","skip":{"id":3},"count":7)"),
             with("main", R"({"name":"a","skip":{"quantity":"x"},"quantity":1})"),
             with("lines", R"([{"skip":[{"name":1}],"name":"b","quantity":2,"t":{"price":"x"}}])"),
             plus(R"("extra":{"unknown":{"x":[1]},"id":null})"),
             plus(R"("skip":{"x":1},"count":"x")"),
         }) {
        SCOPED_TRACE(text.toStdString());
        const QString expected = outcome([&] { return recordFromTree(JsonValue::parse(text)); });
        // All four paths must give exactly what the tree reader gives.
        EXPECT_EQ(outcomes(text), std::vector<QString>(4, expected));
    }

    // An unread value is still parsed in full: broken or too deep, it fails the document.
    const QByteArray tooDeep = QByteArray(100000, '[') + QByteArray(100000, ']');
    // Each case must fail on every path with the syntax or nesting error, even though the value is
    // never read into the record.
    for (const auto& [text, message] : std::vector<std::pair<QByteArray, QString>> {
             { plus(R"("skip":{"a":[1,]})"), "error: The JSON document is not valid" },
             { plus(("\"skip\":" + tooDeep).constData()), "error: The JSON document is nested too deeply." },
             { QByteArray(good).replace(R"("quantity":1})", "\"quantity\":1,\"skip\":" + tooDeep + "}"),
               "error: The JSON document is nested too deeply." },
         }) {
        // left(80) keeps the trace readable for texts of about 200000 bytes.
        SCOPED_TRACE(text.left(80).toStdString());
        for (const QString& got : outcomes(text))
            EXPECT_TRUE(got.startsWith(message)) << got.toStdString();
    }
}

namespace {

// Records only whether the setter received a record, so that the test compares presence and errors
// alone.
struct Holder {
    bool hasRecord = false;
};

// Receives the decoded record, or an empty optional when the member is null.
void takeRecord(Holder& holder, std::optional<Record>&& record)
{
    holder.hasRecord = record.has_value();
}

} // namespace

TEST(JsonFields, ACheckedObjectFailsAsAReadOneDoes)
{
    // checkedObject decodes "record" with recordFields and passes the result to takeRecord.
    static const JsonFields<Holder> checked = [] {
        JsonFields<Holder> f;
        f.checkedObject("record", recordFields(), &takeRecord);
        return f;
    }();
    for (const QByteArray& text : readerCases()) {
        if (!text.startsWith('{'))
            continue; // as a member, a non-object fails on its type
        SCOPED_TRACE(text.toStdString());
        const QByteArray holder = "{\"record\":" + text + "}";
        // The expected result comes from reading the inner document alone, so errors must match
        // the standalone reader's message.
        const QString expected = outcome([&] { return recordFromTree(JsonValue::parse(text)); });
        const auto checkedOutcome = [&](auto decode) {
            try {
                const Holder h = decode();
                return QString(h.hasRecord ? "present" : "absent");
            } catch (const JsonError& error) {
                return QStringLiteral("error: ") + QString::fromUtf8(error.what());
            }
        };
        const QString got = checkedOutcome([&] { return decodeJson(holder, checked); });
        EXPECT_EQ(got, checkedOutcome([&] { return decodeJson(JsonValue::parse(holder), checked); }));
        // A document that decodes yields only "present" here, so success is compared as presence
        // while failures must match the text exactly.
        EXPECT_EQ(got, expected.startsWith("error: ") ? expected : QStringLiteral("present"));
    }
    // A null member gives an empty optional rather than an error.
    EXPECT_FALSE(decodeJson(QByteArray(R"({"record":null})"), checked).hasRecord);
}

/*
 * Tests the JsonValue parser and writer together with JsonObjectReader and JsonObjectWriter. The
 * cases cover compact round trips that keep number literals as written, and the rejection of
 * malformed text, trailing bytes, bad UTF-8 and nesting past 512 levels. They also cover strings
 * across every character and buffer layout, independent copies, exact decimals, checked integers,
 * and dates as seconds from 2001. Streaming cases hand the root's list to a JsonListReader element
 * by element, leave members out through keep, rename keys, and require a sliced parse driven by
 * parseUntil to give what the whole parse gives. TextList and NoEvents are the sinks these cases
 * feed.
 */
#include "core/Json.h"
#include "core/JsonEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Parses and writes back compactly; the result shows how values are kept, for example that numbers
// keep their original text.
QByteArray roundTrip(const QByteArray& text)
{
    return JsonValue::parse(text).toJson();
}

// Wraps a C string in a QByteArray for the JsonValue::parse call.
JsonValue parse(const char* text)
{
    return JsonValue::parse(QByteArray(text));
}

} // namespace

TEST(Json, ParsesAndWritesCompactly)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        { "null", "null" },
        { " true ", "true" },
        { "false", "false" },
        { "0", "0" },
        { "-0.20", "-0.20" }, // number literals are kept as written
        { "1E+2", "1E+2" },
        { "12345678901234567890123456789012345678.5", "12345678901234567890123456789012345678.5" },
        { "\"\"", "\"\"" },
        { "[]", "[]" },
        { "{}", "{}" },
        { " [ 1 , 2.50 , \"x\" , null , [ ] , { } ] ", "[1,2.50,\"x\",null,[],{}]" },
        { "{\"b\": 1, \"a\": {\"c\": [true, {\"d\": \"e\"}]}}", "{\"b\":1,\"a\":{\"c\":[true,{\"d\":\"e\"}]}}" },
        // Escapes: read, and written back in the short form; "/" needs none.
        { R"("a\"b\\c\/d\b\f\n\r\t")", R"("a\"b\\c/d\b\f\n\r\t")" },
        { R"("\u0001\u001f\u0041")", R"("\u0001\u001fA")" },
        // Non-ASCII written as UTF-8, including surrogate pairs.
        { R"("\u00e9\u20ac\ud83d\ude00")", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"" },
        { "\"\xC5\xA1\"", "\"\xC5\xA1\"" },
    };
    // Each input must write back exactly as its paired output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(roundTrip(c.in), QByteArray(c.out));
    }
}

TEST(Json, RejectsMalformedDocuments)
{
    // Each entry is malformed in one respect, such as a trailing comma, single quotes, a leading
    // zero, a bare sign, NaN, a comment, trailing content, a lone surrogate escape, a leading byte
    // order mark, bad UTF-8 or an exponent out of range.
    const char* bad[] = {
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "{'a':1}",
        "{a:1}",
        "[1 2]",
        "01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "NaN",
        "Infinity",
        "tru",
        "nul",
        "\"abc",
        "\"\\x\"",
        "\"\\u12\"",
        "\"a\tb\"" /* raw control character */,
        "// c\n1",
        "[1] [2]",
        "{} x",
        "1 2",
        "\"\\ud800\"",
        "\xEF\xBB\xBF{}",
        "\"\xC3\x28\"" /* bad UTF-8 */,
        "\"\xED\xA0\x80\"" /* encoded surrogate */,
        "1e999",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // Every failure must surface as JsonError rather than another exception or a crash.
        EXPECT_THROW(JsonValue::parse(QByteArray(text)), JsonError);
    }
    // Bytes after a NUL are still trailing bytes.
    EXPECT_THROW(JsonValue::parse(QByteArray("{}\0{}", 5)), JsonError);
    // A single trailing NUL also fails, because the array's size includes it.
    EXPECT_THROW(JsonValue::parse(QByteArray("{}\0", 3)), JsonError);
    // Trailing whitespace alone is allowed.
    EXPECT_NO_THROW(JsonValue::parse(QByteArray("{} \n\t\r")));
}

TEST(Json, RefusesVeryDeepNestingWithoutCrashing)
{
    // 100000 levels must be refused with JsonError instead of exhausting the stack, while 100
    // levels round trip unchanged.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_THROW(JsonValue::parse(deep), JsonError);
    const QByteArray fine = QByteArray(100, '[') + QByteArray(100, ']');
    EXPECT_EQ(JsonValue::parse(fine).toJson(), fine);
}

TEST(Json, StringsRoundTripEveryCharacter)
{
    QString all;
    // Every UTF-16 unit below 0x300, including NUL and the control range, followed by three
    // multi-byte characters.
    for (char16_t c = 0; c < 0x300; ++c)
        all.append(QChar(c));
    all += QString::fromUtf8("\xF0\x9F\x98\x80 \xE2\x80\xA8 \xE2\x80\xA9");
    JsonValue value(all);
    const QByteArray text = value.toJson();
    // No raw byte below 0x20 may appear in the output; each one must be escaped.
    for (char c : text)
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << "control characters are escaped";
    // Parsing the written text back must give the identical QString.
    EXPECT_EQ(JsonValue::parse(text).stringValue(), all);
}

// Parsed strings are kept as UTF-8 until read; reading and writing them must
// give what the same text built as a QString gives.
TEST(Json, ParsedStringsReadAndWriteLikeBuiltOnes)
{
    // A long run of plain bytes followed by an escape and non-ASCII bytes.
    const QByteArray longText = "\"" + QByteArray(20000, 'x') + "\\n\xC3\xA9\"";
    const QByteArray cases[] = {
        R"("")",
        R"("plain")",
        R"("a\"b\\c\/d\b\f\n\r\t")",
        R"("\u0000\u0001\u001f\u007f")",
        "\"\xC5\xA1 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
        R"("\ufeffBOM")",
        R"("\ud83d\ude00")",
        R"("lone \udc00 low")",
        R"("\udfff")",
        longText,
    };
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.left(40).constData());
        // For each case, the parsed string and a string built from its value must write
        // identically, and a reparse must give the same value.
        const JsonValue parsed = JsonValue::parse(text);
        ASSERT_TRUE(parsed.isString());
        const JsonValue built(parsed.stringValue());
        EXPECT_EQ(parsed.toJson(), built.toJson());
        EXPECT_EQ(JsonValue::parse(parsed.toJson()).stringValue(), parsed.stringValue());
    }
    EXPECT_EQ(parse(R"("\u00e9\u20ac")").stringValue(), QString::fromUtf8("\xC3\xA9\xE2\x82\xAC"));
    // The expected value is built piecewise so that the NUL sits inside the QString rather than
    // ending a literal.
    EXPECT_EQ(parse(R"("a\u0000b")").stringValue(), QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

// A leading U+FEFF is text, not a byte order mark: stored keys must keep matching.
TEST(Json, LeadingZeroWidthNoBreakSpaceIsKept)
{
    const QString bom(QChar(0xFEFF));
    const QString id = bom + QStringLiteral("id-1");
    const QByteArray stored = "{\"customer\":\"\xEF\xBB\xBFid-1\"}";
    // The escaped form and the raw form must read as the same id and write back as the same raw
    // bytes.
    for (const QByteArray& text : { QByteArray(R"({"customer":"\uFEFFid-1"})"), stored }) {
        SCOPED_TRACE(text.constData());
        const JsonValue document = JsonValue::parse(text);
        EXPECT_EQ(JsonObjectReader(document).string(u"customer"), id);
        EXPECT_EQ(document.toJson(), stored);
    }
    // Writing the id through JsonObjectWriter must give the same stored bytes.
    EXPECT_EQ(JsonObjectWriter().set("customer", id).take().toJson(), stored);
    // Two leading U+FEFF are both kept, so none is dropped as a mark.
    const JsonValue twice = parse("\"\xEF\xBB\xBF\xEF\xBB\xBFx\"");
    EXPECT_EQ(twice.stringValue(), bom + bom + QStringLiteral("x"));
    // The same holds for keys.
    const JsonValue key = parse("{\"\xEF\xBB\xBFk\":1}");
    EXPECT_EQ(key.objectMembers().front().first, bom + QStringLiteral("k"));
    EXPECT_EQ(key.toJson(), "{\"\xEF\xBB\xBFk\":1}");
}

// The fast scan reads ahead in 16-byte blocks; input ending at every offset of a
// block, in buffers with no room behind it, must parse (the sanitizer build
// catches any read past the end).
TEST(Json, InputEndingAnywhereInItsBuffer)
{
    // Lengths 0 to 47 place the end of the input at every offset of three consecutive 16-byte
    // blocks.
    for (int n = 0; n < 48; ++n) {
        const QByteArray body(n, 'x');
        const QByteArray texts[] = { "\"" + body + "\"", QByteArray(n, ' ') + "1" + QByteArray(n, ' '),
                                     "[\"" + body + "\" ]" };
        for (const QByteArray& text : texts) {
            SCOPED_TRACE(text.constData());
            QByteArray exact(text.constData(), text.size()); // allocated at its size
            EXPECT_NO_THROW(JsonValue::parse(exact));
            QByteArray shifted = "  " + text; // data no longer at the start of its allocation
            shifted.remove(0, 2);
            EXPECT_NO_THROW(JsonValue::parse(shifted));
            // fromRawData wraps text's bytes without copying them.
            EXPECT_NO_THROW(JsonValue::parse(QByteArray::fromRawData(text.constData(), text.size())));
        }
    }
}

TEST(Json, ParsedValuesOutliveTheirDocument)
{
    JsonValue kept;
    JsonValue moved;
    std::vector<JsonValue> items;
    {
        // The kept value, the moved value and the item copies are all taken from a document that
        // goes out of scope at the closing brace.
        JsonValue document = parse(R"({"a": {"s": "first", "n": 1.50}, "b": ["x", "y"], "c": "moved"})");
        kept = *document.find(u"a");
        // Index 2 is "c"; the move leaves that member in the document, which is destroyed right
        // after.
        moved = std::move(document.objectMembers()[2].second);
        items = document.find(u"b")->arrayItems();
    }
    EXPECT_EQ(kept.toJson(), R"({"s":"first","n":1.50})");
    EXPECT_EQ(moved.stringValue(), "moved");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].stringValue(), "y");
    JsonValue copy = items[0];
    // Clearing the source vector must not affect the copy.
    items.clear();
    EXPECT_EQ(copy.toJson(), R"("x")");
}

TEST(Json, ManyKeysAndOddInputs)
{
    // More distinct keys than are shared, an empty key and a repeated one.
    QByteArray text = "{\"\":0";
    // 6000 keys: more distinct keys than the parser shares (per the comment above).
    for (int i = 0; i < 6000; ++i)
        text += ",\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    text += ",\"k7\":\"last\"}";
    const JsonValue document = JsonValue::parse(text);
    // 6002 members are the empty key, the 6000 keys and the repeated "k7". Duplicates are kept as
    // separate members, while find returns the last one, "last".
    ASSERT_EQ(document.objectMembers().size(), 6002u);
    EXPECT_EQ(document.find(u"")->numberText(), "0");
    EXPECT_EQ(document.find(u"k5999")->numberText(), "5999");
    EXPECT_EQ(document.find(u"k7")->stringValue(), "last");
    // Index 4001 holds "k4000" because index 0 is the empty key.
    EXPECT_EQ(document.objectMembers()[4001].first, "k4000");

    // Input that wraps bytes it does not own, with no terminating NUL.
    static const char raw[] = "[\"ab\",1]xyz";
    // The size of 8 ends at the closing bracket, so "xyz" is never read.
    EXPECT_EQ(JsonValue::parse(QByteArray::fromRawData(raw, 8)).toJson(), R"(["ab",1])");
    // Bad UTF-8 is still found where it is.
    try {
        JsonValue::parse(QByteArray("[\"ok\", \"\xC3\x28\"]"));
        ADD_FAILURE() << "bad UTF-8 was accepted";
    } catch (const JsonError& error) {
        // Counting from 0, [ " o k " , space " take bytes 0 to 7, so the bad lead byte is byte 8.
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("at byte 8"))) << error.what();
    }
}

TEST(Json, NumbersFromValues)
{
    // Integers write in full, including INT64_MIN.
    EXPECT_EQ(JsonValue(std::int64_t(-42)).toJson(), "-42");
    EXPECT_EQ(JsonValue(INT64_MIN).toJson(), "-9223372036854775808");
    // A Decimal writes without trailing zeros (10.50 gives 10.5, -1e-3 gives -0.001), and a double
    // writes in its shortest form (100.0 gives 100).
    EXPECT_EQ(JsonValue(*Decimal::fromString("10.50")).toJson(), "10.5");
    EXPECT_EQ(JsonValue(*Decimal::fromString("-1e-3")).toJson(), "-0.001");
    EXPECT_EQ(JsonValue(0.1).toJson(), "0.1");
    EXPECT_EQ(JsonValue(100.0).toJson(), "100");
    EXPECT_EQ(JsonValue(1e300).toJson(), "1e+300");
    EXPECT_EQ(JsonValue(2.0 / 3.0).toDouble(), 2.0 / 3.0);
    // NaN and infinity have no JSON form, so building a value from them throws.
    EXPECT_THROW(JsonValue(std::numeric_limits<double>::quiet_NaN()), JsonError);
    EXPECT_THROW(JsonValue(std::numeric_limits<double>::infinity()), JsonError);
    // numberLiteral keeps valid text as written and refuses anything that is not exactly one JSON
    // number, including a trailing space.
    EXPECT_EQ(JsonValue::numberLiteral("12.50").toJson(), "12.50");
    EXPECT_THROW(JsonValue::numberLiteral("12,5"), JsonError);
    EXPECT_THROW(JsonValue::numberLiteral(""), JsonError);
    EXPECT_THROW(JsonValue::numberLiteral("1 "), JsonError);
}

TEST(Json, DecimalsKeepTheirExactDigits)
{
    // Decimals come from the literal digits, so 0.1 added three times is exactly 0.3, which
    // doubles would not give.
    const JsonValue doc = parse(R"({"a": 0.20, "b": 10.50, "c": 0.1, "d": 12345678901234567890123456789.012345678})");
    const JsonObjectReader r(doc);
    EXPECT_EQ(r.decimal(u"a"), *Decimal::fromString("0.2"));
    // 10.50 × 0.20 = 2.1 exactly.
    EXPECT_EQ((r.decimal(u"b") * r.decimal(u"a")).toString(), "2.1");
    EXPECT_EQ((r.decimal(u"c") + r.decimal(u"c") + r.decimal(u"c")).toString(), "0.3");
    EXPECT_EQ(r.decimal(u"d").toString(), "12345678901234567890123456789.012345678");

    // What we write reads back to the same value.
    const Decimal value = *Decimal::fromString("-98765432109876543210.123456789012345678");
    // A value with many digits is written, reparsed and read back as a decimal, and must be equal.
    const JsonValue back = JsonValue::parse(JsonObjectWriter().set("v", value).take().toJson());
    EXPECT_EQ(JsonObjectReader(back).decimal(u"v"), value);

    // More digits than a decimal can hold exactly is an error, not a silent rounding.
    EXPECT_THROW(JsonObjectReader(parse(R"({"x": 1.00000000000000000000000000000000000001})")).decimal(u"x"),
                 JsonError);
}

TEST(Json, IntegersAreChecked)
{
    // integer accepts any literal whose value is a whole number within int64 range: 2.0, 2e0, -0
    // (as 0) and 3e2 (as 300).
    const JsonValue doc = parse(R"({"a": 3, "b": 1.5, "c": 2.0, "d": 2e0, "e": 9223372036854775807,
        "f": 9223372036854775808, "g": -9223372036854775808, "h": 1e19, "i": -0, "j": 25E-1, "k": 3e2})");
    const JsonObjectReader r(doc);
    EXPECT_EQ(r.integer(u"a"), 3);
    // Refused: 1.5, 25E-1 (which is 2.5), 9223372036854775808 (INT64_MAX + 1) and 1e19.
    EXPECT_THROW(r.integer(u"b"), JsonError);
    EXPECT_EQ(r.integer(u"c"), 2);
    EXPECT_EQ(r.integer(u"d"), 2);
    EXPECT_EQ(r.integer(u"e"), INT64_MAX);
    EXPECT_THROW(r.integer(u"f"), JsonError);
    EXPECT_EQ(r.integer(u"g"), INT64_MIN);
    EXPECT_THROW(r.integer(u"h"), JsonError);
    EXPECT_EQ(r.integer(u"i"), 0);
    EXPECT_THROW(r.integer(u"j"), JsonError);
    EXPECT_EQ(r.integer(u"k"), 300);
    // The optional read performs the same check on a present value.
    EXPECT_THROW(r.optionalInteger(u"b"), JsonError);
}

TEST(Json, ReaderRequiredOptionalAndWrongTypes)
{
    const JsonValue doc = parse(R"({"s": "x", "n": null, "b": true, "i": 7, "d": 1.25, "o": {"k": "v"},
        "a": [1, 2, 3], "f": 0.5, "unknown": {"deep": [1]}})");
    const JsonObjectReader r(doc);

    EXPECT_EQ(r.string(u"s"), "x");
    EXPECT_TRUE(r.boolean(u"b"));
    EXPECT_EQ(r.integer(u"i"), 7);
    EXPECT_EQ(r.decimal(u"d").toString(), "1.25");
    EXPECT_EQ(r.number(u"f"), 0.5);
    EXPECT_EQ(r.object(u"o").string(u"k"), "v");
    // list maps each array element through the given function.
    EXPECT_EQ(r.list(u"a", [](const JsonValue& v) { return v.toInteger(); }), (std::vector<std::int64_t> { 1, 2, 3 }));
    EXPECT_TRUE(r.has(u"s"));
    // has is false for a null value as well as for a missing key.
    EXPECT_FALSE(r.has(u"n"));
    EXPECT_FALSE(r.has(u"missing"));

    // Missing and null both read as absent.
    EXPECT_FALSE(r.optionalString(u"missing").has_value());
    EXPECT_FALSE(r.optionalString(u"n").has_value());
    EXPECT_FALSE(r.optionalDecimal(u"n").has_value());
    EXPECT_FALSE(r.optionalDate(u"n").has_value());
    EXPECT_EQ(r.optionalArray(u"n"), nullptr);
    EXPECT_FALSE(r.optionalObject(u"missing").has_value());
    EXPECT_EQ(r.optionalDecimal(u"d")->toString(), "1.25");
    EXPECT_EQ(r.optionalObject(u"o")->string(u"k"), "v");

    // A required key that is missing or null fails, naming the key.
    for (const char* key : { "missing", "n" }) {
        try {
            r.string(QString::fromLatin1(key));
            ADD_FAILURE() << key;
        } catch (const JsonError& e) {
            EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
        }
    }
    // value is required too, so null fails.
    EXPECT_THROW(r.value(u"n"), JsonError);

    // A present value of the wrong type fails, for required and optional reads alike.
    try {
        r.integer(u"s");
        ADD_FAILURE();
    } catch (const JsonError& e) {
        EXPECT_NE(std::string(e.what()).find("\"s\""), std::string::npos) << e.what();
    }
    EXPECT_THROW(r.string(u"i"), JsonError);
    EXPECT_THROW(r.boolean(u"i"), JsonError);
    EXPECT_THROW(r.decimal(u"s"), JsonError);
    EXPECT_THROW(r.array(u"o"), JsonError);
    EXPECT_THROW(r.object(u"a"), JsonError);
    EXPECT_THROW(r.optionalString(u"i"), JsonError);
    EXPECT_THROW(r.optionalBoolean(u"s"), JsonError);
    EXPECT_THROW(r.optionalDecimal(u"b"), JsonError);
    EXPECT_THROW(r.optionalArray(u"s"), JsonError);
    EXPECT_THROW(r.optionalObject(u"a"), JsonError);
    EXPECT_THROW(r.optionalDate(u"s"), JsonError);

    // A reader requires an object; an array or null throws at construction.
    EXPECT_THROW(JsonObjectReader(parse("[]")), JsonError);
    EXPECT_THROW(JsonObjectReader(parse("null")), JsonError);
}

TEST(Json, ReaderOnATemporaryDocumentStaysValid)
{
    // Readers built from temporaries, and the inner readers taken from them, are used after the
    // temporary document's full expression ends. The reads must still work, so each reader has to
    // keep its document alive.
    const JsonObjectReader outer(JsonValue::parse(R"({"o": {"k": "v"}})"));
    const JsonObjectReader inner = outer.object(u"o");
    const std::optional<JsonObjectReader> reader
        = JsonObjectReader(JsonValue::parse(R"({"o": {"k": "w"}})")).optionalObject(u"o");
    EXPECT_EQ(inner.string(u"k"), "v");
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(reader->string(u"k"), "w");
}

TEST(Json, CopiesAreIndependent)
{
    JsonValue original = parse(R"({"a": [1], "o": {"x": 1}})");
    JsonValue copy = original;
    // Changes made to the copy, at the root and in a nested array, must leave the original as
    // parsed.
    copy.insert("b", 2);
    copy.objectMembers()[0].second.append(3);
    EXPECT_EQ(original.toJson(), R"({"a":[1],"o":{"x":1}})");
    EXPECT_EQ(copy.toJson(), R"({"a":[1,3],"o":{"x":1},"b":2})");

    JsonValue nested = JsonValue::object();
    // insert returns a reference to the stored child, which is changed after the snapshot. The
    // snapshot must keep the empty array.
    JsonValue& child = nested.insert("c", JsonValue::array());
    const JsonValue snapshot = nested;
    child.append("late");
    EXPECT_EQ(snapshot.toJson(), R"({"c":[]})");
    EXPECT_EQ(nested.toJson(), R"({"c":["late"]})");
}

TEST(Json, ObjectHelpers)
{
    JsonValue o = JsonValue::object();
    o.insert("a", 1);
    o.insert("b", "two");
    // Inserting an existing key replaces its value in its current position instead of appending.
    o.insert("a", 3); // replaces in place
    EXPECT_EQ(o.toJson(), R"({"a":3,"b":"two"})");
    ASSERT_NE(o.find(u"b"), nullptr);
    EXPECT_EQ(o.find(u"b")->stringValue(), "two");
    EXPECT_EQ(o.find(u"z"), nullptr);
    // find returns nullptr on a non-object, and append or insert on the wrong kind of value
    // throws.
    EXPECT_EQ(JsonValue(1).find(u"a"), nullptr);
    EXPECT_THROW(JsonValue(1).append(2), JsonError);
    EXPECT_THROW(JsonValue().insert("a", 1), JsonError);

    // Duplicate keys: the last one counts.
    EXPECT_EQ(JsonObjectReader(parse(R"({"k": 1, "k": 2})")).integer(u"k"), 2);

    JsonObjectWriter w;
    // setOptional and setOptionalDate leave out empty values entirely rather than writing null.
    w.set("x", 1).setOptional("absent", std::optional<Decimal>()).setOptional("present", std::optional<QString>("p"));
    w.setOptionalDate("noDate", std::nullopt);
    EXPECT_EQ(w.take().toJson(), R"({"x":1,"present":"p"})");
}

TEST(Json, DatesCountSecondsFrom2001)
{
    const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // A date is a count of seconds from 2001-01-01 UTC, read back with the UTC time spec.
    EXPECT_EQ(dateFromJson(parse("0")), epoch);
    EXPECT_EQ(dateFromJson(parse("0")).timeSpec(), Qt::UTC);
    EXPECT_EQ(jsonDate(epoch).toJson(), "0");
    // The Unix epoch lies 978307200 seconds before, so it writes as a negative number.
    EXPECT_EQ(jsonDate(epoch.addSecs(-978307200)).toJson(), "-978307200") << "the Unix epoch";
    // Milliseconds are written as a fraction: 1500 ms gives 1.5, and -1 ms gives -0.001.
    EXPECT_EQ(jsonDate(epoch.addMSecs(1500)).toJson(), "1.5");
    EXPECT_EQ(jsonDate(epoch.addMSecs(123)).toJson(), "0.123");
    EXPECT_EQ(jsonDate(epoch.addMSecs(-1)).toJson(), "-0.001");
    EXPECT_EQ(jsonDate(QDateTime(QDate(2025, 11, 3), QTime(12, 30, 15, 250), Qt::UTC)).toJson(), "783865815.25");
    // The same instant in another zone writes the same number.
    EXPECT_EQ(jsonDate(QDateTime(QDate(2001, 1, 1), QTime(2, 0), Qt::OffsetFromUTC, 7200)).toJson(), "0");

    // Any number reads, rounded to the millisecond.
    EXPECT_EQ(dateFromJson(parse("786123456.7891234")), epoch.addMSecs(786123456789LL));
    // Reading rounds to the nearest millisecond: .7891234 gives 789 ms, and .7896 rounds up to 790
    // ms.
    EXPECT_EQ(dateFromJson(parse("786123456.7896")), epoch.addMSecs(786123456790LL));
    // An exponent is accepted; 1.5e3 is 1500 seconds.
    EXPECT_EQ(dateFromJson(parse("1.5e3")), epoch.addSecs(1500));
    EXPECT_EQ(dateFromJson(parse("-1.5")), epoch.addMSecs(-1500));
    // Digits beyond what a double holds still round to 789 ms.
    EXPECT_EQ(dateFromJson(parse("786123456.78900000000000000000000000000000000000000001")),
              epoch.addMSecs(786123456789LL));
    // A date must be a number; a string throws.
    EXPECT_THROW(dateFromJson(parse("\"2001-01-01\"")), JsonError);
    // A number too large for the date range throws.
    EXPECT_THROW(dateFromJson(parse("1e300")), JsonError);
    // Too many whole digits for the short path (it once overflowed on them, caught under UBSan).
    EXPECT_THROW(dateFromJson(parse("2222222222222222222222")), JsonError);
    EXPECT_THROW(dateFromJson(parse("-22222222222222222222.5")), JsonError);
    // An invalid QDateTime cannot be written.
    EXPECT_THROW(jsonDate(QDateTime()), JsonError);

    // Three instants, including one 100 years before 2001, must survive a write and read.
    for (const QDateTime& d : { epoch.addMSecs(1), QDateTime::currentDateTimeUtc(), epoch.addYears(-100).addMSecs(7) })
        EXPECT_EQ(dateFromJson(JsonValue::parse(jsonDate(d).toJson())), d);

    JsonObjectWriter w;
    w.setDate("date", epoch.addSecs(60));
    EXPECT_EQ(w.take().toJson(), R"({"date":60})");
}

TEST(Json, WritingALargeDocumentIsLinear)
{
    JsonValue list = JsonValue::array();
    // 100000 small objects, each written through JsonObjectWriter.
    for (int i = 0; i < 100000; ++i)
        list.append(JsonObjectWriter().set("amount", *Decimal::fromString("12.50")).set("n", i).take());
    const QByteArray text = list.toJson();
    const JsonValue back = JsonValue::parse(text);
    ASSERT_EQ(back.arrayItems().size(), 100000u);
    EXPECT_EQ(JsonObjectReader(back.arrayItems()[99999]).integer(u"n"), 99999);
    // Parsing and writing again must give back the same text.
    EXPECT_EQ(back.toJson(), text);
}

namespace {

// Collects a streamed list as the texts of its elements, and how often it began.
struct TextList final : JsonListReader {
    // Called each time an array under the list key starts. Clearing items means a later duplicate
    // list replaces the earlier one.
    void begin() override
    {
        ++begun;
        items.clear();
    }
    // The string "stop" throws, to check that a failure in the list reader ends the parse and
    // reaches the caller.
    void element(JsonValue&& value, const JsonElementPlace& place) override
    {
        if (value.isString() && value.stringValue() == u"stop")
            throw JsonError(QStringLiteral("stopped"));
        items.push_back(value.toJson());
        places.push_back(place);
    }
    int begun = 0;
    std::vector<QByteArray> items;
    std::vector<JsonElementPlace> places;
};

// options is taken by value, so a caller's options are not changed when listKey and list are set.
JsonValue parseListed(const QByteArray& text, TextList& list, JsonReadOptions options = {})
{
    options.listKey = QStringLiteral("list");
    options.list = &list;
    return JsonValue::parse(text, options);
}

} // namespace

TEST(Json, AListedArrayIsHandedOverElementByElement)
{
    TextList list;
    const JsonValue rest = parseListed(R"({"a":1,"list":[{"x":[1]},"t",2.50],"b":{"list":[3]}})", list);
    EXPECT_EQ(rest.toJson(), R"({"a":1,"list":[],"b":{"list":[3]}})"); // only the root's list is taken
    EXPECT_EQ(list.items, (std::vector<QByteArray> { R"({"x":[1]})", "\"t\"", "2.50" }));

    // A later duplicate key replaces the list, even with an empty one; a list
    // that is not an array stays in the document for the decoder to refuse.
    TextList twice;
    // The second, empty list replaced the first: the list reader began twice and ended with no
    // items, and both members are left as empty arrays.
    EXPECT_EQ(parseListed(R"({"list":[1,2],"list":[]})", twice).toJson(), R"({"list":[],"list":[]})");
    EXPECT_EQ(twice.begun, 2);
    EXPECT_TRUE(twice.items.empty());
    TextList notArray;
    // A "list" that is not an array is kept in the tree and never reaches the reader.
    EXPECT_EQ(parseListed(R"({"list":{"a":[1]}})", notArray).toJson(), R"({"list":{"a":[1]}})");
    EXPECT_EQ(notArray.begun, 0);

    // The reader's failure ends the parse and reaches the caller; so does bad JSON after good elements.
    TextList failing;
    EXPECT_THROW(parseListed(R"({"list":[1,"stop",3]})", failing), JsonError);
    // Only the element before "stop" was delivered.
    EXPECT_EQ(failing.items.size(), 1u);
    TextList broken;
    // Bad JSON after the list must still fail the parse.
    EXPECT_THROW(parseListed(R"({"list":[1,2],"b":tru})", broken), JsonError);
}

TEST(Json, AListedElementKnowsWhereItLies)
{
    // The spaces and the "[{}]" array outside the list check that offsets count from the start of
    // the whole document.
    const QByteArray text = R"({"a":[{}], "list" : [ {"x":[1]} , [2,{}],"t" ,{} ,[[3]]]})";
    TextList list;
    parseListed(text, list);
    std::vector<QByteArray> slices;
    for (const JsonElementPlace& place : list.places) {
        // listBegin is the offset of the list's own '[', not of the earlier array under "a".
        EXPECT_EQ(text[qsizetype(place.listBegin)], '[');
        EXPECT_EQ(place.listBegin, std::size_t(text.indexOf("[ {")));
        EXPECT_EQ(place.documentSize, std::size_t(text.size()));
        // begin and end bound each element's own bytes within the document.
        slices.push_back(text.mid(qsizetype(place.begin), qsizetype(place.end - place.begin)));
    }
    // Containers slice to their exact text without the surrounding spaces, while the string "t" is
    // expected to give an empty slice, with begin equal to end.
    EXPECT_EQ(slices, (std::vector<QByteArray> { R"({"x":[1]})", "[2,{}]", "", "{}", "[[3]]" }));
}

namespace {

// Takes a document's events and drops them.
struct NoEvents final : JsonEvents {
    // Each override ignores its event, so only the parser's own checks can fail.
    void null() override { }
    void boolean(bool) override { }
    void number(std::string_view) override { }
    void string(std::string_view) override { }
    void key(std::string_view) override { }
    void startObject() override { }
    void endObject() override { }
    void startArray() override { }
    void endArray() override { }
};

} // namespace

TEST(Json, EveryParsePathRefusesVeryDeepNesting)
{
    // The parser recurses once per container, so the cap must hold wherever
    // the nesting sits: built, left out, given as events, handed to a list
    // reader or parsed in slices.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    // The deep array sits inside a list element, after a first element of 1.
    const QByteArray inList = "{\"list\":[1," + deep + "]}";
    const QByteArray inMember = "{\"id\":1,\"skip\":" + deep + "}";
    JsonReadOptions leftOut;
    // keep lists only "id", so "skip" is a member that is left out.
    leftOut.keep = { QStringLiteral("id") };
    NoEvents events;
    JsonReadOptions asEvents;
    asEvents.events = &events;
    JsonReadOptions listAsEvents = asEvents;
    listAsEvents.listKey = QStringLiteral("list");
    TextList list;
    JsonReadOptions listed;
    listed.listKey = QStringLiteral("list");
    listed.list = &list;
    const QDeadlineTimer expired(0);
    // Each call returns a closure that copies the bytes and options and drives a sliced parse to
    // its end with an expired deadline.
    const auto sliced = [&](const QByteArray& bytes, const JsonReadOptions& options) {
        return [bytes, options, &expired] {
            JsonSlicedParse parse(bytes, options);
            while (!parse.parseUntil(expired)) { }
        };
    };
    const struct {
        const char* path;
        std::function<void()> parse;
    } cases[] = {
        { "whole", [&] { JsonValue::parse(deep); } },
        { "in a member", [&] { JsonValue::parse(inMember); } },
        { "in a member left out", [&] { JsonValue::parse(inMember, leftOut); } },
        { "as events", [&] { parseJsonEvents(deep, events); } },
        { "in a member as events", [&] { parseJsonEvents(inMember, events); } },
        { "in a list element as events", [&] { JsonValue::parse(inList, listAsEvents); } },
        { "in a list element", [&] { JsonValue::parse(inList, listed); } },
        { "sliced, whole", sliced(deep, {}) },
        { "sliced, in a member", sliced(inMember, {}) },
        { "sliced, in a member left out", sliced(inMember, leftOut) },
        { "sliced, in a list element", sliced(inList, listed) },
        { "sliced, in a list element as events", sliced(inList, listAsEvents) },
    };
    // Every path must fail with exactly the nesting message, not with a crash or a different
    // error.
    for (const auto& [path, parse] : cases) {
        SCOPED_TRACE(path);
        try {
            parse();
            ADD_FAILURE() << "parsed";
        } catch (const JsonError& error) {
            EXPECT_STREQ(error.what(), "The JSON document is nested too deeply.");
        }
    }

    // The cap itself: 512 levels parse, 513 do not.
    EXPECT_NO_THROW(JsonValue::parse(QByteArray(512, '[') + QByteArray(512, ']')));
    // 513 levels is the first depth that must throw.
    EXPECT_THROW(JsonValue::parse(QByteArray(513, '[') + QByteArray(513, ']')), JsonError);
}

TEST(Json, LeftOutMembersAreCheckedButNotBuilt)
{
    JsonReadOptions options;
    // keep applies at every level: "inner" is kept with only its own "id", the later duplicate
    // "id":2 is kept as well, and "skip" and "z" are dropped.
    options.keep = { QStringLiteral("id"), QStringLiteral("inner") };
    const JsonValue kept = JsonValue::parse(
        R"({"id":1,"skip":{"id":[1,{"a":null}],"s":"x"},"inner":{"id":"y","n":[true]},"z":3,"id":2})", options);
    EXPECT_EQ(kept.toJson(), R"({"id":1,"inner":{"id":"y"},"id":2})");
    // Members that are left out are still checked for syntax, so each broken one fails the parse.
    for (const char* bad : { R"({"id":1,"skip":{"a":[1,}})", R"({"skip":[1,2)", R"({"skip":"\x"})" }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(JsonValue::parse(bad, options), JsonError);
    }

    // Keys are renamed as they are read, and kept or left out under the new name.
    JsonReadOptions renamed;
    // Keys are uppercased before keep and listKey are matched, including inside list elements,
    // which is why the streamed item is {"A":3}.
    renamed.renameKey = [](const QString& key) { return key.toUpper(); };
    renamed.keep = { QStringLiteral("A"), QStringLiteral("LIST") };
    TextList list;
    renamed.listKey = QStringLiteral("LIST");
    renamed.list = &list;
    EXPECT_EQ(JsonValue::parse(R"({"a":{"a":1,"b":2},"b":0,"list":[{"a":3,"c":4}]})", renamed).toJson(),
              R"({"A":{"A":1},"LIST":[]})");
    EXPECT_EQ(list.items, std::vector<QByteArray> { R"({"A":3})" });
}

TEST(Json, ASlicedParseGivesWhatTheWholeParseGives)
{
    // Slices as short as they go: an expired deadline stops after every element.
    const QDeadlineTimer expired(0);
    const char* documents[] = {
        R"({"a":1,"list":[{"x":[1]},"t",2.50],"b":{"list":[3]}})",
        " {\n\"list\" : [ 1 ,\t2 ] , \"z\" : null }\r\n",
        R"({"list":[]})",
        R"({})",
        R"({"list":[1,2],"list":[3]})",
        R"({"list":{"a":[1]}})",
        R"({"list":"x","list":[4]})",
        R"([{"list":[1]}])", // not an object: whole, in one slice
        "\"\xC5\xA1\"",
        // Broken documents fail as the whole parse fails.
        R"({"list":[1,2})",
        R"({"list":[1,]})",
        R"({"list":[1 2]})",
        R"({"a":1,})",
        R"({"a" 1})",
        R"({a:1})",
        R"({"a":1 "b":2})",
        R"({"list":[1,"stop",3]})",
        R"({"list":[1]} x)",
        R"({"list":[1])",
        "{",
        "",
        "{\"list\":[\"\xC3\x28\"]}",
        R"({"list":[1,2],"b":tru})",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        const QByteArray bytes(text);
        TextList whole;
        // Stays empty when the whole parse fails.
        std::optional<QByteArray> expected;
        try {
            expected = parseListed(bytes, whole).toJson();
        } catch (const JsonError&) {
        }

        TextList sliced;
        JsonReadOptions options;
        options.listKey = QStringLiteral("list");
        options.list = &sliced;
        JsonSlicedParse parse(bytes, options);
        int slices = 0;
        std::optional<QByteArray> got;
        try {
            // Counts the early stops; each stop returns false before the document ends.
            while (!parse.parseUntil(expired))
                ++slices;
            got = parse.take().toJson();
        } catch (const JsonError&) {
        }
        // Both parses fail, or both give the same remaining tree.
        EXPECT_EQ(got, expected);
        // A document that fails may have handed over more of its list first.
        if (expected) {
            EXPECT_EQ(sliced.items, whole.items);
            EXPECT_EQ(sliced.begun, whole.begun);
        }
        // With an expired deadline, a root object yields at least one stop for each element but
        // the last.
        if (expected && !whole.items.empty() && bytes.startsWith('{')) {
            EXPECT_GE(slices, int(whole.items.size()) - 1);
        }
    }

    // NUL bytes and deep nesting inside an element.
    for (const QByteArray& bad : { QByteArray("{\"list\":[1]}\0{}", 15),
                                   QByteArray("{\"list\":[") + QByteArray(600, '[') + QByteArray(600, ']') + "]}" }) {
        TextList list;
        JsonReadOptions options;
        options.listKey = QStringLiteral("list");
        options.list = &list;
        JsonSlicedParse parse(bad, options);
        EXPECT_THROW(while (!parse.parseUntil(expired)) {}, JsonError);
    }
}

// A raw control byte is never valid in a string, wherever it falls in the
// buffer: RapidJSON's fast scan looks at 16 aligned bytes at a time and once let
// 0x1A-0x1F through, so the same text parsed or not depending on its place.
TEST(Json, RawControlBytesAreRefusedWhereverTheyFall)
{
    const QDeadlineTimer expired(0);
    // %1 is replaced by the run of bytes, placing it in a list element's value, in a key that
    // keepA leaves out, in a root key and in a root value.
    const char* shapes[] = {
        R"({"list":[{"a":"%1"}]})", // in a value of a list element
        R"({"list":[{"a%1b":1,"c":2}]})", // in a key the reader leaves out
        R"({"k%1":{"list":[1]},"list":[]})", // in a root key
        R"({"a":"%1","list":[]})", // in a root value
    };
    for (int byte = 0x01; byte < 0x20; ++byte) {
        if (byte == '\t' || byte == '\n' || byte == '\r')
            continue;
        for (const char* shape : shapes) {
            // A run of the byte at every offset, so it falls in every lane of an aligned block.
            for (int pad = 0; pad < 32; ++pad) {
                // pad bytes of 'x', then pad % 3 + 1 copies of the byte, then 20 of 'y'; for
                // example, pad 4 gives four x, two copies of the byte and then the y run.
                const QByteArray run = QByteArray(pad, 'x') + QByteArray(pad % 3 + 1, char(byte)) + QByteArray(20, 'y');
                const QByteArray text = QByteArray(shape).replace("%1", run);
                SCOPED_TRACE(testing::Message()
                             << "byte 0x" << std::hex << byte << std::dec << " pad " << pad << " in " << shape);
                // keepA keeps "a" and "list", so the key in the second shape is one that is left
                // out; the plain parse below builds everything.
                JsonReadOptions keepA;
                keepA.keep = { QStringLiteral("a"), QStringLiteral("list") };
                TextList whole;
                EXPECT_THROW(parseListed(text, whole, keepA), JsonError);
                EXPECT_THROW(JsonValue::parse(text), JsonError);

                TextList sliced;
                JsonReadOptions options = keepA;
                options.listKey = QStringLiteral("list");
                options.list = &sliced;
                // The sliced parse with the same options must also refuse the byte.
                JsonSlicedParse parse(text, options);
                EXPECT_THROW(while (!parse.parseUntil(expired)) {}, JsonError);
            }
        }
    }
}

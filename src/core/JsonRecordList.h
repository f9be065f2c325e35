#pragma once

#include "JsonReadOptions.h"
#include "JsonValue.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// Room for as many records as the rest of the document holds at the size of
// the `read` ones that end at `place`, so a long list is not moved again at
// every doubling (what is reserved and never used is never touched, so it
// costs no memory).
inline std::size_t jsonExpectedCount(std::size_t read, std::size_t capacity, const JsonElementPlace& place)
{
    if (place.end <= place.listBegin)
        return capacity;
    const std::size_t expected = read * (place.documentSize - place.listBegin) / (place.end - place.listBegin);
    return std::max(expected + expected / 16 + 1, capacity + capacity / 2 + 1);
}

// Gathers the records of a list that JsonValue::parse hands over element by
// element: `decode(const JsonValue&, const JsonElementPlace&)` on each.
template <typename Record>
class JsonRecordList final : public JsonListReader {
public:
    using Decode = std::function<Record(const JsonValue&, const JsonElementPlace&)>;
    explicit JsonRecordList(Decode decode)
        : decode_(std::move(decode))
    {
    }
    void begin() override { records.clear(); }
    void element(JsonValue&& value, const JsonElementPlace& place) override
    {
        if (records.size() == records.capacity())
            records.reserve(jsonExpectedCount(records.size() + 1, records.capacity(), place));
        records.push_back(decode_(value, place));
    }

    std::vector<Record> records;

private:
    Decode decode_;
};

// Parses a document whose root object holds a long list under `listKey`,
// decoding the list's elements as they end instead of building the list.
// Gives the rest of the document (the list left empty) and the records.
template <typename Record>
std::pair<JsonValue, std::vector<Record>> parseWithRecords(const QByteArray& bytes, const QString& listKey,
                                                           typename JsonRecordList<Record>::Decode decode,
                                                           JsonReadOptions options = {})
{
    JsonRecordList<Record> list(std::move(decode));
    options.listKey = listKey;
    options.list = &list;
    JsonValue rest = JsonValue::parse(bytes, options);
    return { std::move(rest), std::move(list.records) };
}

// The same with `decode(const JsonValue&)` on each element.
template <typename Record>
std::pair<JsonValue, std::vector<Record>> parseWithRecords(const QByteArray& bytes, const QString& listKey,
                                                           std::function<Record(const JsonValue&)> decode,
                                                           JsonReadOptions options = {})
{
    return parseWithRecords<Record>(
        bytes, listKey,
        [decode = std::move(decode)](const JsonValue& value, const JsonElementPlace&) { return decode(value); },
        std::move(options));
}

/*
 * Sets fields on one JSON object, with dates converted by jsonDate; each setter returns the writer
 * for chaining.
 */
#include "JsonObjectWriter.h"

#include "JsonDates.h"

JsonObjectWriter& JsonObjectWriter::set(const QString& key, JsonValue value)
{
    object_.insert(key, std::move(value));
    return *this;
}

JsonObjectWriter& JsonObjectWriter::setDate(const QString& key, const QDateTime& date)
{
    return set(key, jsonDate(date));
}

/*
 * Turns a JsonValue tree back into the events a parse of its text would give, walking it depth
 * first, and runs a parse that feeds its events to a sink by handing that sink to JsonValue::parse
 * through JsonReadOptions.
 */
#include "core/JsonEvents.h"

namespace {

std::string_view viewOf(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

void replayJson(const JsonValue& value, JsonEvents& events)
{
    switch (value.type()) {
    case JsonValue::Type::Null:
        events.null();
        return;
    case JsonValue::Type::Bool:
        events.boolean(value.boolValue());
        return;
    case JsonValue::Type::Number: {
        const QByteArrayView literal = value.numberView();
        events.number(std::string_view(literal.constData(), std::size_t(literal.size())));
        return;
    }
    case JsonValue::Type::String:
        events.string(viewOf(value.stringValue().toUtf8()));
        return;
    case JsonValue::Type::Array:
        events.startArray();
        for (const JsonValue& item : value.arrayItems())
            replayJson(item, events);
        events.endArray();
        return;
    case JsonValue::Type::Object:
        events.startObject();
        for (const auto& [key, member] : value.objectMembers()) {
            events.key(viewOf(key.toUtf8()));
            // The skip request that key() may set is taken right after each key. A skipped member
            // then sends no events, and the request cannot carry over to the next key.
            if (!events.takeSkipRequest())
                replayJson(member, events);
        }
        events.endObject();
        return;
    }
}

void parseJsonEvents(const QByteArray& bytes, JsonEvents& events)
{
    JsonReadOptions options;
    options.events = &events;
    JsonValue::parse(bytes, options);
}

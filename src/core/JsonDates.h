#pragma once

#include "JsonValue.h"

#include <QDateTime>

// Dates are stored as seconds since 2001-01-01 00:00:00 UTC, with a fraction when
// the time has one (millisecond precision here).
JsonValue jsonDate(const QDateTime& date);
QDateTime dateFromJson(const JsonValue& value); // throws JsonError when not a number

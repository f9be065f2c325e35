#pragma once

// The JSON layer, one header for callers: values, parsing (whole, sliced, or
// with a long list decoded element by element), dates, and object readers and
// writers.

#include "JsonDates.h"
#include "JsonObjectReader.h"
#include "JsonObjectWriter.h"
#include "JsonReadOptions.h"
#include "JsonRecordList.h"
#include "JsonSlicedParse.h"
#include "JsonValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

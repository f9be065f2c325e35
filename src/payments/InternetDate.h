#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// A service timestamp as a UTC moment: an internet date and time
// ("2024-05-01T10:00:00.123Z", "2024-05-01T10:00:00+02:00"), with or without a
// fraction of a second; nothing for any other text, a bare date included.
std::optional<QDateTime> internetDate(const QString& text);

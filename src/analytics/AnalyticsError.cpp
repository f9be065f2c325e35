#include "AnalyticsError.h"

AnalyticsError::AnalyticsError(QString message, std::optional<int> status)
    : message_(std::move(message))
    , status_(status)
    , utf8_(message_.toUtf8())
{
}

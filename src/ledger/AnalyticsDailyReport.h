#pragma once

#include "core/Json.h"

#include <QDateTime>
#include <QString>
#include <cstdint>

#include <optional>
#include <vector>

struct SalesSummary;

// One day's website figures, carried whole inside a SalesSummary to the
// website summary receipt.
struct AnalyticsDailyReport {
    // One row of the top pages or top channels.
    struct Entry {
        QString name;
        std::int64_t value = 0;

        JsonValue toJson() const;
        static Entry fromJson(const JsonValue& json); // throws JsonError
    };

    QString domain;
    QString day; // "Today" or "Yesterday"
    QString timeZone; // IANA id the day is counted in
    std::int64_t users = 0;
    std::int64_t sessions = 0;
    std::int64_t pageViews = 0;
    double engagementRate = 0; // 0.543 is 54.3 %
    std::vector<double> previous; // users, sessions, page views, engagement; may be shorter
    std::vector<Entry> pages; // at most three
    std::vector<Entry> channels; // at most three
    QDateTime fetchedAt;
    std::optional<QString> qualityNote;

    // The reported day as "dd.MM.yyyy" in `timeZone` (the system zone when it
    // names none): the day before fetchedAt for "Yesterday", else fetchedAt's day.
    QString dateLabel() const;
    // The daily summary that carries this report to the receipt queue.
    SalesSummary summary() const;

    JsonValue toJson() const;
    static AnalyticsDailyReport fromJson(const JsonValue& json); // throws JsonError
};

#include "payments/InternetDate.h"

#include <QStringView>

namespace {

// The value of `count` ASCII digits at `at`, or -1 when any is not one.
int digits(QStringView text, qsizetype at, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

std::optional<QDateTime> internetDate(const QString& text)
{
    // An internet date and time: date, "T", time, optional fraction, then "Z" or
    // an offset. Nothing else (a bare date, a missing zone) is a timestamp. Read
    // by position, not with a pattern: a first sync reads thousands. One final
    // line feed is passed over, as the pattern this replaced did.
    QStringView s(text);
    if (s.endsWith(u'\n'))
        s.chop(1);
    constexpr qsizetype shortest = 20; // "2024-05-01T10:00:00Z"
    if (s.size() < shortest || s[4] != u'-' || s[7] != u'-' || s[10] != u'T' || s[13] != u':' || s[16] != u':')
        return std::nullopt;
    const int year = digits(s, 0, 4);
    const int month = digits(s, 5, 2);
    const int day = digits(s, 8, 2);
    const int hour = digits(s, 11, 2);
    const int minute = digits(s, 14, 2);
    const int second = digits(s, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;

    qsizetype at = 19;
    int milliseconds = 0;
    if (s[at] == u'.') {
        const qsizetype first = ++at;
        while (at < s.size() && digits(s, at, 1) >= 0)
            ++at;
        if (at == first)
            return std::nullopt;
        // Milliseconds: the first three digits, short ones padded ("5" is 500).
        for (qsizetype i = first; i < first + 3; ++i)
            milliseconds = milliseconds * 10 + (i < at ? digits(s, i, 1) : 0);
    }

    int offset = 0;
    if (at + 1 == s.size() && s[at] == u'Z') {
        offset = 0;
    } else if (at + 6 == s.size() && (s[at] == u'+' || s[at] == u'-') && s[at + 3] == u':') {
        const int hours = digits(s, at + 1, 2);
        const int minutes = digits(s, at + 4, 2);
        if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (s[at] == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }

    const QDate date(year, month, day);
    const QTime time(hour, minute, second, milliseconds);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime moment(date, time, Qt::UTC);
    if (offset != 0)
        moment = moment.addSecs(-offset);
    return moment;
}

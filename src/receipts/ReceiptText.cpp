/*
 * Formats the small strings receipts print: the footer host name, grouped whole numbers, single
 * printf-formatted numbers and times in the system zone.
 */
#include "receipts/ReceiptText.h"

#include <QLocale>
#include <QTimeZone>
#include <QUrl>

#include <cstdio>

#ifndef TILLORY_WEB_HOST
#define TILLORY_WEB_HOST "https://tillory.app"
#endif

namespace ReceiptPainter {

QString webAddress()
{
    const QUrl url(QStringLiteral(TILLORY_WEB_HOST));
    // A value without a scheme parses with an empty host, so the whole string prints as given.
    return url.host().isEmpty() ? QStringLiteral(TILLORY_WEB_HOST) : url.host();
}

QString wholeNumber(std::int64_t value)
{
    const QString text = QLocale(QLocale::English, QLocale::UnitedStates).toString(qlonglong(value));
    return text.isEmpty() ? QString::number(value) : text;
}

QString printf0(const char* format, double value)
{
    char buffer[64];
    // Output longer than 63 characters is cut off.
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromLatin1(buffer);
}

QDateTime inSystemZone(const QDateTime& date)
{
    return date.toTimeZone(QTimeZone::systemTimeZone());
}

} // namespace ReceiptPainter

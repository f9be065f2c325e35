#include "AnalyticsListing.h"

#include <QCollator>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

struct PagingMessages {
    QString repeated;
    QString tooMany;
};

// Reads every page of one listing into `page`, one request after the other.
QCoro::Task<void> everyPage(AnalyticsAPI api, QString path, QString token, CancelToken cancel, PagingMessages messages,
                            std::function<void(const JsonValue&)> page)
{
    QSet<QString> seen;
    QString pageToken;
    for (;;) {
        cancel.check();
        if (seen.contains(pageToken))
            throw AnalyticsError(messages.repeated);
        seen.insert(pageToken);
        QList<std::pair<QString, QString>> query { { QStringLiteral("pageSize"),
                                                     QString::number(AnalyticsListing::pageSize) } };
        if (!pageToken.isEmpty())
            query.append({ QStringLiteral("pageToken"), pageToken });
        AnalyticsRequest request;
        request.request = AnalyticsAPI::prepared(
            QUrl::fromEncoded(api.endpoints().admin.toUtf8() + path.toUtf8() + '?' + AnalyticsAPI::formBody(query)),
            token);
        const JsonValue reply = co_await api.json(request, false);
        page(reply);
        pageToken = AnalyticsReplies::nextPageToken(reply);
        if (pageToken.isEmpty())
            co_return;
        if (seen.size() >= AnalyticsListing::maxPages)
            throw AnalyticsError(messages.tooMany);
    }
}

} // namespace

namespace AnalyticsListing {

QCoro::Task<std::vector<AnalyticsPropertyChoice>> properties(AnalyticsAPI api, QString token, CancelToken cancel)
{
    std::vector<AnalyticsPropertyChoice> choices;
    const auto page = [&choices](const JsonValue& reply) {
        std::vector<AnalyticsPropertyChoice> listed = AnalyticsReplies::properties(reply);
        std::move(listed.begin(), listed.end(), std::back_inserter(choices));
    };
    co_await everyPage(std::move(api), QStringLiteral("/v1beta/accountSummaries"), std::move(token), std::move(cancel),
                       { QStringLiteral("Google returned a repeated property page."),
                         QStringLiteral("Too many Google Analytics properties to load.") },
                       page);

    std::vector<AnalyticsPropertyChoice> unique;
    for (AnalyticsPropertyChoice& choice : choices) {
        if (std::find(unique.begin(), unique.end(), choice) == unique.end())
            unique.push_back(std::move(choice));
    }
    QCollator collator; // the user's locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(unique.begin(), unique.end(),
                     [&collator](const auto& a, const auto& b) { return collator.compare(a.name, b.name) < 0; });
    co_return unique;
}

QCoro::Task<std::vector<AnalyticsStreamChoice>> streams(AnalyticsAPI api, QString property, QString token,
                                                        CancelToken cancel)
{
    const QString id = AnalyticsConnection::checkedProperty(property);
    std::vector<AnalyticsStreamChoice> choices;
    const auto page = [&choices](const JsonValue& reply) {
        std::vector<AnalyticsStreamChoice> listed = AnalyticsReplies::streams(reply);
        std::move(listed.begin(), listed.end(), std::back_inserter(choices));
    };
    co_await everyPage(std::move(api), QStringLiteral("/v1beta/properties/") + id + QStringLiteral("/dataStreams"),
                       std::move(token), std::move(cancel),
                       { QStringLiteral("Google returned a repeated website page."),
                         QStringLiteral("Too many Google Analytics websites to load.") },
                       page);
    std::stable_sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) { return a.domain < b.domain; });
    co_return choices;
}

QString streamID(const QString& resourceName)
{
    const QStringList pieces = resourceName.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? resourceName : pieces.last();
}

} // namespace AnalyticsListing

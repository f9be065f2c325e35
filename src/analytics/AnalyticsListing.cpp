#include "AnalyticsListing.h"

#include <QCollator>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace {

const JsonValue* objects(const JsonValue& object, QStringView key)
{
    const JsonValue* value = object.find(key);
    if (!value || !value->isArray())
        return nullptr;
    for (const JsonValue& item : value->arrayItems()) {
        if (!item.isObject())
            return nullptr;
    }
    return value;
}

std::optional<QString> text(const JsonValue& object, QStringView key)
{
    const JsonValue* value = object.find(key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->stringValue();
}

struct PagingMessages {
    QString repeated;
    QString tooMany;
};

// Reads every page of one listing into `page`, one request after the other.
QCoro::Task<void> everyPage(AnalyticsAPI api, QString path, QString token, CancelToken cancel,
                            PagingMessages messages, std::function<void(const JsonValue&)> page)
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
        pageToken = text(reply, u"nextPageToken").value_or(QString());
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
        const JsonValue* accounts = objects(reply, u"accountSummaries");
        if (!accounts)
            return;
        for (const JsonValue& account : accounts->arrayItems()) {
            const JsonValue* properties = objects(account, u"propertySummaries");
            if (account.objectMembers().empty() || !properties)
                continue;
            const QString accountName = text(account, u"displayName").value_or(QStringLiteral("Google Analytics"));
            for (const JsonValue& property : properties->arrayItems()) {
                const std::optional<QString> resource = text(property, u"property");
                const std::optional<QString> name = text(property, u"displayName");
                if (property.objectMembers().empty() || !resource || !resource->startsWith(u"properties/") || !name)
                    throw AnalyticsError(QStringLiteral("Google returned an invalid property list."));
                choices.push_back(
                    { AnalyticsAPI::property(resource->mid(int(qstrlen("properties/")))), *name, accountName });
            }
        }
    };
    co_await everyPage(std::move(api), QStringLiteral("/v1beta/accountSummaries"), std::move(token),
                       std::move(cancel),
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
    std::stable_sort(unique.begin(), unique.end(), [&collator](const auto& a, const auto& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    co_return unique;
}

QCoro::Task<std::vector<AnalyticsStreamChoice>> streams(AnalyticsAPI api, QString property, QString token,
                                                        CancelToken cancel)
{
    const QString id = AnalyticsAPI::property(property);
    std::vector<AnalyticsStreamChoice> choices;
    const auto page = [&choices](const JsonValue& reply) {
        const JsonValue* streams = objects(reply, u"dataStreams");
        if (!streams)
            return;
        for (const JsonValue& stream : streams->arrayItems()) {
            if (stream.objectMembers().empty() || text(stream, u"type") != QStringLiteral("WEB_DATA_STREAM"))
                continue;
            const JsonValue* web = stream.find(u"webStreamData");
            const std::optional<QString> uri = web && web->isObject() ? text(*web, u"defaultUri") : std::nullopt;
            const std::optional<QString> name = text(stream, u"name");
            if (!uri || !name)
                continue;
            const QString host = QUrl(*uri).host();
            if (host.isEmpty())
                continue;
            QString domain;
            try {
                domain = AnalyticsAPI::domain(host);
            } catch (const AnalyticsError&) {
                continue;
            }
            choices.push_back({ *name, text(stream, u"displayName").value_or(domain), domain });
        }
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

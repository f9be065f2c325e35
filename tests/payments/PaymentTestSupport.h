#pragma once

// What the tests of every payment source share: a source over fresh preferences
// and a memory key store, made on first use with its callbacks recorded, the
// clock held at `now`, the stored connection list, and the pictures of its sheets.

#include "AwaitTask.h"
#include "PaymentTestDoubles.h"

#include "core/Clock.h"
#include "core/Defaults.h"
#include "core/Json.h"
#include "payments/PaymentAPI.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace testsupport {

// The largest reply body a payment source takes: 16 MiB.
inline constexpr qsizetype replyLimit = 16 * 1024 * 1024;

// The body `make(text)` gives, with `text` long enough for exactly `size` bytes.
inline QByteArray bodyOfSize(qsizetype size, const std::function<QByteArray(const QString& text)>& make)
{
    const qsizetype bare = make(QString()).size();
    QByteArray body = make(QString(size - bare, u'x'));
    EXPECT_EQ(body.size(), size);
    return body;
}

template <typename Source>
class PaymentSourceTest : public ::testing::Test {
protected:
    using Connection = std::remove_cvref_t<decltype(std::declval<Source&>().connections().front())>;

    QNetworkAccessManager manager;
    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    std::shared_ptr<TestCredentials> keys = std::make_shared<TestCredentials>();
    std::unique_ptr<Source> instance; // made by source()
    Recorder recorder;
    QDateTime now;

    explicit PaymentSourceTest(QDateTime moment)
        : now(std::move(moment))
    {
    }

    void SetUp() override
    {
        defaults = std::make_unique<Defaults>(dir.filePath(QStringLiteral("source-test.conf")));
        Clock::setNowForTesting([this] { return now; });
    }

    void TearDown() override
    {
        instance.reset();
        Clock::setNowForTesting({});
    }

    Source& source()
    {
        if (!instance) {
            instance = std::make_unique<Source>(*defaults, PaymentAPI(&manager), keys);
            recorder.attach(*instance);
        }
        return *instance;
    }

    // Stores connections in the defaults as an earlier run would have.
    void storeConnections(const std::vector<Connection>& connections)
    {
        JsonValue list = JsonValue::array();
        for (const Connection& c : connections)
            list.append(c.toJson());
        defaults->setData(QString::fromLatin1(Source::connectionsKey), list.toJson());
    }

    std::vector<Connection> storedConnections() const
    {
        std::vector<Connection> out;
        if (const auto data = defaults->data(QString::fromLatin1(Source::connectionsKey))) {
            const JsonValue list = JsonValue::parse(*data);
            for (const JsonValue& item : list.arrayItems())
                out.push_back(Connection::fromJson(item));
        }
        return out;
    }

    void syncNow(const QString& id, bool force = true) { awaitTask(source().sync(id, force)); }

    QString status(const QString& id) { return source().statuses().value(id); }
};

// A sheet drawn as it shows, at twice the size, saved for a look by eye under
// $TILLORY_SHEET_PICTURES (else `folder` in the temporary folder) as `name`.png.
inline QImage renderSheet(QWidget& sheet, const QString& folder, const QString& name)
{
    const QString pictures = qEnvironmentVariable("TILLORY_SHEET_PICTURES", QDir::tempPath() + u'/' + folder);
    QDir().mkpath(pictures);
    sheet.show();
    QCoreApplication::processEvents();
    QImage image(sheet.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    sheet.render(&image);
    image.save(pictures + u'/' + name + QStringLiteral(".png"));
    return image;
}

} // namespace testsupport

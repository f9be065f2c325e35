// Connect, reconnect, disconnect and rename of Polar connections.

#include "PolarTestSupport.h"

using namespace polar_test;

namespace {

// A second token, distinct from `token`, so a reconnect can be seen to replace the stored key.
const QString otherToken = QStringLiteral("polar_oat_2");

} // namespace

class PolarConnectTest : public PolarConnectingTest {
protected:
    // Connects and returns the failure's message, or "" on success.
    QString connectFailure(const QString& name, const QString& key, bool testMode, const QString& org = {},
                           std::optional<QString> replacing = std::nullopt, CancelToken cancel = {})
    {
        // Any thrown exception is turned into the text a user would see, and the case compares
        // that text.
        try {
            awaitTask(source().connect(name, key, testMode, org, replacing, cancel));
        } catch (const std::exception& error) {
            return paymentErrorMessage(error);
        }
        return {};
    }

    // Lets the follow-up sync of a connect finish.
    void settle()
    {
        // The follow-up sync is started from the event loop, so the events are spun first. Waiting
        // on `syncing()` straight away could see it empty before the sync has begun.
        testsupport::spin(5);
        waitUntil([&] { return source().syncing().isEmpty(); });
    }
};

TEST_F(PolarConnectTest, ConnectFindsTheOrganizationProbesStoresAndSyncs)
{
    // A blank name or token is refused before any request, as the next check on the sandbox
    // confirms.
    EXPECT_EQ(connectFailure(QStringLiteral(" \n"), QStringLiteral("t"), true),
              u"Enter a service name and access token.");
    EXPECT_EQ(connectFailure(QStringLiteral("Books"), QStringLiteral("  "), true),
              u"Enter a service name and access token.");
    EXPECT_TRUE(sandbox.requests().isEmpty());

    // Name and token are trimmed before use.
    EXPECT_EQ(connectFailure(QStringLiteral(" Books "), QStringLiteral(" polar_oat_1\n"), true), u"");
    ASSERT_EQ(source().connections().size(), 1);
    const PolarConnection made = source().connections()[0];
    EXPECT_EQ(made.name, u"Books");
    EXPECT_TRUE(made.testMode);
    EXPECT_EQ(made.organizationID, organization);
    // Import starts 30 days back: 30 × 86,400 = 2,592,000 seconds before `now`.
    EXPECT_EQ(made.importSince, now.addSecs(-30 * 86'400));
    EXPECT_FALSE(made.lastSync);
    EXPECT_EQ(keys->items.value(made.id), QString::fromLatin1(token));
    EXPECT_EQ(storedConnections().at(0).id, made.id);

    // The organization list, then one record of each list the sync reads.
    const auto requests = sandbox.requests();
    // Nothing has been stored while these requests run; the probes reach orders, refunds and
    // subscriptions with limit=1 after the organization lookup.
    ASSERT_GE(requests.size(), 4);
    EXPECT_EQ(requests[0].path, "/v1/organizations/");
    EXPECT_EQ(queryOf(requests[0]), QStringList { "limit=100" });
    const QStringList probe { QStringLiteral("organization_id=") + organization, QStringLiteral("limit=1") };
    EXPECT_EQ(requests[1].path, "/v1/orders/");
    EXPECT_EQ(queryOf(requests[1]), probe);
    EXPECT_EQ(requests[2].path, "/v1/refunds/");
    EXPECT_EQ(queryOf(requests[2]), probe);
    EXPECT_EQ(requests[3].path, "/v1/subscriptions/");
    EXPECT_EQ(queryOf(requests[3]), probe);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer polar_oat_1"));
        EXPECT_EQ(request.header("Polar-Version"), QByteArray("2026-10"));
    }
    // A test-mode connect only talks to the sandbox server.
    EXPECT_TRUE(production.requests().isEmpty());

    // Then a forced first sync.
    settle();
    // Two orders requests: the probe, then the forced sync's own read.
    EXPECT_EQ(sandbox.requests("/v1/orders/").size(), 2);
    EXPECT_EQ(source().connections()[0].lastSync, now);

    // The same organization again in the sandbox is refused; in production it is another connection.
    EXPECT_EQ(connectFailure(QStringLiteral("Again"), QStringLiteral("t2"), true),
              u"This Polar organization is already connected.");
    // The same organization with testMode false succeeds and is added as a second connection.
    EXPECT_EQ(connectFailure(QStringLiteral("Live"), QStringLiteral("t2"), false), u"");
    EXPECT_EQ(source().connections().size(), 2);
}

TEST_F(PolarConnectTest, TheOrganizationIsTheOnlyOneOrTheOneNamed)
{
    const QString several = QStringLiteral(
        "Use an Organization Access Token for one organization, or enter its Organization ID below.");
    const struct {
        const char* name;
        QByteArray list;
        QString org;
        QString failure;
    } cases[] = {
        { "none", page({}), {}, several },
        { "two", page({ organizationObject(), organizationObject(otherOrganization) }), {}, several },
        { "one of many pages", page({ organizationObject() }, 2), {}, several },
        { "not a UUID", page({ organizationObject() }), QStringLiteral("acme"),
          QStringLiteral("Enter a valid Polar Organization ID.") },
        { "named, one of two",
          page({ organizationObject(), organizationObject(otherOrganization) }),
          QStringLiteral("  ") + organization.toUpper() + QStringLiteral(" \n"),
          {} },
    };
    // The named organization is asked for itself, and answers in lower case.
    sandbox.route("GET", "/v1/organizations/" + organization.toUpper().toUtf8(),
                  FixtureServer::Response::json(organizationObject().toJson()));
    // Each case replaces the organization list before connecting. Only the last case names an
    // organization the list holds, so exactly one connection results, and it is stored under the
    // lower-case id.
    for (const auto& k : cases) {
        sandbox.route("GET", "/v1/organizations/", FixtureServer::Response::json(k.list));
        EXPECT_EQ(connectFailure(QStringLiteral("Books"), QString::fromLatin1(token), true, k.org), k.failure)
            << k.name;
    }
    ASSERT_EQ(source().connections().size(), 1);
    EXPECT_EQ(source().connections()[0].organizationID, organization);

    // A refused token is reported before a bad organization id.
    sandbox.route("GET", "/v1/organizations/", FixtureServer::Response::withStatus(401));
    // With a 401 and the malformed id "acme", the token error is the one reported.
    EXPECT_EQ(connectFailure(QStringLiteral("Books"), QStringLiteral("bad"), true, QStringLiteral("acme")),
              u"Reconnect Polar with a valid key for this environment.");
    // A named organization the token cannot see.
    sandbox.route("GET", "/v1/organizations/", FixtureServer::Response::json(page({})));
    // The token's list is empty, and asking for the named organization yields an HTTP 404 sync
    // failure.
    EXPECT_EQ(connectFailure(QStringLiteral("Books"), QStringLiteral("t"), true, otherOrganization),
              u"Polar could not sync (HTTP 404).");
}

TEST_F(PolarConnectTest, NothingIsStoredWhenAProbeFailsOrTheConnectIsCancelled)
{
    // A 403 on the refunds probe stops the connect at that point.
    sandbox.route("GET", "/v1/refunds/", FixtureServer::Response::withStatus(403));
    EXPECT_EQ(connectFailure(QStringLiteral("Books"), QString::fromLatin1(token), true),
              u"Polar denied access. Check the key's read permissions and reconnect.");
    // The subscriptions probe is never sent, and neither the connection nor the key is kept.
    EXPECT_TRUE(sandbox.requests("/v1/subscriptions/").isEmpty());
    EXPECT_TRUE(source().connections().isEmpty());
    EXPECT_TRUE(keys->items.isEmpty());

    serve(sandbox, {});
    CancelToken cancel;
    FixtureServer::Response slow = FixtureServer::Response::json(page({}));
    slow.delayMs = 200;
    sandbox.route("GET", "/v1/orders/", slow);
    // The cancel fires at 50 ms while the orders probe is held for 200 ms, so the connect ends as
    // "cancelled". Nothing is written to the defaults.
    QTimer::singleShot(50, [cancel]() mutable { cancel.cancel(); });
    EXPECT_EQ(connectFailure(QStringLiteral("Books"), QString::fromLatin1(token), true, {}, std::nullopt, cancel),
              u"cancelled");
    EXPECT_TRUE(source().connections().isEmpty());
    EXPECT_TRUE(keys->items.isEmpty());
    EXPECT_FALSE(defaults->data(QString::fromLatin1(PolarPayments::connectionsKey)));

    // A keyring that refuses the save fails the connect, and the connection is not listed.
    keys->refuseSave = true;
    serve(sandbox, {});
    EXPECT_EQ(connectFailure(QStringLiteral("Books"), QString::fromLatin1(token), true),
              u"The API key could not be saved to the system keyring.");
    EXPECT_TRUE(source().connections().isEmpty());
}

TEST_F(PolarConnectTest, ReconnectKeepsTheConnectionAndTheCheckpointsOfItsLatestSync)
{
    PolarConnection c = connection();
    c.lastSale = now.addSecs(-7200);
    storeConnections({ c });
    source();

    // Another organization or environment is refused.
    sandbox.route("GET", "/v1/organizations/",
                  FixtureServer::Response::json(page({ organizationObject(otherOrganization) })));
    const QString refused = QStringLiteral(
        "Reconnect with a token for the same organization and environment. Use Add service for a different account.");
    // The same refusal is given for another organization in the sandbox, in production, and for an
    // id with no connection. The stored key stays `token`.
    EXPECT_EQ(connectFailure(QStringLiteral("Books"), otherToken, true, {}, c.id), refused);
    EXPECT_EQ(connectFailure(QStringLiteral("Books"), otherToken, false, {}, c.id), refused);
    EXPECT_EQ(connectFailure(QStringLiteral("Books"), otherToken, true, {}, QStringLiteral("gone")), refused);
    EXPECT_EQ(keys->items.value(c.id), QString::fromLatin1(token));

    // A whole sync runs while the token is proven and moves the checkpoints
    // on; the reconnect keeps them rather than those of before.
    sandbox.route("GET", "/v1/organizations/", FixtureServer::Response::json(page({ organizationObject() })));
    // The orders probe's reply runs a whole forced sync first. The reconnect must then keep the
    // checkpoints that sync wrote, with lastSync at `now`, not those it read before proving the
    // token.
    sandbox.route("GET", "/v1/orders/", "organization_id=" + organization + "&limit=1",
                  [&](const FixtureServer::Request&) {
                      awaitTask(source().sync(c.id, true));
                      return FixtureServer::Response::json(page({}));
                  });
    // The new name is trimmed. The id and importSince stay, while the key becomes otherToken.
    EXPECT_EQ(connectFailure(QStringLiteral(" New name "), otherToken, true, {}, c.id), u"");
    ASSERT_EQ(source().connections().size(), 1);
    const PolarConnection after = source().connections()[0];
    EXPECT_EQ(after.id, c.id);
    EXPECT_EQ(after.name, u"New name");
    EXPECT_EQ(after.importSince, c.importSince);
    EXPECT_EQ(after.lastSync, now);
    EXPECT_EQ(storedConnections().at(0).lastSync, now);
    EXPECT_EQ(keys->items.value(c.id), otherToken);
    settle();
}

TEST_F(PolarConnectTest, AReconnectWaitsForTheRunningSync)
{
    PolarConnection c = connection();
    storeConnections({ c });
    // The sync's first page never comes while the test runs.
    FixtureServer::Response stalled = FixtureServer::Response::json(page({}));
    // The sync's first page is held for 60 seconds. Only that query is matched, so probes with
    // limit=1 get their usual replies.
    stalled.delayMs = 60'000;
    sandbox.route("GET", "/v1/orders/",
                  "organization_id=" + organization + "&page=1&limit=100&paid=true&sorting=-created_at", stalled);
    // The sync task is started and left running, which puts the id in `syncing()`.
    source().sync(c.id, true);
    ASSERT_TRUE(source().syncing().contains(c.id));
    // A reconnect during the sync is refused, and the stored key is left unchanged.
    EXPECT_EQ(connectFailure(QStringLiteral("Books"), otherToken, true, {}, c.id),
              u"Wait for the current sync to finish before reconnecting.");
    EXPECT_EQ(keys->items.value(c.id), QString::fromLatin1(token));
}

TEST_F(PolarConnectTest, DisconnectAndRename)
{
    PolarConnection a = connection(QStringLiteral("A"));
    PolarConnection b = connection(QStringLiteral("B"), false);
    storeConnections({ a, b });

    // A name is trimmed; a blank name and an unknown id change nothing. Only "New" reaches the
    // stored list.
    source().rename(a.id, QStringLiteral("  New\n"));
    source().rename(a.id, QStringLiteral("   "));
    source().rename(QStringLiteral("nobody"), QStringLiteral("X"));
    EXPECT_EQ(storedConnections().at(0).name, u"New");

    // A refused key removal throws DodoError and keeps both connections listed.
    keys->refuseRemove = true;
    EXPECT_THROW(awaitTask(source().disconnect(a.id)), DodoError);
    EXPECT_EQ(source().connections().size(), 2);
    keys->refuseRemove = false;
    // Once the removal succeeds, only `b` is stored and the key of `a` is gone.
    awaitTask(source().disconnect(a.id));
    ASSERT_EQ(storedConnections().size(), 1u);
    EXPECT_EQ(storedConnections()[0].id, b.id);
    EXPECT_FALSE(keys->items.contains(a.id));
}

// Connect, reconnect, disconnect and rename of Dodo Payments connections.

#include "DodoTestSupport.h"

using namespace dodo_test;

// Shared fixture for connect, reconnect, disconnect and rename, built on DodoTest's test and live
// fixture servers, key store and stored defaults.
class DodoConnectTest : public DodoTest {
protected:
    void SetUp() override
    {
        DodoTest::SetUp();
        // Both the test and the live server get list routes before each case, so probes and
        // follow-up syncs are answered.
        serveLists(test, {});
        serveLists(live, {});
    }

    // Connects and returns the failure's message, or "" on success.
    QString connectFailure(const QString& name, const QString& key, bool testMode, const QString& brand,
                           std::optional<QString> replacing = std::nullopt)
    {
        // Both error types are turned into their message, so each case compares a single string.
        // An empty string means success.
        try {
            awaitTask(source().connect(name, key, testMode, brand, replacing));
        } catch (const DodoError& error) {
            return error.message();
        } catch (const PaymentAPIError& error) {
            return error.message();
        }
        return {};
    }

    // Lets the follow-up sync of a connect finish.
    void settle()
    {
        // The sync is started from the event loop, so waitUntil alone could see an empty syncing
        // set before the sync has begun.
        spin(5); // the sync starts from the event loop
        waitUntil([&] { return source().syncing().isEmpty(); });
    }
};

TEST_F(DodoConnectTest, ConnectProbesTrimsStoresAndSyncs)
{
    // A name or key made only of whitespace is refused before any request. The requests check
    // below proves no probe was sent.
    EXPECT_EQ(connectFailure(QStringLiteral("  \n"), QStringLiteral("key"), true, {}),
              u"Enter a service name and API key.");
    EXPECT_EQ(connectFailure(QStringLiteral("Shop"), QStringLiteral(" \t\n "), true, {}),
              u"Enter a service name and API key.");
    EXPECT_TRUE(test.requests().isEmpty());

    // Name, key and brand are trimmed before use: the stored name, the keyring value and the
    // Authorization header all lack the padding.
    EXPECT_EQ(connectFailure(QStringLiteral("  Tiny Studio "), QStringLiteral("dodo_secret\n"), true,
                             QStringLiteral(" bra_1 ")),
              u"");
    ASSERT_EQ(source().connections().size(), 1);
    const DodoConnection made = source().connections()[0];
    EXPECT_EQ(made.name, u"Tiny Studio");
    EXPECT_TRUE(made.testMode);
    EXPECT_EQ(made.brandID, u"bra_1");
    // The new id is 36 characters in upper case, the length of a hyphenated UUID.
    EXPECT_EQ(made.id, made.id.toUpper());
    EXPECT_EQ(made.id.size(), 36);
    EXPECT_FALSE(made.lastSync);
    EXPECT_EQ(made.connectedAt, now);
    EXPECT_EQ(keys->items.value(made.id), u"dodo_secret");
    ASSERT_EQ(storedConnections().size(), 1u);
    EXPECT_EQ(storedConnections()[0].id, made.id);

    // Three probes of one record each, with the trimmed key and the brand where it applies.
    const auto requests = test.requests();
    ASSERT_GE(requests.size(), 3);
    EXPECT_EQ(requests[0].path, "/payments");
    // The brand is added to the payments and subscriptions probes but not to the refunds probe.
    EXPECT_EQ(queryOf(requests[0]), (QStringList { "page_size=1", "brand_id=bra_1" }));
    EXPECT_EQ(requests[1].path, "/refunds");
    EXPECT_EQ(queryOf(requests[1]), QStringList { "page_size=1" });
    EXPECT_EQ(requests[2].path, "/subscriptions");
    EXPECT_EQ(queryOf(requests[2]), (QStringList { "page_size=1", "brand_id=bra_1" }));
    for (const auto& request : requests)
        EXPECT_EQ(request.header("Authorization"), std::optional<QByteArray>("Bearer dodo_secret"));
    // A test-mode connect never touches the live server.
    EXPECT_TRUE(live.requests().isEmpty());

    // Then a forced first sync, which records without printing.
    settle();
    // The second /payments request comes from the follow-up sync, which asks for pages of 100
    // instead of the probe's single record.
    ASSERT_EQ(test.requests("/payments").size(), 2);
    EXPECT_EQ(test.requests("/payments")[1].queryValue(QStringLiteral("page_size")), std::optional<QString>("100"));
    EXPECT_EQ(source().connections()[0].lastSync, now);
}

TEST_F(DodoConnectTest, TheSameKeyConnectsAgainOnlyForAnotherNamedBrand)
{
    DodoConnection branded = connection(QStringLiteral("B1"), QStringLiteral("bra_1"));
    DodoConnection liveOne = connection(QStringLiteral("Live"), {}, false);
    storeConnections({ branded, liveOne });
    // The stored branded connection uses apiKey in test mode for bra_1. The live one uses it for
    // all brands.
    const QString duplicate = QStringLiteral(
        "This account or brand is already connected. Use a different brand ID to add another service.");

    EXPECT_EQ(connectFailure(QStringLiteral("X"), QString::fromLatin1(apiKey), true, QStringLiteral("bra_1")),
              duplicate);
    // With no brand, the new connection would cover every brand, bra_1 included, so it collides
    // with the branded one.
    EXPECT_EQ(connectFailure(QStringLiteral("X"), QString::fromLatin1(apiKey), true, {}), duplicate);
    // Another key, or the other environment, is no duplicate.
    EXPECT_EQ(connectFailure(QStringLiteral("Other key"), QStringLiteral("other"), true, QStringLiteral("bra_1")), u"");
    EXPECT_TRUE(test.requests().size() >= 3);
    // A live connection of all brands blocks every live brand, never a test one.
    EXPECT_EQ(connectFailure(QStringLiteral("X"), QString::fromLatin1(apiKey), false, QStringLiteral("bra_9")),
              duplicate);
    // Same key and test mode, but bra_2 is not covered by the bra_1 connection, so it is accepted.
    EXPECT_EQ(connectFailure(QStringLiteral("B2"), QString::fromLatin1(apiKey), true, QStringLiteral("bra_2")), u"");
    settle();
    // Four connections: the two stored ones plus "Other key" and "B2". The reads count shows the
    // duplicate check reads each stored key once across all five attempts.
    EXPECT_EQ(source().connections().size(), 4);
    // Each stored key was read once.
    EXPECT_EQ(keys->reads, 2);

    // A connection whose key could not be read in this run is no duplicate.
    DodoConnection unreadable = connection(QStringLiteral("Lost"), {}, false);
    // The key is removed so that reading it fails. After the reset, the source is built again from
    // the stored list, which now holds only "Lost".
    keys->items.remove(unreadable.id);
    storeConnections({ unreadable });
    instance.reset();
    // The sync reads the key and fails, so the later connect cannot compare against it and accepts
    // the same key. The count of two is "Lost" plus "Again".
    awaitTask(source().sync(unreadable.id, false)); // the read fails
    EXPECT_EQ(connectFailure(QStringLiteral("Again"), QString::fromLatin1(apiKey), false, {}), u"");
    settle();
    EXPECT_EQ(source().connections().size(), 2);
}

TEST_F(DodoConnectTest, ReconnectKeepsTheConnectionOrRefusesAnotherBrandOrEnvironment)
{
    DodoConnection existing = connection(QStringLiteral("Old name"), QStringLiteral("bra_1"));
    existing.lastSync = now.addSecs(-3600);
    existing.lastSale = now.addSecs(-7200);
    DodoConnection twin = connection(QStringLiteral("Twin"), QStringLiteral("bra_1"));
    keys->items.insert(twin.id, QStringLiteral("new_key"));
    storeConnections({ existing, twin });
    const QString elsewhere = QStringLiteral("Use Add service for a different environment or brand.");

    // A reconnect must keep environment and brand: live instead of test, bra_2 instead of bra_1,
    // and no brand instead of bra_1 are all refused.
    EXPECT_EQ(
        connectFailure(QStringLiteral("N"), QStringLiteral("new_key"), false, QStringLiteral("bra_1"), existing.id),
        elsewhere);
    EXPECT_EQ(
        connectFailure(QStringLiteral("N"), QStringLiteral("new_key"), true, QStringLiteral("bra_2"), existing.id),
        elsewhere);
    EXPECT_EQ(connectFailure(QStringLiteral("N"), QStringLiteral("new_key"), true, {}, existing.id), elsewhere);
    // These refusals happen before any probe is sent.
    EXPECT_TRUE(test.requests().isEmpty());

    // No duplicate check: the twin's key is accepted for the reconnected connection.
    EXPECT_EQ(connectFailure(QStringLiteral(" New name "), QStringLiteral("new_key"), true, QStringLiteral("bra_1"),
                             existing.id),
              u"");
    // The twin shares key and brand, yet the reconnect succeeds. The existing connection keeps its
    // id and lastSale and takes the new name and key.
    ASSERT_EQ(source().connections().size(), 2);
    const DodoConnection& kept = source().connections()[0];
    EXPECT_EQ(kept.id, existing.id);
    EXPECT_EQ(kept.name, u"New name");
    EXPECT_EQ(kept.lastSale, existing.lastSale);
    EXPECT_EQ(keys->items.value(existing.id), u"new_key");
    // The follow-up sync starts 2,592,000 seconds (30 days) before the old lastSync, not from
    // scratch.
    settle();
    // The follow-up sync continues from the checkpoint.
    EXPECT_EQ(test.requests("/payments").last().queryValue(QStringLiteral("created_at_gte")),
              std::optional<QString>(existing.lastSync->addSecs(-2'592'000).toString(Qt::ISODate)));

    // A reconnect of a connection that is gone adds a new one.
    EXPECT_EQ(connectFailure(QStringLiteral("Back"), QStringLiteral("k3"), true, {}, QStringLiteral("GONE")), u"");
    // "GONE" matches no connection, so a new one with a fresh id and connectedAt is appended as
    // the third entry.
    settle();
    ASSERT_EQ(source().connections().size(), 3);
    EXPECT_NE(source().connections()[2].id, u"GONE");
    EXPECT_EQ(source().connections()[2].name, u"Back");
    EXPECT_EQ(source().connections()[2].connectedAt, now);
}

TEST_F(DodoConnectTest, ReconnectRacingADisconnectStoresTheConnectionAgain)
{
    DodoConnection existing = connection(QStringLiteral("Shop"));
    existing.lastSync = now.addSecs(-3600);
    storeConnections({ existing });
    // Only the refunds probe (page_size=1) is delayed by 200 ms, which leaves time to disconnect
    // in the middle of the connect.
    test.route("GET", "/refunds", QStringLiteral("page_size=1"), [](const FixtureServer::Request& r) {
        FixtureServer::Response response = listHandler({})(r);
        response.delayMs = 200;
        return response;
    });
    auto running = source().connect(QStringLiteral("Shop"), QStringLiteral("fresh"), true, {}, existing.id);
    // The disconnect waits until the refunds probe is in flight, so it lands between probes.
    ASSERT_TRUE(waitUntil([&] { return test.requests("/refunds").size() == 1; }));
    awaitTask(source().disconnect(existing.id));
    EXPECT_TRUE(source().connections().isEmpty());
    // The finished reconnect stores the connection again under its old id with its old lastSync
    // and the new key. It is not lost to the disconnect.
    awaitTask(std::move(running));
    ASSERT_EQ(source().connections().size(), 1);
    EXPECT_EQ(source().connections()[0].id, existing.id);
    EXPECT_EQ(source().connections()[0].lastSync, existing.lastSync);
    EXPECT_EQ(keys->items.value(existing.id), u"fresh");
    settle();
}

TEST_F(DodoConnectTest, NothingIsStoredWhenAProbeFailsOrTheConnectIsCancelled)
{
    // Payments can be read, refunds cannot.
    test.route("GET", "/refunds", statusReply(403));
    // Payments succeed and refunds get 403, which gives the permission message.
    EXPECT_EQ(connectFailure(QStringLiteral("Shop"), QStringLiteral("k"), true, {}),
              u"Dodo Payments denied access. Check the key's read permissions and reconnect.");
    // A 401 on payments gives the invalid-key message. Subscriptions were never requested in
    // either case, so probing stops at the first failure.
    test.route("GET", "/payments", statusReply(401));
    EXPECT_EQ(connectFailure(QStringLiteral("Shop"), QStringLiteral("k"), true, {}),
              u"Reconnect Dodo Payments with a valid key for this environment.");
    EXPECT_TRUE(test.requests("/subscriptions").isEmpty());
    EXPECT_TRUE(source().connections().isEmpty());
    EXPECT_TRUE(keys->items.isEmpty());
    // After a failed probe, nothing reaches memory, the keyring or stored defaults.
    EXPECT_FALSE(defaults->isStored(QStringLiteral("dodoConnections")));

    // Cancelled while a probe is in flight.
    serveLists(test, {});
    // The subscriptions probe is delayed by 150 ms, so cancel lands while the last probe is in
    // flight.
    test.route("GET", "/subscriptions", [](const FixtureServer::Request& r) {
        FixtureServer::Response response = listHandler({})(r);
        response.delayMs = 150;
        return response;
    });
    CancelToken token;
    auto running = source().connect(QStringLiteral("Shop"), QStringLiteral("k"), true, {}, std::nullopt, token);
    ASSERT_TRUE(waitUntil([&] { return test.requests("/subscriptions").size() == 1; }));
    token.cancel();
    // Cancellation surfaces as Cancelled, not as a DodoError, and leaves nothing stored.
    EXPECT_THROW(awaitTask(std::move(running)), Cancelled);
    EXPECT_TRUE(source().connections().isEmpty());
    EXPECT_TRUE(keys->items.isEmpty());

    // The keyring refuses the key.
    serveLists(test, {});
    // When the keyring refuses the save, its message is returned and no connection remains in
    // memory or in storage.
    keys->refuseSave = true;
    EXPECT_EQ(connectFailure(QStringLiteral("Shop"), QStringLiteral("k"), true, {}),
              u"The API key could not be saved to the system keyring.");
    EXPECT_TRUE(source().connections().isEmpty());
    EXPECT_FALSE(defaults->isStored(QStringLiteral("dodoConnections")));
}

TEST_F(DodoConnectTest, DisconnectAndRename)
{
    DodoConnection a = connection(QStringLiteral("A"));
    DodoConnection b = connection(QStringLiteral("B"));
    storeConnections({ a, b });
    // A failing sync of A leaves a status and a retry attempt, which a disconnect must clear.
    test.route("GET", "/payments", statusReply(500));
    awaitTask(source().sync(a.id, true));
    ASSERT_TRUE(source().statuses().contains(a.id));
    ASSERT_TRUE(source().retry().attempts.contains(a.id));

    // The keyring refuses: everything stays.
    keys->refuseRemove = true;
    // A keyring refusal aborts the disconnect with DodoError. The connection, its status and its
    // key all stay.
    EXPECT_THROW(awaitTask(source().disconnect(a.id)), DodoError);
    EXPECT_EQ(source().connections().size(), 2);
    EXPECT_TRUE(source().statuses().contains(a.id));
    EXPECT_TRUE(keys->items.contains(a.id));

    keys->refuseRemove = false;
    // A successful disconnect removes the connection, its status, its retry attempts and dates,
    // its key and its stored entry.
    awaitTask(source().disconnect(a.id));
    ASSERT_EQ(source().connections().size(), 1);
    EXPECT_EQ(source().connections()[0].id, b.id);
    EXPECT_FALSE(source().statuses().contains(a.id));
    EXPECT_FALSE(source().retry().attempts.contains(a.id));
    EXPECT_FALSE(source().retry().dates.contains(a.id));
    EXPECT_FALSE(keys->items.contains(a.id));
    EXPECT_EQ(storedConnections().size(), 1u);

    // The name is trimmed before it is kept and saved.
    source().rename(b.id, QStringLiteral("  Renamed\n"));
    EXPECT_EQ(source().connections()[0].name, u"Renamed");
    EXPECT_EQ(storedConnections()[0].name, u"Renamed");
    // A marker is written straight into storage. If either rename below saved, it would overwrite
    // the marker.
    defaults->setData(QStringLiteral("dodoConnections"), "marker");
    // A blank name and an unknown id are both ignored.
    source().rename(b.id, QStringLiteral(" \n"));
    source().rename(QStringLiteral("UNKNOWN"), QStringLiteral("X"));
    EXPECT_EQ(source().connections()[0].name, u"Renamed");
    EXPECT_EQ(defaults->data(QStringLiteral("dodoConnections")), std::optional<QByteArray>("marker")); // nothing saved
}

#pragma once

// The analytics client over the local Google, an in-memory keyring and a
// throw-away defaults file, made again on first use after `client.reset()`
// (a restart: nothing cached).

#include "AnalyticsTestSupport.h"

#include "analytics/GoogleAnalytics.h"
#include "core/Defaults.h"
#include "ledger/SalesSummary.h"

#include "CredentialTestDoubles.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace analytics_test {

class AnalyticsClientFixture : public ::testing::Test {
protected:
    QTemporaryDir folder;
    std::unique_ptr<Defaults> defaults = std::make_unique<Defaults>(folder.filePath("defaults.conf"));
    std::shared_ptr<testsupport::TestCredentials> keys = std::make_shared<testsupport::TestCredentials>();
    LocalGoogle google;
    // The application's OAuth client; none unless a test sets one.
    std::optional<GoogleOAuthConfiguration> oauthConfiguration;
    std::unique_ptr<GoogleAnalytics> client;
    std::vector<SalesSummary> delivered;

    GoogleAnalytics& analytics()
    {
        if (!client) {
            client = std::make_unique<GoogleAnalytics>(*defaults, keys, google.api(), oauthConfiguration);
            client->deliver = [this](const SalesSummary& summary) { delivered.push_back(summary); };
        }
        return *client;
    }

    QByteArray stored() const { return defaults->data(GoogleAnalytics::connectionsKey).value_or("absent"); }
};

} // namespace analytics_test

/*
 * Runs the payment sources against fixture routes in four phases that share one Context, in a
 * fixed order. The Dodo phase connects, syncs, replays and fails a sync. The Stripe phase first
 * reads what that last Dodo sync left, then does the same for Stripe. Recovery checks a restarted
 * history, a rejected over-refund and the router's record of request methods. The queue phase
 * drives PaperNotifications through grouping, the visible limit, pausing, a restart and quiet
 * hours. verify() sets the throw-away preferences first; run() wraps it in SelfCheck::runAsync
 * with the suite.
 */
#include "PaymentChecks.h"

#include "checks/CheckReports.h"
#include "checks/PaymentFixtures.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "core/DodoError.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"
#include "ledger/SummaryCalendar.h"
#include "net/Credentials.h"
#include "net/ServiceURLs.h"
#include "payments/dodo/DodoPayments.h"
#include "payments/stripe/StripePayments.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/PaperNotifications.h"

#include <QCoroTimer>
#include <QDir>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>

namespace PaymentChecks {

namespace {

    namespace Keys = TilloryPreferences;
    using PaymentFixtures::object;
    using namespace std::chrono_literals;

    // How often waitForFirstSync looks at the first connection again while its first sync is
    // running.
    constexpr auto firstSyncPoll = 10ms;

    // Fixture keys in the forms the sources accept; none reaches a real service.
    const QString dodoKey = QStringLiteral("dodo_fixture_key");
    // The refusal checks use otherStripeKey and unrestrictedKey only; stripeKey is the one that
    // connects.
    const QString stripeKey = QStringLiteral("rk_test_fixtureFixtureFixture01");
    const QString otherStripeKey = QStringLiteral("rk_test_fixtureFixtureFixture02");
    const QString unrestrictedKey = QStringLiteral("sk_test_fixtureFixtureFixture03");

    // dodoName is the connection name; stripeName is also the name the daily summaries are asked
    // for.
    const QString dodoName = QStringLiteral("Dodo fixture");
    const QString stripeName = QStringLiteral("Stripe fixture");

    // One sale handed to the receive callback: its key, and the notify flag the source passed with
    // it.
    struct Received {
        QString key;
        bool notify = false;
    };

    // What the phases share, in the order it is taken down: the sources first,
    // then the history and the transport they use.
    struct Context {
        // history is built from this->folder, the member: the folder parameter has already been
        // moved into it by then, and members are set in declaration order.
        Context(SelfCheck::Run& run, Defaults& defaults, QString folder, std::chrono::milliseconds bound)
            : run(run)
            , defaults(defaults)
            , folder(std::move(folder))
            , bound(bound)
            , history(defaults, this->folder)
        {
        }

        // The body runs before any member is destroyed. The sources hold callbacks that capture
        // history and received by reference, so they go first. Pending replies are cancelled
        // before session itself is destroyed.
        ~Context()
        {
            stripe.reset();
            dodo.reset();
            session.cancelAll();
        }

        SelfCheck::Run& run;
        Defaults& defaults;
        QString folder;
        // How long one connect or sync may take.
        std::chrono::milliseconds bound;
        SalesHistory history;
        FixtureTransport session;
        // Bound to session's own router; session is declared just above, so it exists when this
        // reference is set.
        FixtureRouter& router = session.router();
        // Route prefixes: wherever the base addresses point, the router sees their host.
        QString dodoPrefix = FixtureRouter::prefix(ServiceURLs::dodoTest());
        // Stripe routes are keyed under the /v1/ path, so the Stripe phase adds bare names such as
        // "charges" to this prefix.
        QString stripePrefix = FixtureRouter::prefix(ServiceURLs::stripe()) + QStringLiteral("/v1/");
        QDateTime setUp = Clock::now();
        // One local calendar day before set-up, kept in UTC; it dates the Dodo subscription's
        // creation and the Stripe charge.
        QDateTime dayBefore = setUp.toLocalTime().addDays(-1).toUTC();
        // Every sale handed to a receive callback, in order, from both sources.
        std::vector<Received> received;

        std::unique_ptr<DodoPayments> dodo;
        QString dodoID;
        std::optional<QDateTime> dodoFirstSync;
        std::unique_ptr<StripePayments> stripe;
        QString stripeID;
    };

    // Dodo list endpoints answer with their entries under "items".
    JsonValue itemsBody(JsonValue::Array items)
    {
        return object({ { QStringLiteral("items"), JsonValue(std::move(items)) } });
    }

    // A Stripe list page; has_more true makes the source request the ":after=" route of the last
    // entry's id.
    JsonValue page(bool hasMore, JsonValue::Array data)
    {
        return object(
            { { QStringLiteral("has_more"), hasMore }, { QStringLiteral("data"), JsonValue(std::move(data)) } });
    }

    JsonValue errorBody(const char* text)
    {
        return object({ { QStringLiteral("error"), text } });
    }

    // One line of 1200 with 150 tax, in USD, for each Dodo payment the routes serve.
    JsonValue dodoLines()
    {
        return object({ { QStringLiteral("currency"), "USD" },
                        { QStringLiteral("items"),
                          JsonValue(JsonValue::Array { object({ { QStringLiteral("name"), "Plan" },
                                                                { QStringLiteral("amount"), 1200 },
                                                                { QStringLiteral("tax"), 150 } }) }) } });
    }

    // A refund of 3000 in EUR against ch_fixture; the Stripe phase serves it at each sync, so
    // later syncs have to dedupe it.
    JsonValue stripeRefund(const QDateTime& created)
    {
        return object({ { QStringLiteral("id"), "re_fixture" },
                        { QStringLiteral("charge"), "ch_fixture" },
                        { QStringLiteral("created"), PaymentFixtures::unixSeconds(created) },
                        { QStringLiteral("amount"), 3000 },
                        { QStringLiteral("currency"), "eur" },
                        { QStringLiteral("status"), "succeeded" } });
    }

    struct PlanItem {
        const char* id;
        const char* currency;
        int quantity;
        int unitAmount;
        const char* interval;
        const char* usage;
    };

    // One subscription with a single item at quantity × unit_amount per interval; discounts, when
    // given, go in as the "discounts" member.
    JsonValue subscription(const char* id, const PlanItem& plan, const QDateTime& periodEnd,
                           std::optional<JsonValue> discounts = std::nullopt)
    {
        const JsonValue price = object({ { QStringLiteral("currency"), plan.currency },
                                         { QStringLiteral("unit_amount"), plan.unitAmount },
                                         { QStringLiteral("recurring"),
                                           object({ { QStringLiteral("interval"), plan.interval },
                                                    { QStringLiteral("interval_count"), 1 },
                                                    { QStringLiteral("usage_type"), plan.usage } }) },
                                         { QStringLiteral("tax_behavior"), "exclusive" } });
        const JsonValue item = object({ { QStringLiteral("id"), plan.id },
                                        { QStringLiteral("quantity"), plan.quantity },
                                        { QStringLiteral("price"), price } });
        std::vector<JsonValue::Member> members { { QStringLiteral("id"), id },
                                                 { QStringLiteral("status"), "active" },
                                                 { QStringLiteral("currency"), plan.currency },
                                                 { QStringLiteral("cancel_at_period_end"), false },
                                                 { QStringLiteral("current_period_end"),
                                                   PaymentFixtures::unixSeconds(periodEnd) },
                                                 { QStringLiteral("items"), page(false, { item }) } };
        if (discounts)
            members.emplace_back(QStringLiteral("discounts"), std::move(*discounts));
        return object(std::move(members));
    }

    // The five callbacks of a source, onto the check's history.
    void wire(PaymentSource& source, SalesHistory& history, std::vector<Received>& received)
    {
        source.hasImported = [&history](const QString& key) { return history.hasImported(key); };
        source.hasRefund = [&history](const QString& key) { return history.hasRefund(key); };
        // Every received sale is recorded, so the history's sale count and received.size() grow
        // together.
        source.receive = [&history, &received](const Order& order, const QString& key, bool notify) {
            received.push_back(Received { key, notify });
            history.record(order, false, key, false);
        };
        source.receiveRefund = [&history](const QString& refundKey, const QString& saleKey, const QDateTime& date,
                                          const Decimal& amount, const QString& currency, bool,
                                          const std::optional<Decimal>&) {
            // The history allocates the tax itself: that allocation is what the check proves.
            history.recordRefund(refundKey, saleKey, date, amount, currency, std::nullopt);
        };
        source.receiveSubscriptions = [&history](const SubscriptionCollection& collection) {
            history.updateSubscriptions(collection);
        };
    }

    // The source's first connection; its absence ends the run with a sentence.
    template <typename Source>
    auto firstConnection(const Source& source, const QString& provider)
    {
        if (source.connections().isEmpty())
            throw DodoError(QStringLiteral("The %1 fixture connection was not stored.").arg(provider));
        return source.connections().first();
    }

    // Until the first sync of the first connection is over: it completed, or it
    // failed and said why. Goes on after the bound either way; the checks then fail
    // on their own conditions.
    template <typename Source>
    QCoro::Task<> waitForFirstSync(const Source& source, QString provider, std::chrono::milliseconds bound)
    {
        // The deadline is taken once; each poll gets a fresh copy of the connection. It ends on a
        // recorded lastSync, on a status for its id, or on the deadline, checking every
        // firstSyncPoll.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto first = firstConnection(source, provider);
            if (first.lastSync || source.statuses().contains(first.id) || std::chrono::steady_clock::now() >= deadline)
                co_return;
            co_await QCoro::sleepFor(firstSyncPoll);
        }
    }

    // Only the first snapshot is read, which in the Dodo phase is the Dodo one; no snapshot gives
    // nullopt, which never equals Decimal(10).
    std::optional<Decimal> firstMRR(const SalesHistory& history, const QString& currency)
    {
        if (history.subscriptionCollections().empty())
            return std::nullopt;
        return history.subscriptionCollections().front().mrr(currency, Clock::now());
    }

    // nullptr when no snapshot has this service id, which the callers' checks count as a failure.
    const SubscriptionCollection* snapshotOf(const SalesHistory& history, const QString& serviceID)
    {
        for (const SubscriptionCollection& collection : history.subscriptionCollections()) {
            if (collection.serviceID == serviceID)
                return &collection;
        }
        return nullptr;
    }

    // A paid figure, when present, wins over one computed from subtotal and vatRate.
    Decimal orderTax(const Order& order)
    {
        return order.paidTax ? *order.paidTax : order.subtotal() * order.vatRate;
    }

    Decimal orderTotal(const Order& order)
    {
        return order.paidTotal ? *order.paidTotal : order.subtotal() + orderTax(order);
    }

    // An image that cannot be encoded writes nothing; the write's own result is not checked.
    void writeRefundPicture(const QImage& image)
    {
        const QByteArray bytes = CheckReports::png(image);
        if (!bytes.isEmpty())
            CheckReports::writeTemp(refundSummaryImage, bytes);
    }

    // What ends a run whose connect or sync outlasted the bound.
    QString late(const QString& provider, const char* what)
    {
        return QStringLiteral("The %1 source did not finish %2 in time.").arg(provider, QLatin1String(what));
    }

    // A connect or sync of a source, awaited no longer than the bound: one still
    // running then ends the run with a sentence naming it.
    QCoro::Task<> step(const Context& c, QCoro::Task<> work, QString provider, const char* what)
    {
        // The late() sentence is built before the wait, so a timeout names the provider and the
        // step.
        co_await SelfCheck::bounded(std::move(work), c.bound, late(provider, what));
    }

    // Whether a connect that should be refused went through; its error is dropped.
    QCoro::Task<bool> completes(const Context& c, QCoro::Task<> work, QString provider)
    {
        // A timeout is rethrown, so a connect that hangs still ends the run. Any other exception
        // counts as a refusal.
        try {
            co_await SelfCheck::bounded(std::move(work), c.bound, late(provider, "connecting"));
        } catch (const SelfCheck::StepTimeout&) {
            throw;
        } catch (const std::exception&) {
            co_return false;
        }
        co_return true;
    }

    bool fault(QStringView name)
    {
        // An exact match on the variable's whole value; the tests switch faults by name.
        return qEnvironmentVariable(faultVariable) == name;
    }

    // The test-only faults that act on the transport: one write through the
    // fixtures, as a source that changed something at the service would make;
    // or fixtures that never answer.
    void injectFault(Context& c)
    {
        // Both faults can apply together; "no-answer" makes later requests go unanswered, so the
        // bounded steps end the run.
        if (fault(u"no-answer"))
            c.session.setAnswering(false);
        if (!fault(u"write-request"))
            return;
        // Sent through c.session, the transport whose router the recovery phase asks readOnly();
        // it is made before the source connects.
        QNetworkRequest request(QUrl(ServiceURLs::dodoTest() + QStringLiteral("/payments")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        c.session.post(request, QByteArrayLiteral("{}"));
    }

    // MARK: Dodo Payments phase

    QCoro::Task<> dodoPhase(Context& c)
    {
        SelfCheck::Run& run = c.run;
        FixtureRouter& router = c.router;
        const QString& d = c.dodoPrefix;
        // One day after set-up: the next billing date of the Dodo subscription.
        const QDateTime nextBilling = c.setUp.addSecs(86'400);

        router.setRoute(d + QStringLiteral("/payments"),
                        itemsBody({ PaymentFixtures::dodoPayment(QStringLiteral("pay_dodo"), Clock::now()) }));
        router.setRoute(d + QStringLiteral("/payments/pay_dodo"),
                        PaymentFixtures::dodoPayment(QStringLiteral("pay_dodo"), Clock::now()));
        router.setRoute(d + QStringLiteral("/payments/pay_dodo/line-items"), dodoLines());
        // A partial refund of 450 against pay_dodo, under brand_A, the brand the connect call
        // passes.
        router.setRoute(d + QStringLiteral("/refunds"),
                        itemsBody({ object({ { QStringLiteral("refund_id"), "ref_dodo" },
                                             { QStringLiteral("payment_id"), "pay_dodo" },
                                             { QStringLiteral("brand_id"), "brand_A" },
                                             { QStringLiteral("created_at"), PaymentFixtures::isoText(c.setUp) },
                                             { QStringLiteral("status"), "succeeded" },
                                             { QStringLiteral("amount"), 450 },
                                             { QStringLiteral("currency"), "USD" },
                                             { QStringLiteral("is_partial"), true } }) }));
        // 12000 a year, one year per period: the MRR check expects 12000 / 12 = 1000, which is
        // Decimal(10) in whole units.
        router.setRoute(
            d + QStringLiteral("/subscriptions"),
            itemsBody({ object({ { QStringLiteral("subscription_id"), "sub_dodo" },
                                 { QStringLiteral("currency"), "USD" },
                                 { QStringLiteral("recurring_pre_tax_amount"), 12000 },
                                 { QStringLiteral("payment_frequency_count"), 1 },
                                 { QStringLiteral("payment_frequency_interval"), "Year" },
                                 { QStringLiteral("status"), "active" },
                                 { QStringLiteral("on_demand"), false },
                                 { QStringLiteral("tax_inclusive"), false },
                                 { QStringLiteral("trial_period_days"), 0 },
                                 { QStringLiteral("created_at"), PaymentFixtures::isoText(c.dayBefore) },
                                 { QStringLiteral("cancel_at_next_billing_date"), false },
                                 { QStringLiteral("next_billing_date"), PaymentFixtures::isoText(nextBilling) } }) }));

        // Routes are in place before the source exists, so its first sync at connect already sees
        // them.
        c.dodo = std::make_unique<DodoPayments>(c.defaults, PaymentAPI(&c.session),
                                                std::make_shared<MemoryCredentials>());
        wire(*c.dodo, c.history, c.received);
        injectFault(c);

        const QString provider = QStringLiteral("Dodo Payments");
        // Bounded by c.bound; a connect still running then ends the run with "did not finish
        // connecting".
        co_await step(c, c.dodo->connect(dodoName, dodoKey, true, QStringLiteral("brand_A")), provider, "connecting");
        // Throws with a sentence when connecting stored no connection, so the later checks never
        // run on an empty list.
        c.dodoID = firstConnection(*c.dodo, provider).id;
        co_await waitForFirstSync(*c.dodo, provider, c.bound);

        const SalesHistory& history = c.history;
        run.check(history.sales().size() == 1 && history.refunds().size() == 1,
                  QStringLiteral("Dodo payments and partial refunds import"));
        run.check(std::none_of(c.received.begin(), c.received.end(), [](const Received& r) { return r.notify; }),
                  QStringLiteral("First Dodo import stays silent"));
        run.check(firstMRR(history, QStringLiteral("USD")) == Decimal(10),
                  QStringLiteral("Dodo annual MRR normalized"));

        // Kept for the Stripe phase, which requires the first sync to have recorded a time.
        c.dodoFirstSync = firstConnection(*c.dodo, provider).lastSync;
        co_await step(c, c.dodo->sync(c.dodoID, true), provider, "a sync");
        // The same payment and refund served again: sale and refund counts and the received list
        // must not grow.
        run.check(history.sales().size() == 1 && history.refunds().size() == 1 && c.received.size() == 1,
                  QStringLiteral("Dodo replay is deduplicated"));

        // A 403 on subscriptions makes this sync fail; the checkpoint and MRR taken just before
        // must survive it.
        router.setRoute(d + QStringLiteral("/subscriptions"), errorBody("fixture"), 403);
        const std::optional<Decimal> mrrBefore = firstMRR(history, QStringLiteral("USD"));
        const std::optional<QDateTime> checkpoint = firstConnection(*c.dodo, provider).lastSync;
        co_await step(c, c.dodo->sync(c.dodoID, true), provider, "a sync");
        run.check(c.dodo->statuses().contains(c.dodoID) && firstConnection(*c.dodo, provider).lastSync == checkpoint
                      && firstMRR(history, QStringLiteral("USD")) == mrrBefore,
                  QStringLiteral("Dodo failure retains checkpoint and MRR"));

        // The sync passed false right after a failure has to send nothing: the router's request
        // count must not change.
        const qsizetype requests = router.requestCount();
        co_await step(c, c.dodo->sync(c.dodoID, false), provider, "a sync");
        run.check(router.requestCount() == requests, QStringLiteral("Automatic retries respect backoff"));

        // One new sale and a complete, empty subscription list; the next phase reads the outcome.
        router.setRoute(d + QStringLiteral("/subscriptions"), itemsBody({}));
        // A payment dated now, after the checkpoint, is new; the stripePhase checks expect it to
        // be received with notify set.
        const QDateTime now = Clock::now();
        router.setRoute(d + QStringLiteral("/payments"),
                        itemsBody({ PaymentFixtures::dodoPayment(QStringLiteral("pay_new"), now) }));
        router.setRoute(d + QStringLiteral("/payments/pay_new"),
                        PaymentFixtures::dodoPayment(QStringLiteral("pay_new"), now));
        router.setRoute(d + QStringLiteral("/payments/pay_new/line-items"), dodoLines());
        co_await step(c, c.dodo->sync(c.dodoID, true), provider, "a sync");
    }

    // MARK: Stripe phase

    QCoro::Task<> stripePhase(Context& c)
    {
        SelfCheck::Run& run = c.run;
        FixtureRouter& router = c.router;
        const SalesHistory& history = c.history;

        // Two sales: pay_dodo, then pay_new from the last Dodo sync.
        run.check(!c.received.empty() && c.received.back().notify && history.sales().size() == 2,
                  QStringLiteral("New Dodo sale prints after initial sync"));
        // The empty list replaced the Dodo snapshot, and the successful sync cleared the status
        // left by the 403.
        run.check(!history.subscriptionCollections().empty()
                      && history.subscriptionCollections().front().subscriptions.empty()
                      && !c.dodo->statuses().contains(c.dodoID) && c.dodoFirstSync.has_value(),
                  QStringLiteral("Dodo cancellation clears MRR on complete snapshot"));

        const QString& s = c.stripePrefix;
        const QDateTime periodEnd = c.setUp.addSecs(86'400);
        // Two seats at 1000 a month with 10% off forever: 2 × 10 = 20 EUR less 10% = 18 EUR MRR.
        const JsonValue monthly = subscription(
            "sub_month", { "si_sub_month", "eur", 2, 1000, "month", "licensed" }, periodEnd,
            JsonValue(JsonValue::Array { object({ { QStringLiteral("id"), "di_fixture" },
                                                  { QStringLiteral("coupon"),
                                                    object({ { QStringLiteral("duration"), "forever" },
                                                             { QStringLiteral("percent_off"), 10 } }) } }) }));
        // 12000 a year, read as 12000 / 12 = 10 USD a month; the metered plan is the one excluded
        // from MRR.
        const JsonValue yearly = subscription("sub_year", { "si_sub_year", "usd", 1, 12000, "year", "licensed" },
                                              periodEnd);
        const JsonValue metered = subscription("sub_meter", { "si_sub_meter", "eur", 1, 1000, "month", "metered" },
                                               periodEnd);
        // 12000 EUR on invoice in_fixture, which splits it into 10000 net and 2000 tax.
        const JsonValue chargeFixture = PaymentFixtures::charge(QStringLiteral("ch_fixture"), QStringLiteral("eur"),
                                                                12000, QStringLiteral("in_fixture"), c.dayBefore);

        const JsonValue firstCharges = page(true, { chargeFixture });
        const JsonValue firstSubscriptions = page(true, { monthly });
        // The test-only fault: the page after a cursor is the first page again.
        const bool cursorLost = fault(u"stripe-cursor");
        // Pagination is proved by a second page for charges and for subscriptions, each reached
        // only through the ":after=" route.
        router.setRoute(s + QStringLiteral("account"), object({ { QStringLiteral("id"), "acct_fixture" } }));
        router.setRoute(s + QStringLiteral("charges"), firstCharges);
        // The second charge, in JPY with no invoice, is the one the taxUnknown check reads.
        router.setRoute(s + QStringLiteral("charges:after=ch_fixture"),
                        cursorLost ? firstCharges
                                   : page(false,
                                          { PaymentFixtures::charge(QStringLiteral("ch_unknown"), QStringLiteral("jpy"),
                                                                    1000, std::nullopt, Clock::now()) }));
        router.setRoute(s + QStringLiteral("charges/ch_fixture"), chargeFixture);
        router.setRoute(s + QStringLiteral("invoices/in_fixture"),
                        object({ { QStringLiteral("id"), "in_fixture" },
                                 { QStringLiteral("total"), 12000 },
                                 { QStringLiteral("total_excluding_tax"), 10000 },
                                 { QStringLiteral("tax"), 2000 },
                                 { QStringLiteral("currency"), "eur" } }));
        // Empty pages here, so the only Stripe sales are the two charges.
        router.setRoute(s + QStringLiteral("invoices"), page(false, {}));
        router.setRoute(s + QStringLiteral("checkout/sessions"), page(false, {}));
        router.setRoute(s + QStringLiteral("refunds"), page(false, { stripeRefund(c.setUp) }));
        router.setRoute(s + QStringLiteral("subscriptions"), firstSubscriptions);
        router.setRoute(s + QStringLiteral("subscriptions:after=sub_month"),
                        cursorLost ? firstSubscriptions : page(false, { yearly, metered }));

        c.stripe = std::make_unique<StripePayments>(c.defaults, PaymentAPI(&c.session),
                                                    std::make_shared<MemoryCredentials>());
        StripePayments& stripe = *c.stripe;
        wire(stripe, c.history, c.received);
        const QString provider = QStringLiteral("Stripe");
        co_await step(c, stripe.connect(stripeName, stripeKey), provider, "connecting");
        c.stripeID = firstConnection(stripe, provider).id;
        co_await waitForFirstSync(stripe, provider, c.bound);

        // Four sales: the two Dodo payments and the two charges ch_fixture and ch_unknown.
        run.check(!stripe.statuses().contains(c.stripeID) && history.sales().size() == 4,
                  QStringLiteral("Stripe paginated charges import"));

        {
            // A sync that failed left no snapshot: the MRR it should hold is what fails.
            const SubscriptionCollection* snapshot = snapshotOf(history, c.stripeID);
            const QDateTime now = Clock::now();
            // 18 EUR from the discounted monthly plan, 10 USD from the yearly one, and one
            // excluded subscription, the metered one.
            run.check(snapshot && snapshot->mrr(QStringLiteral("EUR"), now) == Decimal(18)
                          && snapshot->mrr(QStringLiteral("USD"), now) == Decimal(10) && snapshot->excludedCount() == 1,
                      QStringLiteral(
                          "Stripe MRR handles quantities, discounts, annual plans, currencies and usage exclusion"));
        }

        const QString refundID = StripePayments::refundKey(true, QStringLiteral("re_fixture"));
        // The 30 EUR refund of a 120 EUR charge with 20 EUR tax carries 30 / 120 × 20 = 5 EUR tax.
        run.check(std::any_of(
                      history.refunds().begin(), history.refunds().end(),
                      [&](const RecordedRefund& refund) { return refund.id == refundID && refund.tax == Decimal(5); }),
                  QStringLiteral("Refund tax is allocated proportionally"));

        // The set-up day in the summaries' own calendar; the refund is its only EUR entry.
        const std::optional<QDateTime> dayEnd = SummaryCalendar::periodEnd(SummaryPeriod::daily, c.setUp);
        auto daily = [&](const QString& currency) -> std::optional<SalesSummary> {
            if (!dayEnd)
                return std::nullopt;
            return history.summary(SummaryPeriod::daily, *dayEnd, stripeName, currency, c.stripeID, false);
        };
        if (const std::optional<SalesSummary> euros = daily(QStringLiteral("EUR"))) {
            // With no EUR sale that day: revenue is the 30 EUR refund net of its 5 EUR tax, −25;
            // tax collected is −5.
            run.check(euros->sales == 0 && euros->revenue == Decimal(-25) && euros->refunded == Decimal(30)
                          && euros->taxCollected == Decimal(-5),
                      QStringLiteral("Refund-only periods have negative net revenue and no division by zero"));
            const std::vector<double> bars = euros->bars();
            // The bars must sum to −25 within 0.001, the day's net revenue, so the refund is
            // charted on set-up day.
            run.check(std::abs(std::accumulate(bars.begin(), bars.end(), 0.0) + 25.0) < 0.001,
                      QStringLiteral("Refunds are charted on their own date"));
            // The picture reaches the temp folder only through the onCreatePost callback set here.
            ReceiptView receipt(*euros);
            receipt.onCreatePost = writeRefundPicture;
            receipt.createPost();
        } else {
            run.fail(QStringLiteral("Refund-only summary missing"));
        }
        if (const std::optional<SalesSummary> yen = daily(QStringLiteral("JPY")))
            run.check(yen->taxUnknown, QStringLiteral("Missing tax is explicit rather than guessed as zero"));

        const size_t salesBefore = history.sales().size();
        // Same routes again: no new sale, and two refunds in all, one Dodo and one Stripe.
        co_await step(c, stripe.sync(c.stripeID, true), provider, "a sync");
        run.check(history.sales().size() == salesBefore && history.refunds().size() == 2,
                  QStringLiteral("Stripe payment and refund deduplication"));

        // Keys that must be refused: another key for the connected account, and an unrestricted one.
        if (co_await completes(c, stripe.connect(QStringLiteral("Duplicate"), otherStripeKey), provider))
            run.fail(QStringLiteral("Duplicate Stripe account accepted"));
        if (co_await completes(c, stripe.connect(QStringLiteral("Unsafe key"), unrestrictedKey), provider))
            run.fail(QStringLiteral("Unrestricted key accepted"));

        // The checkpoint before the rate-limited sync, which has to be unchanged after it.
        const std::optional<QDateTime> checkpoint = firstConnection(stripe, provider).lastSync;
        // A 429 on refunds with Retry-After of 120 seconds: the sync fails and its status is set.
        router.setRoute(s + QStringLiteral("refunds"), errorBody("rate_limit"), 429,
                        { { QStringLiteral("Retry-After"), QStringLiteral("120") } });
        co_await step(c, stripe.sync(c.stripeID, true), provider, "a sync");
        run.check(firstConnection(stripe, provider).lastSync == checkpoint && stripe.statuses().contains(c.stripeID),
                  QStringLiteral("Stripe rate limit keeps checkpoint"));
        // The sync passed false inside the Retry-After wait has to send no request.
        const qsizetype requests = router.requestCount();
        co_await step(c, stripe.sync(c.stripeID, false), provider, "a sync");
        run.check(router.requestCount() == requests, QStringLiteral("Stripe rate limit backoff"));

        // Every subscription cancelled; the last phase reads the outcome.
        router.setRoute(s + QStringLiteral("refunds"), page(false, { stripeRefund(c.setUp) }));
        // Refunds are served again so this sync can succeed; the empty subscription page then
        // replaces the Stripe snapshot.
        router.setRoute(s + QStringLiteral("subscriptions"), page(false, {}));
        co_await step(c, stripe.sync(c.stripeID, true), provider, "a sync");
    }

    // MARK: Recovery, refunds and the receipt queue

    void recoveryPhase(Context& c)
    {
        SelfCheck::Run& run = c.run;
        SalesHistory& history = c.history;

        // The empty Stripe snapshot left by the last Stripe sync.
        const SubscriptionCollection* snapshot = snapshotOf(history, c.stripeID);
        run.check(snapshot && snapshot->subscriptions.empty(), QStringLiteral("Stripe cancellation removes old MRR"));

        {
            // A second history over the same folder, scoped so it is gone before history is
            // changed again. Two collections, one per source.
            const SalesHistory restarted(c.defaults, c.folder);
            run.check(restarted.refunds().size() == history.refunds().size()
                          && restarted.subscriptionCollections().size() == 2,
                      QStringLiteral("Refunds and subscriptions survive restart"));
        }

        // 200 EUR against a 120 EUR charge of which 30 EUR are refunded already.
        const size_t refunds = history.refunds().size();
        bool accepted = false;
        // Any exception counts as refusal; the refund count below proves the history stayed
        // unchanged either way.
        try {
            history.recordRefund(QStringLiteral("over-refund"),
                                 StripePayments::saleKey(true, QStringLiteral("ch_fixture")), c.setUp, Decimal(200),
                                 QStringLiteral("EUR"), std::nullopt);
            accepted = true;
        } catch (const std::exception&) {
        }
        if (accepted)
            run.fail(QStringLiteral("Over-refund accepted"));
        run.check(history.refunds().size() == refunds, QStringLiteral("Invalid refund does not mutate history"));

        // Judged over every request the phases sent, including any fault-injected write.
        run.check(c.router.readOnly() && c.router.stripeVersionPinned(c.stripePrefix),
                  QStringLiteral("Providers use only GET and pin Stripe schema"));
    }

    void queuePhase(Context& c)
    {
        SelfCheck::Run& run = c.run;
        Defaults& defaults = c.defaults;
        // The queue file lives in the run's working folder, which may not exist yet.
        QDir().mkpath(c.folder);
        const QString queueFile = QDir(c.folder).filePath(QStringLiteral("pending-test.json"));

        int visible = 0;
        std::vector<ReceiptNotification> delivered;
        // visible stands in for the receipts on screen: the first callback reports it, the second
        // records each delivery and adds one.
        PaperNotifications queue(
            defaults, queueFile, false, [&visible] { return visible; },
            [&](const ReceiptNotification& notification) {
                delivered.push_back(notification);
                ++visible;
            });
        const Order demo = Order::dummy(QStringLiteral("Stripe"), defaults);

        // Twelve like sales while grouping is on and no timer runs: one receipt.
        for (int i = 0; i < 12; ++i)
            queue.enqueue(ReceiptNotification::sale(demo), false);
        // Grouping is on, so the twelve sales are delivered as one receipt; visible becomes 1.
        queue.flush(Clock::now());
        if (delivered.empty() || !delivered.front().order()) {
            run.fail(QStringLiteral("Grouped receipt missing"));
        } else {
            const Order& grouped = *delivered.front().order();
            // The grouped receipt must carry a count of 12 and twelve times one sale's total and
            // tax.
            run.check(grouped.batchCount == 12 && orderTotal(grouped) == orderTotal(demo) * Decimal(12)
                          && orderTax(grouped) == orderTax(demo) * Decimal(12),
                      QStringLiteral("Burst grouping preserves totals"));
        }

        defaults.set(Keys::groupSales, false);
        // Grouping is off, so each sale is separate: with one shown already and a limit of 3, two
        // are shown and three stay queued.
        for (int i = 0; i < 5; ++i)
            queue.enqueue(ReceiptNotification::sale(demo), false);
        run.check(visible == 3 && queue.pendingCount() == 3,
                  QStringLiteral("Visible receipt limit keeps overflow queued"));

        defaults.set(Keys::pauseReceipts, true);
        visible = 0; // the roll was cleared
        // Paused, so the flush shows nothing even though the roll is empty.
        queue.flush(Clock::now());
        run.check(queue.pendingCount() == 3 && visible == 0, QStringLiteral("Paused receipts wait"));

        {
            // A second queue over the same file sees the three waiting receipts; it is scoped so
            // it is gone before the queue changes again.
            const PaperNotifications restarted(
                defaults, queueFile, false, [] { return 0; }, [](const ReceiptNotification&) {});
            run.check(restarted.pendingCount() == 3, QStringLiteral("Paused receipts survive application restart"));
        }

        std::vector<ReceiptNotification> taken = queue.takePending();
        run.check(queue.pendingCount() == 0 && taken.size() == 3, QStringLiteral("Close all drains pending receipts"));
        // Put back, so the quiet-hour checks still have three receipts to hold and release.
        queue.restorePending(std::move(taken));

        defaults.set(Keys::pauseReceipts, false);
        defaults.set(Keys::quietHours, true);
        const QDate day = c.setUp.toLocalTime().date();
        // 23:00 lies inside the 22–8 quiet window, so nothing is shown.
        queue.flush(QDateTime(day, QTime(23, 0)));
        run.check(queue.pendingCount() == 3 && visible == 0,
                  QStringLiteral("Quiet hours hold receipts across midnight"));
        // 9:00 is past the window's end: all three are shown, exactly the limit of 3.
        queue.flush(QDateTime(day, QTime(9, 0)));
        run.check(queue.pendingCount() == 0 && visible == 3,
                  QStringLiteral("Waiting receipts resume outside quiet hours"));
    }

    QCoro::Task<> verify(SelfCheck::Run& run, std::chrono::milliseconds bound)
    {
        // The throw-away preferences of this suite, under suitePrefix.
        Defaults& defaults = run.throwAwaySuite(suitePrefix);
        // Stored rather than registered: registered values are shared by the whole
        // program. The pause and quiet-hour switches start off whatever the user chose.
        defaults.set(Keys::milestoneReceipts, false);
        defaults.set(Keys::maxVisibleReceipts, 3);
        defaults.set(Keys::groupSales, true);
        defaults.set(Keys::quietStartHour, 22);
        defaults.set(Keys::quietEndHour, 8);
        defaults.set(Keys::pauseReceipts, false);
        defaults.set(Keys::quietHours, false);

        // The phases run in this order because each reads what the one before left in the shared
        // context.
        Context context(run, defaults, run.workingFolder(run.suiteName()), bound);
        co_await dodoPhase(context);
        co_await stripePhase(context);
        recoveryPhase(context);
        queuePhase(context);
    }

} // namespace

const SelfCheck::Suite& suite()
{
    // Built once; lists the refund picture as a run output, and a report that cannot be written
    // counts as an error.
    static const SelfCheck::Suite suite { .reportFile = reportFile,
                                          .passSentence = passSentence,
                                          .separator = QStringLiteral(", "),
                                          .outputs = { refundSummaryImage },
                                          .reportWriteIsError = true };
    return suite;
}

QCoro::Task<QString> run(std::chrono::milliseconds bound)
{
    // bound is captured by value, so each call of the lambda passes the same limit to verify.
    co_return co_await SelfCheck::runAsync(suite(), [bound](SelfCheck::Run& run) { return verify(run, bound); });
}

} // namespace PaymentChecks

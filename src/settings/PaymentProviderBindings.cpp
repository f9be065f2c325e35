/*
 * Builds the Connect page's list of payment providers by wrapping each payment source in a
 * PaymentProviderBinding made of closures. Each closure holds a QPointer to the source, so after
 * the source object is destroyed the reads return empty results and the actions do nothing. The
 * reading parts (connections, status, list problem, syncing, sync, subscribe) are set even for a
 * null source. Disconnect and the two sheet openers are set only for a live one. Sheets are built
 * through the caller's `present`, which receives a factory and supplies the parent widget.
 */
#include "settings/PaymentProviderBindings.h"

#include "payments/dodo/DodoPayments.h"
#include "payments/polar/PolarPayments.h"
#include "payments/stripe/StripePayments.h"
#include "settings/StripeSheets.h"
#include "settings/dodo/DodoSheets.h"
#include "settings/polar/PolarSheets.h"

#include <QPointer>

namespace {

// The element type of whatever container the source's connections() returns, with reference and
// const removed by std::decay_t, so each source keeps its own connection type.
template <typename Source>
using ConnectionOf = typename std::decay_t<decltype(std::declval<Source>().connections())>::value_type;

// What the Connect page needs of a payment source: its connections, statuses and
// sync, disconnect, and its own connect and settings sheets. The same for every
// source; without a source the block stays plain.
template <typename Source, typename ConnectSheet, typename SettingsSheet>
PaymentProviderBinding sourceBinding(Source* source, const QString& displayName, const QString& testWord,
                                     PresentSheet present)
{
    using Connection = ConnectionOf<Source>;
    PaymentProviderBinding binding;
    binding.displayName = displayName;
    binding.testWord = testWord;
    binding.source = source;
    // Every closure captures this guarded pointer, never the raw one; Qt nulls it when the source
    // QObject is destroyed, which is why each closure tests it first.
    QPointer<Source> guarded(source);
    binding.connections = [guarded] {
        QList<PaymentProviderBinding::Connection> out;
        if (!guarded)
            return out;
        // Copies only the five fields the page shows into the page's own Connection type, so the
        // page never depends on the source's type.
        for (const Connection& c : guarded->connections())
            out.append({ c.id, c.name, c.testMode, c.lastSync, c.lastSale });
        return out;
    };
    binding.status = [guarded](const QString& id) -> std::optional<QString> {
        if (guarded && guarded->statuses().contains(id))
            return guarded->statuses().value(id);
        return std::nullopt;
    };
    // The list-level problem shares the statuses map with the per-connection statuses, stored
    // under the source's storageStatusID instead of a connection ID.
    binding.listProblem = [guarded]() -> std::optional<QString> {
        if (guarded && guarded->statuses().contains(guarded->storageStatusID()))
            return guarded->statuses().value(guarded->storageStatusID());
        return std::nullopt;
    };
    binding.syncing = [guarded](const QString& id) { return guarded && guarded->syncing().contains(id); };
    binding.sync = [guarded](const QString& id) {
        if (guarded)
            guarded->sync(id, true); // runs on by itself; the card follows `syncing`
    };
    // Passing `receiver` as the context object ties each connection to it, so Qt drops all three
    // when the receiver is destroyed; any of the three change signals runs the same refresh.
    binding.subscribe = [guarded](QObject* receiver, std::function<void()> refresh) {
        if (!guarded)
            return;
        QObject::connect(guarded.data(), &Source::connectionsChanged, receiver, refresh);
        QObject::connect(guarded.data(), &Source::statusesChanged, receiver, refresh);
        QObject::connect(guarded.data(), &Source::syncingChanged, receiver, refresh);
    };
    // A null source stops here, leaving disconnect, openConnect and openSettings unset; that is
    // the plain block.
    if (!source)
        return binding;
    binding.disconnect = [guarded](QString id) -> QCoro::Task<> {
        if (guarded)
            co_await guarded->disconnect(id);
    };
    // With a reconnect ID the sheet gets a copy of that connection, and an unknown ID shows
    // nothing; without one `existing` stays empty for a new connection.
    binding.openConnect = [guarded, present](const std::optional<QString>& reconnectID) {
        if (!guarded)
            return;
        std::optional<Connection> existing;
        if (reconnectID) {
            const Connection* found = guarded->connection(*reconnectID);
            if (!found)
                return;
            existing = *found;
        }
        // The factory captures `existing` by reference, so `present` must call it before it
        // returns.
        present([&](QWidget* parent) -> QDialog* { return new ConnectSheet(*guarded, existing, parent); });
    };
    binding.openSettings = [guarded, present](const QString& id) {
        if (!guarded)
            return;
        // An ID the source no longer knows opens nothing.
        if (const Connection* connection = guarded->connection(id))
            present([&](QWidget* parent) -> QDialog* { return new SettingsSheet(*guarded, *connection, parent); });
    };
    return binding;
}

} // namespace

QList<PaymentProviderBinding> paymentProviderBindings(StripePayments* stripe, DodoPayments* dodo, PolarPayments* polar,
                                                      const PresentSheet& present)
{
    // Polar calls its test mode "Sandbox"; the other two say "Test".
    return {
        sourceBinding<StripePayments, StripeConnectSheet, StripeConnectionSettingsSheet>(
            stripe, QStringLiteral("Stripe"), QStringLiteral("Test"), present),
        sourceBinding<DodoPayments, DodoConnectView, DodoConnectionSettingsView>(dodo, QStringLiteral("Dodo Payments"),
                                                                                 QStringLiteral("Test"), present),
        sourceBinding<PolarPayments, PolarConnectView, PolarConnectionSettingsView>(polar, QStringLiteral("Polar"),
                                                                                    QStringLiteral("Sandbox"), present),
    };
}

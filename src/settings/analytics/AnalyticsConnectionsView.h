#pragma once

#include "analytics/AnalyticsConnection.h"
#include "settings/SettingsCards.h"

#include <QPointer>
#include <QString>

#include <optional>

class GoogleAnalytics;
class QLabel;
class QMenu;
class QVBoxLayout;
class SettingsButton;

// The Connect page's card of connected websites: one row per connection with
// its status and actions (print yesterday, print today so far, reconnect,
// disconnect) and the last print's failure under it. Everything it shows comes
// from the analytics client, which it follows; the connect sheet and the alert
// are the settings window's, asked for through the signals.
class AnalyticsConnectionsView : public SettingsCardSurface {
    Q_OBJECT
public:
    explicit AnalyticsConnectionsView(GoogleAnalytics& analytics, QWidget* parent = nullptr);

    // Rebuilds the rows from the client.
    void refresh();

    QString subtitleText() const;
    SettingsButton* connectButton() const { return connect_; }
    // Per row, in list order: the domain, and the status ("Connected" or "Printing").
    QStringList rowTexts() const;
    // The failure shown under a connection's row, if any.
    std::optional<QString> errorText(const QString& id) const;
    // The actions menu of a connection, built afresh (tests trigger its actions).
    QMenu* actionsMenu(const QString& id);

Q_SIGNALS:
    // The connect sheet is asked for: a new website, or in place of `existing`.
    void connectRequested(const std::optional<AnalyticsConnection>& existing);
    // A failure to show in the "Google Analytics" alert.
    void failed(const QString& message);

private:
    QWidget* makeRow(const AnalyticsConnection& connection);

    QPointer<GoogleAnalytics> analytics_;
    QLabel* subtitle_ = nullptr;
    SettingsButton* connect_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* listNote_ = nullptr;
    QPointer<QMenu> menu_;
};

#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class Defaults;
class GoogleAnalytics;
class QLabel;
class QMenu;
class QVBoxLayout;
class RecurringMetricsView;
class SalesHistory;
class SettingsButton;
class SettingsDot;
class SettingsPlainButton;

// A payment provider's logo, 28 x 28, or the first character of its name when
// there is no logo. Hidden from assistive technology.
class PaymentProviderIcon : public QWidget {
    Q_OBJECT
public:
    explicit PaymentProviderIcon(const QString& provider, QWidget* parent = nullptr);
    bool hasLogo() const { return !logo_.isNull(); }
    QSize sizeHint() const override { return { 28, 28 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString provider_;
    QImage logo_;
};

// The "ellipsis" symbol in a 28 x 28 frame that opens a connection's menu.
class ConnectionActionsButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ConnectionActionsButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The look of a connection's actions menu.
QString connectionMenuStyle();

// The status shown on a connection card.
struct ConnectionStatus {
    QString word;
    QColor colour;
    // A status message wins over a running sync, which wins over "Connected".
    static ConnectionStatus of(bool hasMessage, bool syncing);
};

// What the Connect page needs of one payment source, whatever its type.
struct PaymentProviderBinding {
    struct Connection {
        QString id;
        QString name;
        bool testMode = false;
        std::optional<QDateTime> lastSync;
        std::optional<QDateTime> lastSale;
    };

    QString displayName; // "Stripe", "Dodo Payments", "Polar"
    QString testWord; // "Test", or "Sandbox" for Polar
    QObject* source = nullptr; // emits the changes (connected by subscribe)
    std::function<QList<Connection>()> connections;
    std::function<std::optional<QString>(const QString& id)> status;
    // Why the stored connection list could not be read, while the user has not reconnected.
    std::function<std::optional<QString>()> listProblem;
    std::function<bool(const QString& id)> syncing;
    std::function<void(const QString& id)> sync; // forced; not awaited
    std::function<QCoro::Task<>(QString id)> disconnect; // empty: not offered
    std::function<void(const std::optional<QString>& reconnectID)> openConnect; // empty: not available
    std::function<void(const QString& id)> openSettings; // empty: not available
    // Calls `refresh` whenever the source's connections, statuses or syncing change.
    std::function<void(QObject* receiver, std::function<void()> refresh)> subscribe;
};

// One connection's card: name and environment, status, the actions menu, the
// status message and the collapsible details with the recurring revenue.
class ConnectionCard : public QWidget {
    Q_OBJECT
public:
    ConnectionCard(const PaymentProviderBinding& provider, const QString& id, SalesHistory* history, Defaults& defaults,
                   std::function<void(const QString& message)> onError, QWidget* parent = nullptr);

    const QString& id() const { return id_; }
    // Re-reads the connection and its status from the source.
    void refresh();
    // Advances the relative times.
    void tick();
    void refreshMetrics();

    QString nameText() const;
    QString environmentText() const;
    QString statusText() const;
    QColor statusColour() const;
    std::optional<QString> messageText() const;
    bool detailsExpanded() const;
    void setDetailsExpanded(bool expanded);
    // The actions menu, built afresh (tests trigger its actions).
    QMenu* actionsMenu();
    RecurringMetricsView* metricsView() const { return metrics_; }
    QStringList detailTexts() const;

private:
    QCoro::Task<> disconnectNow();

    const PaymentProviderBinding& provider_;
    QString id_;
    std::function<void(const QString&)> onError_;
    PaymentProviderBinding::Connection connection_;
    QLabel* name_ = nullptr;
    QLabel* environment_ = nullptr;
    SettingsDot* statusDot_ = nullptr;
    QLabel* statusWord_ = nullptr;
    QWidget* actionsButton_ = nullptr;
    QPointer<QMenu> menu_;
    QLabel* message_ = nullptr;
    QAbstractButton* disclosure_ = nullptr;
    QWidget* details_ = nullptr;
    QWidget* lastSyncRow_ = nullptr;
    QLabel* lastSync_ = nullptr;
    QWidget* lastSaleRow_ = nullptr;
    QLabel* lastSale_ = nullptr;
    RecurringMetricsView* metrics_ = nullptr;
};

// One provider's block: the heading with the count and "Add account", then a
// card per connection in stored order, or the "Not connected" block.
class ProviderBlock : public QWidget {
    Q_OBJECT
public:
    ProviderBlock(PaymentProviderBinding provider, SalesHistory* history, Defaults& defaults,
                  std::function<void(const QString& message)> onError, QWidget* parent = nullptr);

    const PaymentProviderBinding& provider() const { return provider_; }
    void refresh();
    void tick();
    void refreshMetrics();

    QList<ConnectionCard*> cards() const { return cards_; }
    ConnectionCard* card(const QString& id) const;
    QString countText() const; // "" without a badge
    SettingsPlainButton* addButton() const { return addButton_; }
    QWidget* emptyBlock() const { return empty_; }
    SettingsButton* connectButton() const { return connectButton_; }
    // The note about a stored list that could not be read; hidden without one.
    QLabel* listNote() const { return listNote_; }

private:
    void add();

    PaymentProviderBinding provider_;
    SalesHistory* history_;
    Defaults& defaults_;
    std::function<void(const QString&)> onError_;
    QLabel* badge_ = nullptr;
    SettingsPlainButton* addButton_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
    QList<ConnectionCard*> cards_;
    QWidget* empty_ = nullptr;
    SettingsButton* connectButton_ = nullptr;
    QLabel* listNote_ = nullptr;
};

// The Connect page: the three payment providers, the website analytics and a
// footnote about read-only connections.
class ConnectPage : public QWidget {
    Q_OBJECT
public:
    ConnectPage(QList<PaymentProviderBinding> providers, SalesHistory* history, GoogleAnalytics* analytics,
                Defaults& defaults, std::function<void(const QString& message)> onError, QWidget* parent = nullptr);

    QList<ProviderBlock*> blocks() const { return blocks_; }
    ProviderBlock* block(const QString& displayName) const;
    // The connected websites' card; without an analytics client, a plain "Not connected" block.
    QWidget* analyticsSection() const { return analytics_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QList<ProviderBlock*> blocks_;
    QWidget* analytics_ = nullptr;
    QTimer clock_;
};

// The "Not connected" block with its detail and a primary "Connect" button.
QWidget* emptyProviderBlock(const QString& detail, SettingsButton** connectOut, QWidget* parent);

#pragma once

#include "analytics/AnalyticsConnection.h"
#include "analytics/AnalyticsListing.h"
#include "analytics/GoogleOAuthClient.h"
#include "net/CancelToken.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class GoogleAnalytics;
class QLabel;
class SettingsButton;
class SettingsMenuPicker;
class SettingsSpinner;
class SettingsSwitch;
class SettingsSymbol;
class SettingsTextField;

// The sheet that connects a Google Analytics website, or reconnects `existing`:
// Google sign-in in the browser, then the property and its website (chosen by
// themselves when there is only one, or when they match the connection being
// replaced), the domain and "Include www", then the access check. All network
// work is the client's; the sheet holds the choices and its two running tasks,
// which closing it cancels (a cancellation is never shown).
class AnalyticsConnectView : public QDialog {
    Q_OBJECT
public:
    AnalyticsConnectView(GoogleAnalytics& analytics, std::optional<AnalyticsConnection> existing,
                         QWidget* parent = nullptr);
    ~AnalyticsConnectView() override;

    // "Continue with Google".
    void signIn();
    // Lists the websites of the chosen property (after every change of it).
    void loadStreams();
    // "Connect".
    void startConnect();
    // Ends the running work; the flags clear as each task ends.
    void cancel();

    // The choices, as the pickers make them.
    void chooseProperty(const QString& id);
    void chooseStream(const QString& id);

    const std::optional<AnalyticsConnection>& existing() const { return existing_; }
    const std::optional<GoogleOAuthSession>& session() const { return session_; }
    const std::vector<AnalyticsPropertyChoice>& properties() const { return properties_; }
    const std::vector<AnalyticsStreamChoice>& streams() const { return streams_; }
    const QString& chosenProperty() const { return property_; }
    const QString& chosenStream() const { return stream_; }
    const QString& domain() const { return domain_; }
    bool includeWWW() const { return includeWWW_; }
    bool isBusy() const { return busy_; }
    bool isLoadingStreams() const { return loadingStreams_; }
    const std::optional<QString>& errorText() const { return error_; }

    QString titleText() const;
    SettingsButton* signInButton() const { return signIn_; }
    QLabel* unavailableNote() const { return unavailable_; }
    QLabel* accountLabel() const { return account_; }
    QLabel* noPropertiesNote() const { return noProperties_; }
    SettingsMenuPicker* propertyPicker() const { return propertyPicker_; }
    QWidget* loadingRow() const { return loading_; }
    SettingsMenuPicker* streamPicker() const { return streamPicker_; }
    SettingsTextField* domainField() const { return domainField_; }
    SettingsSwitch* wwwSwitch() const { return www_; }
    QLabel* errorLabel() const { return errorLabel_; }
    SettingsButton* cancelButton() const { return cancel_; }
    SettingsSpinner* spinner() const { return spinner_; }
    SettingsButton* connectButton() const { return connect_; }

public Q_SLOTS:
    void done(int result) override;

private:
    QCoro::Task<> runSignIn(int generation, CancelToken token);
    QCoro::Task<> runStreams(QString property, GoogleOAuthSession session, CancelToken token);
    QCoro::Task<> runConnect(int generation, CancelToken token, QString property, QString domain, bool includeWWW,
                             GoogleOAuthSession session, std::optional<QString> streamID);
    // The picker rows and the enabled state of everything, from the state.
    void updateState();
    bool canConnect() const;

    QPointer<GoogleAnalytics> analytics_;
    std::optional<AnalyticsConnection> existing_;

    std::optional<GoogleOAuthSession> session_;
    std::vector<AnalyticsPropertyChoice> properties_;
    std::vector<AnalyticsStreamChoice> streams_;
    QString property_;
    QString stream_;
    QString domain_;
    bool includeWWW_ = true;
    bool busy_ = false;
    bool loadingStreams_ = false;
    std::optional<QString> error_;
    // The sign-in or connect, and the listing; a newer task makes an older one's
    // late ending change nothing.
    std::optional<CancelToken> task_;
    int taskGeneration_ = 0;
    std::optional<CancelToken> streamTask_;

    QLabel* title_ = nullptr;
    QWidget* signedOut_ = nullptr;
    SettingsButton* signIn_ = nullptr;
    QLabel* unavailable_ = nullptr;
    QWidget* signedIn_ = nullptr;
    QLabel* account_ = nullptr;
    QLabel* noProperties_ = nullptr;
    QWidget* choices_ = nullptr;
    QWidget* propertyRow_ = nullptr;
    SettingsMenuPicker* propertyPicker_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* streamRow_ = nullptr;
    SettingsMenuPicker* streamPicker_ = nullptr;
    SettingsTextField* domainField_ = nullptr;
    QWidget* wwwRow_ = nullptr;
    SettingsSwitch* www_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    SettingsButton* cancel_ = nullptr;
    SettingsSpinner* spinner_ = nullptr;
    SettingsButton* connect_ = nullptr;
};

/*
 * Signs in with Google, lets the user pick a GA4 property, a website stream and a domain, and then
 * connects. Control passes from signIn to runSignIn, which lists properties, then to
 * chooseProperty, loadStreams and runStreams, which list websites, then to chooseStream, which
 * fills in the domain, and finally to startConnect and runConnect, which accept the dialog on
 * success. Every piece of state lives in members, and updateState redraws the whole dialog from
 * them after each change. Sign-in and connect share task_ and are ordered by taskGeneration_.
 * Stream listing uses streamTask_ and is checked against the property still chosen. Closing the
 * dialog cancels all of it.
 */
#include "settings/analytics/AnalyticsConnectView.h"

#include "analytics/GoogleAnalytics.h"
#include "settings/AppTheme.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"
#include "settings/SheetParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The dialog's fixed width, in pixels.
constexpr int sheetWidth = 540;
// This inset replaces the 28-pixel margin set by applySheetLook; it is applied after that call for
// this reason.
constexpr int sheetInset = 26;
constexpr int spacing = 16;

// Joins a name with its account or domain in the picker labels.
const QString separator = QStringLiteral(" \u00B7 ");

// A form line: its label, then the control taking the rest of the width (or,
// `trailing`, at the far end). Labels of pickers share one width so the pickers line up.
QWidget* labelledRow(const QString& label, QWidget* control, bool trailing, QWidget* parent)
{
    auto* row = new QWidget(parent);
    QHBoxLayout* layout = rowLayout(row, 12);
    QLabel* text = settingsLabel(label, AppTheme::font(13), AppTheme::ink(), false, row);
    // Picker labels take the width of the wider of "Property" and "Website", so both pickers start
    // at the same x. A trailing row, such as the switch, skips this.
    if (!trailing) {
        const QFontMetrics metrics(text->font());
        text->setMinimumWidth(std::max(metrics.horizontalAdvance(QStringLiteral("Property")),
                                       metrics.horizontalAdvance(QStringLiteral("Website"))));
    }
    layout->addWidget(text, 0, Qt::AlignVCenter);
    control->setParent(row);
    if (trailing) {
        layout->addStretch(1);
        layout->addWidget(control, 0, Qt::AlignVCenter);
    } else {
        // A stretch of 1 lets the picker take the rest of the row.
        layout->addWidget(control, 1, Qt::AlignVCenter);
    }
    return row;
}

bool isCancelled(const std::exception& error, const CancelToken& token)
{
    // A run counts as cancelled when its token was cancelled, whatever error surfaced, or when the
    // error itself is a cancellation.
    return token.isCancelled() || isCancelledError(error);
}

} // namespace

AnalyticsConnectView::AnalyticsConnectView(GoogleAnalytics& analytics, std::optional<AnalyticsConnection> existing,
                                           QWidget* parent)
    : QDialog(parent)
    , analytics_(&analytics)
    , existing_(std::move(existing))
{
    QVBoxLayout* layout = columnLayout(this, spacing);

    title_ = settingsLabel(existing_ ? QStringLiteral("Reconnect Google Analytics")
                                     : QStringLiteral("Connect Google Analytics"),
                           AppTheme::font(23, QFont::Bold), AppTheme::headline(), false, this);
    layout->addWidget(title_);
    layout->addWidget(settingsLabel(QStringLiteral("Sign in and choose a website for its daily summary."),
                                    AppTheme::font(13), AppTheme::muted(), true, this));

    // Signed out: the sign-in button, or why there is none.
    signedOut_ = new QWidget(this);
    QVBoxLayout* signedOut = columnLayout(signedOut_, spacing);
    signIn_ = new SettingsButton(QStringLiteral("Continue with Google"), true, signedOut_);
    signedOut->addWidget(signIn_, 0, Qt::AlignLeft);
    unavailable_ = settingsLabel(QStringLiteral("Google sign-in is not available in this build."), AppTheme::caption(),
                                 AppTheme::muted(), true, signedOut_);
    signedOut->addWidget(unavailable_);
    layout->addWidget(signedOut_);

    // Signed in: the account, then the choices.
    signedIn_ = new QWidget(this);
    QVBoxLayout* signedIn = columnLayout(signedIn_, spacing);
    auto* accountRow = new QWidget(signedIn_);
    QHBoxLayout* accountLayout = rowLayout(accountRow, 6);
    accountLayout->addWidget(new SettingsSymbol(QStringLiteral("checkmark.circle"), 14, AppTheme::ink(), 0, accountRow),
                             0, Qt::AlignVCenter);
    account_ = settingsLabel(QString(), AppTheme::font(13, QFont::Medium), AppTheme::ink(), false, accountRow);
    accountLayout->addWidget(account_, 1, Qt::AlignVCenter);
    signedIn->addWidget(accountRow);
    noProperties_ = settingsLabel(QStringLiteral("No GA4 properties are available for this account. Ask for Viewer "
                                                 "access or sign in with another account."),
                                  AppTheme::caption(), AppTheme::muted(), true, signedIn_);
    signedIn->addWidget(noProperties_);

    choices_ = new QWidget(signedIn_);
    QVBoxLayout* choices = columnLayout(choices_, spacing);
    // Both pickers are created without a parent, and labelledRow reparents them into their rows.
    propertyPicker_ = new SettingsMenuPicker(QStringLiteral("Property"), {});
    propertyRow_ = labelledRow(QStringLiteral("Property"), propertyPicker_, false, choices_);
    choices->addWidget(propertyRow_);
    loading_ = new QWidget(choices_);
    QHBoxLayout* loadingLayout = rowLayout(loading_, 8);
    loadingLayout->addWidget(new SettingsSpinner(14, loading_), 0, Qt::AlignVCenter);
    loadingLayout->addWidget(
        settingsLabel(QStringLiteral("Loading websites\u2026"), AppTheme::font(13), AppTheme::ink(), false, loading_),
        1, Qt::AlignVCenter);
    choices->addWidget(loading_);
    streamPicker_ = new SettingsMenuPicker(QStringLiteral("Website"), {});
    streamRow_ = labelledRow(QStringLiteral("Website"), streamPicker_, false, choices_);
    choices->addWidget(streamRow_);
    domainField_ = new SettingsTextField(QStringLiteral("Website domain"), false, choices_);
    domainField_->setAccessibleName(QStringLiteral("Website domain"));
    choices->addWidget(domainField_);
    www_ = new SettingsSwitch(QStringLiteral("Include www"));
    wwwRow_ = labelledRow(QStringLiteral("Include www"), www_, true, choices_);
    choices->addWidget(wwwRow_);
    signedIn->addWidget(choices_);
    layout->addWidget(signedIn_);

    layout->addWidget(settingsLabel(QStringLiteral("Read-only access \u00B7 saved securely in keyring."),
                                    AppTheme::caption(), AppTheme::muted(), true, this));
    // The error text can be selected so it can be copied.
    errorLabel_ = settingsLabel(QString(), AppTheme::caption(), AppTheme::error(), true, this);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(errorLabel_);

    const SheetButtons buttons = sheetButtons(QStringLiteral("Connect"), true, this);
    cancel_ = buttons.cancel;
    spinner_ = buttons.spinner;
    connect_ = buttons.main;
    layout->addWidget(buttons.row);

    setWindowTitle(title_->text());
    applySheetLook(this, sheetWidth);
    // These margins must come after applySheetLook, which sets 28 on the same layout.
    layout->setContentsMargins(sheetInset, sheetInset, sheetInset, sheetInset);

    // The domain and the switch start from the connection being replaced.
    if (existing_) {
        domain_ = existing_->domain;
        includeWWW_ = existing_->includeWWW;
    }

    QObject::connect(signIn_, &QAbstractButton::clicked, this, &AnalyticsConnectView::signIn);
    QObject::connect(propertyPicker_, &SettingsMenuPicker::activated, this,
                     [this](const QVariant& value) { chooseProperty(value.toString()); });
    QObject::connect(streamPicker_, &SettingsMenuPicker::activated, this,
                     [this](const QVariant& value) { chooseStream(value.toString()); });
    QObject::connect(domainField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // updateState writes domain_ back with setText, which emits textChanged again; returning
        // on equal text ends that loop.
        if (text == domain_)
            return;
        domain_ = text;
        updateState();
    });
    QObject::connect(domainField_, &QLineEdit::returnPressed, this, [this] {
        // Return connects only when the Connect button would be enabled.
        if (canConnect())
            startConnect();
    });
    // The switch only records its state; canConnect does not depend on it, so no redraw is needed.
    QObject::connect(www_, &QAbstractButton::toggled, this, [this](bool on) { includeWWW_ = on; });
    QObject::connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    QObject::connect(connect_, &QAbstractButton::clicked, this, &AnalyticsConnectView::startConnect);
    // The first draw shows the signed-out state.
    updateState();
}

AnalyticsConnectView::~AnalyticsConnectView()
{
    // Cancels any sign-in, stream listing or connect still running when the dialog is destroyed.
    cancel();
}

QString AnalyticsConnectView::titleText() const
{
    return title_->text();
}

bool AnalyticsConnectView::canConnect() const
{
    // A property and a domain are both required, and a website only when two or more are listed.
    // For example, a single stream is chosen by itself, and with no streams a typed domain is
    // enough.
    return !busy_ && !loadingStreams_ && !properties_.empty() && !property_.isEmpty() && !domain_.isEmpty()
        && (streams_.size() < 2 || !stream_.isEmpty());
}

void AnalyticsConnectView::updateState()
{
    // Without an OAuth configuration, the sign-in button is disabled and the "not available" note
    // is shown.
    const bool configured = analytics_ && analytics_->oauth().configuration().has_value();
    signedOut_->setVisible(!session_);
    // The label's width changes with its text, so updateGeometry makes the layout take the new
    // size.
    signIn_->setText(busy_ ? QStringLiteral("Waiting for Google\u2026") : QStringLiteral("Continue with Google"));
    signIn_->setEnabled(!busy_ && configured);
    signIn_->updateGeometry();
    unavailable_->setVisible(!configured);

    signedIn_->setVisible(session_.has_value());
    account_->setText(session_ ? session_->credential.email : QString());
    noProperties_->setVisible(properties_.empty());
    choices_->setVisible(!properties_.empty());

    // The first option has an empty id, so an empty property_ or stream_ selects this placeholder.
    SettingsOptions propertyOptions { { QStringLiteral("Choose a property"), QString() } };
    for (const AnalyticsPropertyChoice& choice : properties_)
        propertyOptions.append({ choice.name + separator + choice.account, choice.id });
    propertyPicker_->setOptions(propertyOptions);
    propertyPicker_->setSelection(property_);
    // With zero or one property the row is hidden; a single property has already been chosen by
    // runSignIn.
    propertyRow_->setVisible(properties_.size() >= 2);
    loading_->setVisible(loadingStreams_);
    SettingsOptions streamOptions { { QStringLiteral("Choose a website"), QString() } };
    for (const AnalyticsStreamChoice& choice : streams_)
        streamOptions.append({ choice.name + separator + choice.domain, choice.id });
    streamPicker_->setOptions(streamOptions);
    streamPicker_->setSelection(stream_);
    streamRow_->setVisible(streams_.size() >= 2);
    // Writing only on a difference avoids resetting the cursor and emitting textChanged while the
    // user is typing.
    if (domainField_->text() != domain_)
        domainField_->setText(domain_);
    if (www_->isChecked() != includeWWW_)
        www_->setChecked(includeWWW_);
    // While a sign-in, connect or stream listing runs, every choice is disabled.
    const bool inputs = !busy_ && !loadingStreams_;
    for (QWidget* input : { propertyRow_, streamRow_, static_cast<QWidget*>(domainField_), wwwRow_ })
        input->setEnabled(inputs);

    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    spinner_->setVisible(busy_);
    // Connect shows only once signed in.
    connect_->setVisible(session_.has_value());
    connect_->setText(busy_ ? QStringLiteral("Checking access\u2026") : QStringLiteral("Connect"));
    connect_->setEnabled(canConnect());
    connect_->updateGeometry();
    // The inner blocks first: rows shown or hidden just now must count in the height.
    for (QWidget* block : { choices_, signedIn_, signedOut_ })
        block->layout()->activate();
    fitSheetHeight(this);
}

// MARK: - Sign-in

void AnalyticsConnectView::signIn()
{
    // Any earlier run is cancelled, and everything from an earlier session is cleared, before the
    // new sign-in starts.
    cancel();
    busy_ = true;
    error_.reset();
    session_.reset();
    properties_.clear();
    streams_.clear();
    property_.clear();
    stream_.clear();
    CancelToken token;
    // The token is kept in task_ so cancel() can reach it.
    task_ = token;
    updateState();
    // The incremented generation marks this run, so results from any older run are dropped.
    runSignIn(++taskGeneration_, token);
}

QCoro::Task<> AnalyticsConnectView::runSignIn(int generation, CancelToken token)
{
    // The dialog or the analytics object may be destroyed while a step is awaited, so both are
    // held as QPointers and checked after the waits.
    const QPointer<AnalyticsConnectView> self(this);
    const QPointer<GoogleAnalytics> analytics = analytics_;
    std::optional<QString> failure;
    try {
        if (!analytics)
            throw Cancelled();
        GoogleOAuthSession session = co_await analytics->oauth().signIn(token);
        if (!analytics)
            throw Cancelled();
        // A cancellation that happens during the wait ends the run here, through the catch below.
        token.check();
        std::vector<AnalyticsPropertyChoice> list = co_await analytics->properties(session, token);
        token.check();
        // If the dialog is gone or a newer run has started, this run returns without touching any
        // state.
        if (!self || generation != taskGeneration_)
            co_return;
        session_ = std::move(session);
        properties_ = std::move(list);
        QString chosen;
        // A reconnect keeps its property when the account still lists it. Otherwise a lone
        // property is chosen; for example, three properties with no match leave the placeholder
        // selected.
        for (const AnalyticsPropertyChoice& choice : properties_) {
            if (existing_ && choice.id == existing_->propertyID)
                chosen = choice.id;
        }
        if (chosen.isEmpty() && properties_.size() == 1)
            chosen = properties_.front().id;
        // chooseProperty returns early for an empty id, because property_ was cleared in signIn,
        // so the signed-in view is drawn here first.
        updateState();
        chooseProperty(chosen);
        // Brings the dialog back to the front once sign-in finishes.
        raise();
        activateWindow();
    } catch (const std::exception& error) {
        // A cancelled sign-in has nothing to say.
        if (!isCancelled(error, token))
            failure = analyticsErrorMessage(error);
    }
    // A sign-in replaced by a newer one leaves the newer one's state alone.
    if (!self || generation != taskGeneration_)
        co_return;
    if (failure)
        error_ = *failure;
    // busy_ is cleared only by the run that is still current.
    busy_ = false;
    updateState();
}

// MARK: - Choices

void AnalyticsConnectView::chooseProperty(const QString& id)
{
    // Choosing the same property again skips the reload.
    if (id == property_)
        return;
    property_ = id;
    loadStreams();
}

void AnalyticsConnectView::loadStreams()
{
    // Any earlier listing is cancelled; runStreams also ignores a result for a property that is no
    // longer chosen.
    if (streamTask_)
        streamTask_->cancel();
    streamTask_.reset();
    streams_.clear();
    // streams_ is empty at this point, so this only clears stream_ and leaves the domain as it is.
    chooseStream(QString());
    loadingStreams_ = false;
    if (!session_ || property_.isEmpty()) {
        updateState();
        return;
    }
    loadingStreams_ = true;
    CancelToken token;
    streamTask_ = token;
    updateState();
    // The property and the session are passed by value, so the listing keeps them even if the
    // members change while it runs.
    runStreams(property_, *session_, token);
}

QCoro::Task<> AnalyticsConnectView::runStreams(QString property, GoogleOAuthSession session, CancelToken token)
{
    const QPointer<AnalyticsConnectView> self(this);
    const QPointer<GoogleAnalytics> analytics = analytics_;
    std::optional<QString> failure;
    std::vector<AnalyticsStreamChoice> list;
    try {
        if (!analytics)
            throw Cancelled();
        list = co_await analytics->streams(property, session, token);
        token.check();
    } catch (const std::exception& error) {
        // A cancelled listing returns quietly; the code that cancelled it has already reset the
        // loading state.
        if (isCancelled(error, token))
            co_return;
        failure = analyticsErrorMessage(error);
    }
    // Only the listing of the property still chosen counts.
    if (!self || property != property_)
        co_return;
    if (failure) {
        loadingStreams_ = false;
        error_ = *failure;
        updateState();
        co_return;
    }
    streams_ = std::move(list);
    QString chosen;
    if (existing_) {
        const QString www = QStringLiteral("www.") + existing_->domain;
        for (const AnalyticsStreamChoice& choice : streams_) {
            if (choice.domain == existing_->domain || choice.domain == www) {
                chosen = choice.id;
                break;
            }
        }
    }
    if (chosen.isEmpty() && streams_.size() == 1)
        chosen = streams_.front().id;
    // The stream is chosen before loading ends, and the final updateState draws both changes
    // together.
    chooseStream(chosen);
    loadingStreams_ = false;
    updateState();
}

void AnalyticsConnectView::chooseStream(const QString& id)
{
    if (id == stream_)
        return;
    stream_ = id;
    // The chosen website fills in its domain, "www." taken off and counted in.
    for (const AnalyticsStreamChoice& choice : streams_) {
        // An id missing from streams_, including the empty id, only sets stream_ and leaves the
        // domain alone.
        if (choice.id != id)
            continue;
        domain_ = choice.domain.startsWith(QStringLiteral("www.")) ? choice.domain.mid(4) : choice.domain;
        includeWWW_ = true;
        break;
    }
    updateState();
}

// MARK: - Connect

void AnalyticsConnectView::startConnect()
{
    // The session is used below, so there must be one before connecting.
    if (!session_)
        return;
    busy_ = true;
    error_.reset();
    std::optional<QString> streamID;
    for (const AnalyticsStreamChoice& choice : streams_) {
        if (choice.id == stream_) {
            // The chosen stream's id is turned into the id sent with the connect. With no matching
            // stream, streamID stays empty.
            streamID = AnalyticsListing::streamID(choice.id);
            break;
        }
    }
    CancelToken token;
    task_ = token;
    updateState();
    // Property and domain go as they are: the client checks and trims them.
    runConnect(++taskGeneration_, token, property_, domain_, includeWWW_, *session_, streamID);
}

QCoro::Task<> AnalyticsConnectView::runConnect(int generation, CancelToken token, QString property, QString domain,
                                               bool includeWWW, GoogleOAuthSession session,
                                               std::optional<QString> streamID)
{
    const QPointer<AnalyticsConnectView> self(this);
    const QPointer<GoogleAnalytics> analytics = analytics_;
    std::optional<QString> replacing;
    // A reconnect passes the existing connection's id to be replaced.
    if (existing_)
        replacing = existing_->id;
    std::optional<QString> failure;
    bool connected = false;
    try {
        if (!analytics)
            throw Cancelled();
        co_await analytics->connectOAuth(property, domain, includeWWW, session, streamID, replacing, token);
        token.check();
        connected = true;
    } catch (const std::exception& error) {
        // A cancelled connect (a closed sheet, or a connection removed while it
        // ran) has nothing to say; the choices and the sign-in stay.
        if (!isCancelled(error, token))
            failure = analyticsErrorMessage(error);
    }
    if (!self || generation != taskGeneration_)
        co_return;
    // On success the session is dropped and the dialog is accepted, with no redraw because it is
    // closing.
    if (connected) {
        session_.reset();
        busy_ = false;
        accept();
        co_return;
    }
    // On failure, the sign-in and the choices stay, so the user can try again after reading the
    // error.
    if (failure)
        error_ = *failure;
    busy_ = false;
    updateState();
}

// MARK: - Closing

void AnalyticsConnectView::cancel()
{
    // Called from signIn, done and the destructor.
    if (task_)
        task_->cancel();
    if (streamTask_)
        streamTask_->cancel();
    // This also asks the analytics object to stop any sign-in it has in progress.
    if (analytics_)
        analytics_->cancelSignIn();
}

void AnalyticsConnectView::done(int result)
{
    // However the sheet goes away, its work ends with it.
    cancel();
    QDialog::done(result);
}

#include "settings/dodo/DodoSheets.h"

#include "payments/PaymentHTTP.h"
#include "payments/dodo/DodoPayments.h"
#include "settings/AppTheme.h"
#include "settings/ConnectPage.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"
#include "settings/SettingsHooks.h"
#include "settings/StripeSheets.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

void installDodoSheets()
{
    SettingsHooks& hooks = SettingsHooks::shared();
    hooks.dodoConnectSheet = [](DodoPayments& dodo, const std::optional<DodoConnection>& existing,
                                QWidget* parent) -> QDialog* { return new DodoConnectView(dodo, existing, parent); };
    hooks.dodoSettingsSheet = [](DodoPayments& dodo, const DodoConnection& connection, QWidget* parent) -> QDialog* {
        return new DodoConnectionSettingsView(dodo, connection, parent);
    };
}

namespace {

constexpr int sheetWidth = 430;

QVBoxLayout* stack(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A label, a field and a hint (or any widget) below it, 6 apart.
QWidget* fieldGroup(const QString& label, SettingsTextField* field, QWidget* below, QWidget* parent)
{
    auto* group = new QWidget(parent);
    QVBoxLayout* layout = stack(group, 6);
    layout->addWidget(settingsLabel(label, AppTheme::caption(), AppTheme::ink(), false, group));
    field->setParent(group);
    layout->addWidget(field);
    below->setParent(group);
    layout->addWidget(below);
    return group;
}

QLabel* hint(const QString& text, QWidget* parent)
{
    return settingsLabel(text, AppTheme::caption(), AppTheme::muted(), true, parent);
}

// A caption-sized link that opens `url` in the browser.
QLabel* link(const QString& text, const QString& url, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<a href=\"%1\" style=\"color: %3;\">%2</a>")
                       .arg(url.toHtmlEscaped(), text.toHtmlEscaped(), AppTheme::ink().name()));
    label->setFont(AppTheme::caption());
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setOpenExternalLinks(false);
    label->setCursor(Qt::PointingHandCursor);
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString& target) {
        QDesktopServices::openUrl(QUrl(target));
    });
    return label;
}

// Cancel on the left, the main button on the right.
QHBoxLayout* buttonRow(QVBoxLayout* into, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    into->addWidget(row);
    return layout;
}

} // namespace

// MARK: - Disclosure

DodoDisclosureButton::DodoDisclosureButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setFont(AppTheme::caption());
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize DodoDisclosureButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {12 + 6 + metrics.horizontalAdvance(text()) + 2, std::max(16, metrics.height() + 4)};
}

void DodoDisclosureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = AppTheme::faded(AppTheme::ink(), isEnabled() ? 1.0 : 0.45);
    const QPixmap chevron = AppTheme::symbol(isChecked() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                             10, colour, devicePixelRatioF());
    const int top = (height() - 10) / 2;
    if (!chevron.isNull()) {
        painter.drawPixmap(QRect(1, top, 10, 10), chevron);
    } else {
        // Without the symbol: a small triangle of the same meaning.
        QPolygonF arrow;
        if (isChecked())
            arrow << QPointF(1, top + 3) << QPointF(11, top + 3) << QPointF(6, top + 8);
        else
            arrow << QPointF(3, top) << QPointF(8, top + 5) << QPointF(3, top + 10);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPolygon(arrow);
    }
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(rect().adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        painter.setPen(QPen(AppTheme::headline(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

// MARK: - Connect

DodoConnectView::DodoConnectView(DodoPayments& dodo, std::optional<DodoConnection> existing, QWidget* parent)
    : QDialog(parent)
    , dodo_(&dodo)
    , existing_(std::move(existing))
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setSpacing(18);

    layout->addWidget(sheetHeader(
        QStringLiteral("Dodo Payments"),
        existing_ ? QStringLiteral("Reconnect Dodo Payments") : QStringLiteral("Connect Dodo Payments"), this, &title_));

    layout->addWidget(settingsLabel(QStringLiteral("Name your service and connect your Dodo account. Your API key is "
                                                   "stored in the system keyring."),
                                    AppTheme::font(12), AppTheme::muted(), true, this));

    name_ = new SettingsTextField(QStringLiteral("e.g. My SaaS"), false, this);
    layout->addWidget(fieldGroup(QStringLiteral("Service name"), name_,
                                 hint(QStringLiteral("Used for merchant details and to identify this service."), this),
                                 this));

    key_ = new SettingsTextField(QStringLiteral("Paste your Dodo API key"), true, this);
    layout->addWidget(fieldGroup(QStringLiteral("API key"), key_,
                                 link(QStringLiteral("Get an API key in Dodo dashboard"), QString::fromLatin1(dashboardURL),
                                      this),
                                 this));

    environment_ = new SettingsSegments(QStringLiteral("Environment"),
                                        {{QStringLiteral("Live"), false}, {QStringLiteral("Test"), true}}, this);
    layout->addWidget(environment_);

    auto* brandGroup = new QWidget(this);
    QVBoxLayout* brandLayout = stack(brandGroup, 0);
    brandDisclosure_ = new DodoDisclosureButton(QStringLiteral("Connect a specific brand (optional)"), brandGroup);
    brandLayout->addWidget(brandDisclosure_);
    brandContent_ = new QWidget(brandGroup);
    QVBoxLayout* contentLayout = stack(brandContent_, 0);
    contentLayout->setContentsMargins(0, 8, 0, 0);
    brand_ = new SettingsTextField(QStringLiteral("Brand ID"), false, brandContent_);
    contentLayout->addWidget(brand_);
    brandContent_->hide();
    brandLayout->addWidget(brandContent_);
    layout->addWidget(brandGroup);

    layout->addWidget(hint(QStringLiteral("The last 30 days are imported silently. New successful payments print a "
                                          "receipt while Tillory is running."),
                           this));
    errorLabel_ = hint(QString(), this);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLabel_->hide();
    layout->addWidget(errorLabel_);

    QHBoxLayout* buttons = buttonRow(layout, this);
    cancel_ = new SettingsButton(QStringLiteral("Cancel"), false);
    buttons->addWidget(cancel_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    spinner_ = new SettingsSpinner(16);
    spinner_->hide();
    buttons->addWidget(spinner_, 0, Qt::AlignVCenter);
    connect_ = new SettingsButton(QStringLiteral("Connect"), true);
    buttons->addWidget(connect_, 0, Qt::AlignVCenter);

    setWindowTitle(title_->text());
    applySheetLook(this, sheetWidth);

    // The fields start from the connection being reconnected; the key never does.
    if (existing_) {
        name_->setText(existing_->name);
        testMode_ = existing_->testMode;
        brand_->setText(existing_->brandID);
        environment_->setEnabled(false);
        brand_->setEnabled(false);
    }
    environment_->setSelection(testMode_);

    QObject::connect(environment_, &SettingsSegments::activated, this,
                     [this](const QVariant& value) { testMode_ = value.toBool(); });
    QObject::connect(brandDisclosure_, &QAbstractButton::toggled, this, [this](bool expanded) {
        brandContent_->setVisible(expanded);
        fitSheetHeight(this);
    });
    QObject::connect(name_, &QLineEdit::textChanged, this, &DodoConnectView::updateState);
    QObject::connect(key_, &QLineEdit::textChanged, this, &DodoConnectView::updateState);
    QObject::connect(cancel_, &QAbstractButton::clicked, this, &DodoConnectView::reject);
    QObject::connect(connect_, &QAbstractButton::clicked, this, &DodoConnectView::startConnect);
    for (SettingsTextField* field : {name_, key_, brand_}) {
        QObject::connect(field, &QLineEdit::returnPressed, this, [this] {
            if (connect_->isEnabled())
                startConnect();
        });
    }
    updateState();
}

DodoConnectView::~DodoConnectView()
{
    cancelConnect();
}

QString DodoConnectView::titleText() const
{
    return title_->text();
}

void DodoConnectView::updateState()
{
    connect_->setText(busy_ ? QStringLiteral("Connecting…") : QStringLiteral("Connect"));
    // The key is not trimmed here: a key of blanks gets its message from connect.
    connect_->setEnabled(!busy_ && !name_->text().trimmed().isEmpty() && !key_->text().isEmpty());
    spinner_->setVisible(busy_);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    connect_->updateGeometry();
    fitSheetHeight(this);
}

void DodoConnectView::startConnect()
{
    if (busy_ || !dodo_)
        return;
    // Name, key and brand go as typed: connect trims them itself.
    runConnect(name_->text(), key_->text(), testMode_, brand_->text());
}

QCoro::Task<> DodoConnectView::runConnect(QString name, QString key, bool testMode, QString brandID)
{
    busy_ = true;
    error_.reset();
    CancelToken token;
    connectTask_ = token;
    updateState();
    QPointer<DodoConnectView> self(this);
    std::optional<QString> failure;
    std::optional<QString> replacing;
    if (existing_)
        replacing = existing_->id;
    try {
        co_await dodo_->connect(name, key, testMode, brandID, replacing, token);
    } catch (const std::exception& error) {
        // A cancelled connect has nothing to say.
        failure = token.isCancelled() || isPaymentCancellation(error) ? QString() : paymentErrorMessage(error);
    }
    if (!self || token.isCancelled())
        co_return;
    connectTask_.reset();
    busy_ = false;
    if (failure) {
        if (!failure->isEmpty())
            error_ = *failure;
        updateState();
        co_return;
    }
    key_->clear();
    updateState();
    accept();
}

void DodoConnectView::cancelConnect()
{
    if (connectTask_) {
        connectTask_->cancel();
        connectTask_.reset();
    }
    busy_ = false;
}

void DodoConnectView::reject()
{
    cancelConnect();
    key_->clear();
    QDialog::reject();
}

void DodoConnectView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitSheetHeight(this); // the window's font reaches the fields only now
}

void DodoConnectView::done(int result)
{
    // However the sheet goes away, a connect still waiting stores nothing.
    cancelConnect();
    QDialog::done(result);
}

// MARK: - Connection settings

DodoConnectionSettingsView::DodoConnectionSettingsView(DodoPayments& dodo, DodoConnection connection, QWidget* parent)
    : QDialog(parent)
    , dodo_(&dodo)
    , connection_(std::move(connection))
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setSpacing(18);
    layout->addWidget(settingsLabel(QStringLiteral("Connection settings"), AppTheme::font(22, QFont::DemiBold),
                                    AppTheme::ink(), false, this));
    subtitle_ = hint(QStringLiteral("Dodo Payments \u00B7 ")
                         + (connection_.testMode ? QStringLiteral("Test") : QStringLiteral("Live")),
                     this);
    layout->addWidget(subtitle_);
    name_ = new SettingsTextField(QStringLiteral("e.g. My SaaS"), false, this);
    layout->addWidget(fieldGroup(
        QStringLiteral("Service name"), name_,
        hint(QStringLiteral("Used for merchant details and to identify this service. Your connection stays active."), this),
        this));

    QHBoxLayout* buttons = buttonRow(layout, this);
    cancel_ = new SettingsButton(QStringLiteral("Cancel"), false);
    buttons->addWidget(cancel_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    save_ = new SettingsButton(QStringLiteral("Save"), true);
    buttons->addWidget(save_, 0, Qt::AlignVCenter);

    setWindowTitle(QStringLiteral("Connection settings"));
    applySheetLook(this, sheetWidth);

    name_->setText(connection_.name);
    wireRenameForm(this, name_, cancel_, save_, [this] { save(); });
    fitSheetHeight(this);
}

void DodoConnectionSettingsView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitSheetHeight(this);
}

void DodoConnectionSettingsView::save()
{
    // The name goes as typed: rename trims it and ignores an empty one.
    if (dodo_)
        dodo_->rename(connection_.id, name_->text());
    accept();
}

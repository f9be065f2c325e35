#include "settings/SourceSheets.h"

#include "payments/PaymentHTTP.h"
#include "settings/AppTheme.h"
#include "settings/ConnectPage.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"
#include "settings/StripeSheets.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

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
void setLinkTarget(QLabel* label, const QString& text, const QString& url)
{
    label->setText(QStringLiteral("<a href=\"%1\" style=\"color: %3;\">%2</a>")
                       .arg(url.toHtmlEscaped(), text.toHtmlEscaped(), AppTheme::ink().name()));
}

QLabel* link(const QString& text, const QString& url, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    setLinkTarget(label, text, url);
    label->setFont(AppTheme::caption());
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setOpenExternalLinks(false);
    label->setCursor(Qt::PointingHandCursor);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& target) { QDesktopServices::openUrl(QUrl(target)); });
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

DisclosureButton::DisclosureButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    setFont(AppTheme::caption());
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize DisclosureButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { 12 + 6 + metrics.horizontalAdvance(text()) + 2, std::max(16, metrics.height() + 4) };
}

void DisclosureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = AppTheme::faded(AppTheme::ink(), isEnabled() ? 1.0 : 0.45);
    const QPixmap chevron = AppTheme::symbol(isChecked() ? QStringLiteral("chevron.down")
                                                         : QStringLiteral("chevron.right"),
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

SourceConnectSheet::SourceConnectSheet(SourceConnectForm form, QObject* source, std::optional<Existing> existing,
                                       QWidget* parent)
    : QDialog(parent)
    , form_(std::move(form))
    , source_(source)
    , existing_(std::move(existing))
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setSpacing(18);

    layout->addWidget(sheetHeader(
        form_.provider, (existing_ ? QStringLiteral("Reconnect ") : QStringLiteral("Connect ")) + form_.provider, this,
        &title_));
    layout->addWidget(settingsLabel(form_.intro, AppTheme::font(12), AppTheme::muted(), true, this));

    name_ = new SettingsTextField(QStringLiteral("e.g. My SaaS"), false, this);
    layout->addWidget(fieldGroup(QStringLiteral("Service name"), name_,
                                 hint(QStringLiteral("Used for merchant details and to identify this service."), this),
                                 this));

    key_ = new SettingsTextField(form_.keyPlaceholder, true, this);
    link_ = link(form_.linkText, form_.linkURL(false), this);
    layout->addWidget(fieldGroup(form_.keyLabel, key_, link_, this));
    if (!form_.permissions.isEmpty())
        layout->addWidget(hint(form_.permissions, this));

    environment_ = new SettingsSegments(QStringLiteral("Environment"),
                                        { { QStringLiteral("Live"), false }, { form_.testWord, true } }, this);
    layout->addWidget(environment_);

    auto* partGroup = new QWidget(this);
    QVBoxLayout* partLayout = stack(partGroup, 0);
    partDisclosure_ = new DisclosureButton(form_.partLabel, partGroup);
    partLayout->addWidget(partDisclosure_);
    partContent_ = new QWidget(partGroup);
    QVBoxLayout* contentLayout = stack(partContent_, 0);
    contentLayout->setContentsMargins(0, 8, 0, 0);
    part_ = new SettingsTextField(form_.partPlaceholder, false, partContent_);
    contentLayout->addWidget(part_);
    partContent_->hide();
    partLayout->addWidget(partContent_);
    layout->addWidget(partGroup);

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
        part_->setText(existing_->part);
        environment_->setEnabled(false);
        part_->setEnabled(false);
    }
    environment_->setSelection(testMode_);
    updateLink();

    QObject::connect(environment_, &SettingsSegments::activated, this, [this](const QVariant& value) {
        testMode_ = value.toBool();
        updateLink();
    });
    QObject::connect(partDisclosure_, &QAbstractButton::toggled, this, [this](bool expanded) {
        partContent_->setVisible(expanded);
        fitSheetHeight(this);
    });
    QObject::connect(name_, &QLineEdit::textChanged, this, &SourceConnectSheet::updateState);
    QObject::connect(key_, &QLineEdit::textChanged, this, &SourceConnectSheet::updateState);
    QObject::connect(cancel_, &QAbstractButton::clicked, this, &SourceConnectSheet::reject);
    QObject::connect(connect_, &QAbstractButton::clicked, this, &SourceConnectSheet::startConnect);
    for (SettingsTextField* field : { name_, key_, part_ }) {
        QObject::connect(field, &QLineEdit::returnPressed, this, [this] {
            if (connect_->isEnabled())
                startConnect();
        });
    }
    updateState();
}

SourceConnectSheet::~SourceConnectSheet()
{
    cancelConnect();
}

QString SourceConnectSheet::titleText() const
{
    return title_->text();
}

void SourceConnectSheet::updateLink()
{
    setLinkTarget(link_, form_.linkText, form_.linkURL(testMode_));
}

void SourceConnectSheet::updateState()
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

void SourceConnectSheet::startConnect()
{
    if (busy_ || !source_)
        return;
    // Name, key and account part go as typed: connect trims them itself.
    runConnect(name_->text(), key_->text(), testMode_, part_->text());
}

QCoro::Task<> SourceConnectSheet::runConnect(QString name, QString key, bool testMode, QString part)
{
    busy_ = true;
    error_.reset();
    CancelToken token;
    connectTask_ = token;
    updateState();
    QPointer<SourceConnectSheet> self(this);
    std::optional<QString> failure;
    std::optional<QString> replacing;
    if (existing_)
        replacing = existing_->id;
    const SourceConnectForm::Connect connect = form_.connect; // outlives the sheet if it goes
    try {
        co_await connect(name, key, testMode, part, replacing, token);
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

void SourceConnectSheet::cancelConnect()
{
    if (connectTask_) {
        connectTask_->cancel();
        connectTask_.reset();
    }
    busy_ = false;
}

void SourceConnectSheet::reject()
{
    cancelConnect();
    key_->clear();
    QDialog::reject();
}

void SourceConnectSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitSheetHeight(this); // the window's font reaches the fields only now
}

void SourceConnectSheet::done(int result)
{
    // However the sheet goes away, a connect still waiting stores nothing.
    cancelConnect();
    QDialog::done(result);
}

// MARK: - Connection settings

SourceSettingsSheet::SourceSettingsSheet(const QString& provider, const QString& environmentWord, const QString& name,
                                         std::function<void(const QString& name)> rename, QWidget* parent)
    : QDialog(parent)
    , rename_(std::move(rename))
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setSpacing(18);
    layout->addWidget(settingsLabel(QStringLiteral("Connection settings"), AppTheme::font(22, QFont::DemiBold),
                                    AppTheme::ink(), false, this));
    subtitle_ = hint(provider + QStringLiteral(" \u00B7 ") + environmentWord, this);
    layout->addWidget(subtitle_);
    name_ = new SettingsTextField(QStringLiteral("e.g. My SaaS"), false, this);
    layout->addWidget(fieldGroup(
        QStringLiteral("Service name"), name_,
        hint(QStringLiteral("Used for merchant details and to identify this service. Your connection stays active."),
             this),
        this));

    QHBoxLayout* buttons = buttonRow(layout, this);
    cancel_ = new SettingsButton(QStringLiteral("Cancel"), false);
    buttons->addWidget(cancel_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    save_ = new SettingsButton(QStringLiteral("Save"), true);
    buttons->addWidget(save_, 0, Qt::AlignVCenter);

    setWindowTitle(QStringLiteral("Connection settings"));
    applySheetLook(this, sheetWidth);

    name_->setText(name);
    wireRenameForm(this, name_, cancel_, save_, [this] { save(); });
    fitSheetHeight(this);
}

void SourceSettingsSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitSheetHeight(this);
}

void SourceSettingsSheet::save()
{
    rename_(name_->text());
    accept();
}

/*
 * Builds the connect sheet and the settings sheet for sources whose connections have an
 * environment and an optional account part, along with the disclosure button that reveals that
 * part. SourceConnectSheet lays out its fields from a SourceConnectForm and hands them to the
 * KeyConnectSheet base. When a connect is asked for, it captures the typed values into a call to
 * the form's connect. testMode_ is the state read by three parts: the environment segments set it,
 * and the key link and the connect call read it. Sheet heights are fitted again when a sheet is
 * shown and when the part disclosure toggles.
 */
#include "settings/SourceSheets.h"

#include "settings/AppTheme.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"
#include "settings/SheetParts.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The fixed width, in pixels, given to the connect sheet by applySheetLook.
constexpr int sheetWidth = 430;

// A label, a field and a hint (or any widget) below it, 6 apart.
QWidget* fieldGroup(const QString& label, SettingsTextField* field, QWidget* below, QWidget* parent)
{
    auto* group = new QWidget(parent);
    QVBoxLayout* layout = columnLayout(group, 6);
    layout->addWidget(settingsLabel(label, AppTheme::caption(), AppTheme::ink(), false, group));
    // The field and the widget below it are reparented into the group, so the group owns them
    // whatever parent they were created with.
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

} // namespace

// MARK: - Disclosure

DisclosureButton::DisclosureButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    // Being checkable makes the checked state carry the expanded state, and the toggled signal
    // drives the content it reveals.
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
    // The width is the 12-pixel chevron area, a 6-pixel gap, the text and 2 pixels of slack; for
    // example, 100 pixels of text gives 120. The height is at least 16.
    return { 12 + 6 + metrics.horizontalAdvance(text()) + 2, std::max(16, metrics.height() + 4) };
}

void DisclosureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled button draws at 45% opacity.
    const QColor colour = AppTheme::faded(AppTheme::ink(), isEnabled() ? 1.0 : 0.45);
    const QPixmap chevron = AppTheme::symbol(isChecked() ? QStringLiteral("chevron.down")
                                                         : QStringLiteral("chevron.right"),
                                             10, colour, devicePixelRatioF());
    // This centres the 10-pixel chevron vertically; for example, a height of 20 gives top 5.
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
    // The text starts at x 18, just after the chevron area and the gap counted in sizeHint.
    painter.drawText(rect().adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    // This paintEvent replaces all of the default drawing, so the focus ring is drawn here. The
    // half-pixel inset keeps the 1-pixel line inside the widget.
    if (hasFocus()) {
        painter.setPen(QPen(AppTheme::headline(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

// MARK: - Connect

SourceConnectSheet::SourceConnectSheet(SourceConnectForm form, QObject* source, std::optional<Existing> existing,
                                       QWidget* parent)
    : KeyConnectSheet(parent)
    , form_(std::move(form))
    , source_(source)
    , existing_(std::move(existing))
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setSpacing(18);

    // The title reads "Reconnect " or "Connect " followed by the provider. title_ is filled
    // through the out-parameter and later becomes the window title.
    layout->addWidget(sheetHeader(
        form_.provider, (existing_ ? QStringLiteral("Reconnect ") : QStringLiteral("Connect ")) + form_.provider, this,
        &title_));
    layout->addWidget(settingsLabel(form_.intro, AppTheme::font(12), AppTheme::muted(), true, this));

    name_ = new SettingsTextField(QStringLiteral("e.g. My SaaS"), false, this);
    layout->addWidget(fieldGroup(QStringLiteral("Service name"), name_,
                                 hint(QStringLiteral("Used for merchant details and to identify this service."), this),
                                 this));

    key_ = new SettingsTextField(form_.keyPlaceholder, true, this);
    // The link starts at the live URL and is pointed again by updateLink once testMode_ is
    // settled.
    link_ = sheetLink(form_.linkText, form_.linkURL(false), this);
    layout->addWidget(fieldGroup(form_.keyLabel, key_, link_, this));
    // The permissions hint appears only when the form has text for it.
    if (!form_.permissions.isEmpty())
        layout->addWidget(hint(form_.permissions, this));

    // Live maps to false and the test word maps to true, so the value activated carries the
    // test-mode flag directly.
    environment_ = new SettingsSegments(QStringLiteral("Environment"),
                                        { { QStringLiteral("Live"), false }, { form_.testWord, true } }, this);
    layout->addWidget(environment_);

    auto* partGroup = new QWidget(this);
    QVBoxLayout* partLayout = columnLayout(partGroup, 0);
    partDisclosure_ = new DisclosureButton(form_.partLabel, partGroup);
    partLayout->addWidget(partDisclosure_);
    partContent_ = new QWidget(partGroup);
    QVBoxLayout* contentLayout = columnLayout(partContent_, 0);
    contentLayout->setContentsMargins(0, 8, 0, 0);
    part_ = new SettingsTextField(form_.partPlaceholder, false, partContent_);
    contentLayout->addWidget(part_);
    // The part content starts hidden, matching the disclosure, which starts unchecked.
    partContent_->hide();
    partLayout->addWidget(partContent_);
    layout->addWidget(partGroup);

    layout->addWidget(hint(QStringLiteral("The last 30 days are imported silently. New successful payments print a "
                                          "receipt while Tillory is running."),
                           this));
    layout->addWidget(makeErrorLabel());
    layout->addWidget(makeButtons());

    setWindowTitle(title_->text());
    // The look is applied after every widget is added, so the first height fit counts them all.
    applySheetLook(this, sheetWidth);

    // The fields start from the connection being reconnected; the key never does.
    if (existing_) {
        name_->setText(existing_->name);
        testMode_ = existing_->testMode;
        part_->setText(existing_->part);
        // A reconnect keeps the connection's environment and account part: both controls are
        // disabled and only the name and the key can change.
        environment_->setEnabled(false);
        part_->setEnabled(false);
    }
    // The selection is set after the existing values are read, so a reconnect shows its own
    // environment and a new connection shows Live, because testMode_ starts false.
    environment_->setSelection(testMode_);
    updateLink();

    QObject::connect(environment_, &SettingsSegments::activated, this, [this](const QVariant& value) {
        // Each switch of environment also points the key link at that environment's page.
        testMode_ = value.toBool();
        updateLink();
    });
    QObject::connect(partDisclosure_, &QAbstractButton::toggled, this, [this](bool expanded) {
        partContent_->setVisible(expanded);
        // Expanding or collapsing adds or removes the part field, so the height is fitted again.
        fitSheetHeight(this);
    });
    wire({ name_, key_, part_ });
}

void SourceConnectSheet::updateLink()
{
    setSheetLinkTarget(link_, form_.linkText, form_.linkURL(testMode_));
}

KeyConnectSheet::Connect SourceConnectSheet::connectCall()
{
    // Once the source object is gone, an empty call is returned.
    if (!source_)
        return {};
    std::optional<QString> replacing;
    if (existing_)
        replacing = existing_->id;
    // The field values are copied at the moment of the call, so edits made while the connect runs
    // do not reach it. A set `replacing` names the connection that this connect replaces.
    return
        [connect = form_.connect, name = name_->text(), key = key_->text(), testMode = testMode_, part = part_->text(),
         replacing](CancelToken token) { return connect(name, key, testMode, part, replacing, token); };
}

void SourceConnectSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitSheetHeight(this); // the window's font reaches the fields only now
}

// MARK: - Connection settings

SourceSettingsSheet::SourceSettingsSheet(const QString& provider, const QString& environmentWord, const QString& name,
                                         Rename rename, QWidget* parent)
    : ConnectionSettingsSheet(std::move(rename), parent)
{
    // Joins the provider and the environment word with a middle dot, for example "Polar ·
    // Sandbox".
    subtitle_ = hint(provider + QStringLiteral(" \u00B7 ") + environmentWord, this);
    form()->addWidget(subtitle_);
    auto* field = new SettingsTextField(QStringLiteral("e.g. My SaaS"), false, this);
    form()->addWidget(fieldGroup(
        QStringLiteral("Service name"), field,
        hint(QStringLiteral("Used for merchant details and to identify this service. Your connection stays active."),
             this),
        this));
    finish(field, name);
}

void SourceSettingsSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The sheet is fitted again once shown, as the connect sheet is, so its height uses the final
    // fonts.
    fitSheetHeight(this);
}

/*
 * Builds the Privacy settings page: a privacy-mode switch tied to its preference, a preview panel
 * and a closing note. The panel's customer and amount samples are computed once, through
 * ReceiptOptions with privacy forced on, so they always show masked values. Only the badge follows
 * the preference. showBadge reads the stored value when the switch toggles, when the page is shown
 * and once at construction.
 */
#include "settings/pages/PrivacyPage.h"

#include "core/Defaults.h"
#include "ledger/Preferences.h"
#include "settings/AppTheme.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsCards.h"
#include "settings/pages/PageParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace P = TilloryPreferences;

namespace {

// A default ReceiptOptions with only privacy set, so the samples pass through the same masking
// rules the receipts use.
ReceiptOptions masking()
{
    ReceiptOptions options;
    options.privacy = true;
    return options;
}

} // namespace

QString PrivacyPage::badgeText(bool privacy)
{
    return privacy ? QStringLiteral("Masked") : QStringLiteral("Preview");
}

QString PrivacyPage::sampleCustomer()
{
    // Always masked, whatever the privacy switch says; the label never changes after construction.
    return masking().customerLabel(QStringLiteral("maya@gmail.com"));
}

QString PrivacyPage::sampleAmount()
{
    return masking().amountLabel(QStringLiteral("€49.00"));
}

// The login item pointer is accepted but never used by this page.
PrivacyPage::PrivacyPage(Defaults& defaults, LoginItemSettings*, QWidget* parent)
    : QWidget(parent)
    , defaults_(defaults)
{
    QVBoxLayout* stack = PageParts::pageStack(this, 20);

    auto* share = new SettingsCard(QStringLiteral("Share with confidence"), this);
    auto* row = new SwitchRow(QStringLiteral("Privacy mode"),
                              QStringLiteral("Mask customers and amounts wherever receipts appear."),
                              QStringLiteral("eye.slash"), share);
    privacy_ = row->toggle();
    bindSwitch(privacy_, defaults_, P::privacyMode);
    // showBadge reads the stored preference rather than the toggle's argument. This connection
    // follows bindSwitch, and Qt calls slots in connection order.
    connect(privacy_, &QAbstractButton::toggled, this, &PrivacyPage::showBadge);
    share->addRow(row);
    stack->addWidget(share);

    // The preview panel: a rounded off-white surface with a hairline border.
    auto* panel = new SettingsCardSurface(14, true, this);
    QVBoxLayout* panelLayout = panel->contentLayout();
    panelLayout->setContentsMargins(20, 20, 20, 20);
    panelLayout->setSpacing(20);

    auto* header = new QHBoxLayout;
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(new SettingsSymbol(QStringLiteral("rectangle.on.rectangle"), 13, AppTheme::ink(), 0, panel));
    heading->addWidget(settingsLabel(QStringLiteral("What others will see"), AppTheme::font(12, QFont::DemiBold),
                                     AppTheme::ink(), false, panel));
    header->addLayout(heading);
    header->addStretch(1);
    // The badge uses a 9-point bold font with 0.5 of absolute extra letter spacing, tinted with
    // the accent.
    QFont badgeFont = AppTheme::font(9, QFont::Bold);
    badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    // Created with empty text; the showBadge call at the end of the constructor fills it in.
    badge_ = settingsLabel(QString(), badgeFont, PageParts::accent(), false, panel);
    header->addWidget(badge_);
    panelLayout->addLayout(header);

    auto* sample = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(12);
    auto* values = new QVBoxLayout;
    values->setSpacing(12);
    // The two columns are filled in the same order, so "Customer" sits beside customer_ and
    // "Amount" beside amount_.
    for (const char* name : { "Customer", "Amount" })
        names->addWidget(settingsLabel(QString::fromLatin1(name), AppTheme::font(12), AppTheme::muted(), false, panel));
    const QFont valueFont = AppTheme::monospaced(13, QFont::Medium);
    customer_ = settingsLabel(sampleCustomer(), valueFont, AppTheme::ink(), false, panel);
    amount_ = settingsLabel(sampleAmount(), valueFont, AppTheme::ink(), false, panel);
    for (QLabel* value : { customer_, amount_ }) {
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        values->addWidget(value, 0, Qt::AlignRight);
    }
    sample->addLayout(names);
    sample->addStretch(1);
    sample->addLayout(values);
    panelLayout->addLayout(sample);
    stack->addWidget(panel);

    stack->addWidget(note(QStringLiteral("Your work can stay visible"),
                          QStringLiteral("Product and country stay readable. Masking also applies to summaries and "
                                         "exported images."),
                          QStringLiteral("checkmark.shield"), PageParts::accent(), this));
    showBadge();
}

void PrivacyPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showBadge();
}

void PrivacyPage::showBadge()
{
    // Rereading the preference here also catches changes made while the page was hidden, because
    // showEvent calls this.
    badge_->setText(badgeText(defaults_.boolean(P::privacyMode)));
}

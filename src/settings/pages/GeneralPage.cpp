/*
 * Builds the General settings page from three cards and a closing note, and keeps its login-item
 * and quiet-hours parts in step with the stored preferences. Most switches and pickers are tied to
 * their preference keys through the bind helpers and need nothing more here. The launch-at-login
 * switch is the exception: a toggle goes through setLaunchAtLogin, which writes the preference,
 * asks LoginItemSettings to apply it, and then re-reads the stored value. showLoginItemState and
 * showQuietHours show or hide blocks from the stored state; they run at construction, on each
 * showEvent and when their signals fire.
 */
#include "settings/pages/GeneralPage.h"

#include "core/Defaults.h"
#include "ledger/LoginItemSettings.h"
#include "ledger/Preferences.h"
#include "platform/Autostart.h"
#include "receipts/roll/ReceiptSound.h"
#include "settings/AppTheme.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsCards.h"
#include "settings/pages/PageParts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

namespace P = TilloryPreferences;

// Label and stored value come from the same count, so the entry "10" carries the Int 10.
SettingsOptions GeneralPage::visibleReceiptOptions()
{
    SettingsOptions options;
    for (const int count : { 1, 3, 5, 10, 20 })
        options.append({ QString::number(count), count });
    return options;
}

// The %02d pads each hour to two digits, so hour 7 becomes "07:00" with value 7, and hour 23
// becomes "23:00".
SettingsOptions GeneralPage::quietHourOptions()
{
    SettingsOptions options;
    for (int hour = 0; hour < 24; ++hour)
        options.append({ QString::asprintf("%02d:00", hour), hour });
    return options;
}

// loginItems may be null; every use below checks it first. Because it is held in a QPointer, it
// also reads as null once that object has been destroyed.
GeneralPage::GeneralPage(Defaults& defaults, LoginItemSettings* loginItems, QWidget* parent)
    : QWidget(parent)
    , defaults_(defaults)
    , loginItems_(loginItems)
{
    QVBoxLayout* stack = PageParts::pageStack(this, 20);

    // Your computer: launch at login, the tray icon, the login item's message.
    auto* computer = new SettingsCard(QStringLiteral("Your computer"), this);
    auto* launchRow = new SwitchRow(QStringLiteral("Launch at login"),
                                    QStringLiteral("Ready whenever you start your computer."), QStringLiteral("power"),
                                    computer);
    // This switch gets no bindSwitch. Its writes go through setLaunchAtLogin so that the login
    // item can be applied and can overrule the stored value.
    launchAtLogin_ = launchRow->toggle();
    computer->addRow(launchRow);
    computer->addDivider();
    auto* trayRow = new SwitchRow(QStringLiteral("Show in system tray"), QStringLiteral("Keep Tillory one click away."),
                                  QStringLiteral("menubar.rectangle"), computer);
    showInMenuBar_ = trayRow->toggle();
    bindSwitch(showInMenuBar_, defaults_, P::showInMenuBar);
    computer->addRow(trayRow);

    // The divider and the block below it start out visible; showLoginItemState hides both until
    // the login item reports a message.
    loginDivider_ = rowDivider(computer);
    computer->addRow(loginDivider_);
    loginBlock_ = new QWidget(computer);
    auto* loginLayout = new QVBoxLayout(loginBlock_);
    loginLayout->setContentsMargins(16, 16, 16, 16);
    loginLayout->setSpacing(8);
    loginMessage_ = PageParts::wrappingLabel(
        settingsLabel(QString(), AppTheme::caption(), AppTheme::muted(), true, loginBlock_));
    loginLayout->addWidget(loginMessage_);
    // Desktops have no approval step for autostart entries; should one ever be
    // reported, the nearest place to look is the autostart folder itself.
    approvalButton_ = new SettingsButton(QStringLiteral("Open autostart folder"), false, loginBlock_);
    loginLayout->addWidget(approvalButton_, 0, Qt::AlignLeft);
    // The lambda captures nothing, so it can run after the page is gone without touching it.
    // mkpath creates the folder if it is missing, so openUrl always has a directory to open.
    connect(approvalButton_, &QAbstractButton::clicked, this, [] {
        const QString folder = QFileInfo(Autostart::defaultEntryPath()).absolutePath();
        QDir().mkpath(folder);
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
    computer->addRow(loginBlock_);
    stack->addWidget(computer);

    {
        // The blocker keeps this initial setChecked from reaching setLaunchAtLogin, which is
        // connected only afterwards, so building the page never calls apply on the login item.
        const QSignalBlocker block(launchAtLogin_);
        launchAtLogin_->setChecked(defaults_.boolean(P::launchAtLogin));
    }
    connect(launchAtLogin_, &QAbstractButton::toggled, this, &GeneralPage::setLaunchAtLogin);
    // Without a login item, the message block stays hidden for the page's whole life.
    if (loginItems_)
        connect(loginItems_, &LoginItemSettings::changed, this, &GeneralPage::showLoginItemState);
    showLoginItemState();

    // Sound: the switch and the preview, which plays whether or not the switch is on.
    auto* sound = new SettingsCard(QStringLiteral("Sound"), this);
    auto* soundRow = new SwitchRow(QStringLiteral("Play sale sound"),
                                   QStringLiteral("A ka-ching for sales. A little click for tear-offs."),
                                   QStringLiteral("speaker.wave.2"), sound);
    playSaleSound_ = soundRow->toggle();
    bindSwitch(playSaleSound_, defaults_, P::playSaleSound);
    sound->addRow(soundRow);
    sound->addDivider();
    // The cast assumes cardRow gives the row a QHBoxLayout; every cardRow use on this page relies
    // on that.
    QWidget* previewRow = cardRow(sound, 12);
    auto* previewLayout = static_cast<QHBoxLayout*>(previewRow->layout());
    previewLayout->addWidget(new SettingsSymbol(QStringLiteral("play.circle"), 16, AppTheme::muted(), 24, previewRow));
    previewLayout->addWidget(settingsLabel(QStringLiteral("Preview sale sound"), AppTheme::font(13, QFont::Medium),
                                           AppTheme::ink(), false, previewRow));
    previewLayout->addStretch(1);
    playButton_ = new SettingsButton(QStringLiteral("Play"), false, previewRow);
    playButton_->setSymbol(QStringLiteral("play.fill"));
    previewLayout->addWidget(playButton_);
    // The preview ignores the playSaleSound_ switch; playSaleSoundPreview never reads it.
    connect(playButton_, &QAbstractButton::clicked, this, &GeneralPage::playSaleSoundPreview);
    sound->addRow(previewRow);
    stack->addWidget(sound);

    // Receipt flow.
    auto* flow = new SettingsCard(QStringLiteral("Receipt flow"), this);
    auto* pauseRow = new SwitchRow(QStringLiteral("Pause receipts"),
                                   QStringLiteral("Keep syncing sales while new receipts wait."),
                                   QStringLiteral("pause.circle"), flow);
    pauseReceipts_ = pauseRow->toggle();
    bindSwitch(pauseReceipts_, defaults_, P::pauseReceipts);
    flow->addRow(pauseRow);
    flow->addDivider();
    auto* groupRow = new SwitchRow(QStringLiteral("Group bursts of sales"),
                                   QStringLiteral("Combine nearby sales from the same service and currency."),
                                   QStringLiteral("square.stack"), flow);
    groupSales_ = groupRow->toggle();
    bindSwitch(groupSales_, defaults_, P::groupSales);
    flow->addRow(groupRow);
    flow->addDivider();

    // cardRow is called without a spacing argument here, while the preview row above passes 12.
    QWidget* visibleRow = cardRow(flow);
    auto* visibleLayout = static_cast<QHBoxLayout*>(visibleRow->layout());
    visibleLayout->addWidget(
        PageParts::symbolLabel(QStringLiteral("Visible receipts"), QStringLiteral("doc.on.doc"), visibleRow));
    visibleLayout->addStretch(1);
    visibleReceipts_ = new SettingsMenuPicker(QStringLiteral("Visible receipts"), visibleReceiptOptions(), visibleRow);
    visibleReceipts_->setFixedWidth(90);
    bindPicker(visibleReceipts_, defaults_, P::maxVisibleReceipts);
    visibleLayout->addWidget(visibleReceipts_);
    flow->addRow(visibleRow);
    flow->addDivider();

    auto* quietRow = new SwitchRow(QStringLiteral("Quiet hours"),
                                   QStringLiteral("Hold receipts and sale sounds during these hours."),
                                   QStringLiteral("moon"), flow);
    quietHours_ = quietRow->toggle();
    bindSwitch(quietHours_, defaults_, P::quietHours);
    flow->addRow(quietRow);

    // quietBlock_ holds the From/Until row and its caption; showQuietHours shows or hides the
    // whole block in one call.
    quietBlock_ = new QWidget(flow);
    QVBoxLayout* quietLayout = columnLayout(quietBlock_, 0);
    QWidget* hoursRow = cardRow(quietBlock_);
    auto* hoursLayout = static_cast<QHBoxLayout*>(hoursRow->layout());
    hoursLayout->addWidget(settingsLabel(QStringLiteral("From"), AppTheme::font(13), AppTheme::ink(), false, hoursRow));
    // Both pickers list the same 24 hours and store the chosen hour as an Int under their own key.
    // Nothing here keeps the start before the end.
    quietStart_ = new SettingsMenuPicker(QStringLiteral("From"), quietHourOptions(), hoursRow);
    quietStart_->setFixedWidth(100);
    bindPicker(quietStart_, defaults_, P::quietStartHour);
    hoursLayout->addWidget(quietStart_);
    hoursLayout->addWidget(
        settingsLabel(QStringLiteral("Until"), AppTheme::font(13), AppTheme::ink(), false, hoursRow));
    quietEnd_ = new SettingsMenuPicker(QStringLiteral("Until"), quietHourOptions(), hoursRow);
    quietEnd_->setFixedWidth(100);
    bindPicker(quietEnd_, defaults_, P::quietEndHour);
    hoursLayout->addWidget(quietEnd_);
    hoursLayout->addStretch(1);
    quietLayout->addWidget(hoursRow);
    quietLayout->addWidget(PageParts::cardCaption(
        QStringLiteral("Uses your computer's local time. Receipts resume when space is available. "
                       "Equal start and end holds them all day."),
        quietBlock_));
    flow->addRow(quietBlock_);
    // showQuietHours reads the stored preference, not the switch. Qt calls slots in the order they
    // were connected, and this connection comes after the bindSwitch one above.
    connect(quietHours_, &QAbstractButton::toggled, this, &GeneralPage::showQuietHours);
    showQuietHours();
    stack->addWidget(flow);

    stack->addWidget(note(QStringLiteral("Small moments. Real progress."),
                          QStringLiteral("A little celebration for every sale, right on your desktop."),
                          QStringLiteral("sparkles"), PageParts::accent(), this));
}

// Defined here rather than in the header because the unique_ptr member needs ReceiptSound as a
// complete type when it is destroyed, and only this file includes ReceiptSound.h.
GeneralPage::~GeneralPage() = default;

void GeneralPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Another part of the program may have written these while the page was hidden.
    const QSignalBlocker block(launchAtLogin_);
    // Blocked so that refreshing the switch does not call setLaunchAtLogin and re-apply the login
    // item.
    launchAtLogin_->setChecked(defaults_.boolean(TilloryPreferences::launchAtLogin));
    showLoginItemState();
    showQuietHours();
}

void GeneralPage::setLaunchAtLogin(bool on)
{
    // The preference is written before apply, so the login item starts from the user's choice and
    // may then write back a different value.
    defaults_.set(TilloryPreferences::launchAtLogin, on);
    if (loginItems_)
        loginItems_->apply(on);
    // The login item writes the preference back when the desktop did not follow.
    const QSignalBlocker block(launchAtLogin_);
    // For example, if the user turns the switch on and apply writes false back, this line turns
    // the switch off again without a second call to this method.
    launchAtLogin_->setChecked(defaults_.boolean(TilloryPreferences::launchAtLogin));
}

void GeneralPage::showLoginItemState()
{
    // message() is optional; the block and its divider appear only when it holds a value, even an
    // empty string.
    const bool hasMessage = loginItems_ && loginItems_->message().has_value();
    loginMessage_->setText(hasMessage ? *loginItems_->message() : QString());
    // The approval button needs both a message and needsApproval, so a message alone shows only
    // the text.
    approvalButton_->setVisible(hasMessage && loginItems_->needsApproval());
    loginDivider_->setVisible(hasMessage);
    loginBlock_->setVisible(hasMessage);
    if (loginItems_) {
        // The item may have written launchAtLogin back.
        const QSignalBlocker block(launchAtLogin_);
        launchAtLogin_->setChecked(defaults_.boolean(TilloryPreferences::launchAtLogin));
    }
}

void GeneralPage::showQuietHours()
{
    // The block follows the stored quiet-hours value, which may differ from the switch if another
    // part of the program changed it.
    quietBlock_->setVisible(defaults_.boolean(TilloryPreferences::quietHours));
}

void GeneralPage::playSaleSoundPreview()
{
    // The load is retried on each press while it keeps failing. After one success the loaded sound
    // is kept and reused.
    if (!salePreviewSound_)
        salePreviewSound_ = ReceiptSound::load(QStringLiteral("sale"), QStringLiteral("mp3"));
    if (salePreviewSound_)
        salePreviewSound_->play(); // stops, rewinds and plays: presses never overlap
}

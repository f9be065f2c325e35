#pragma once

#include "settings/SettingsControls.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class Defaults;
class LoginItemSettings;
class QLabel;
class ReceiptSound;
class SettingsButton;
class SettingsSwitch;

// The General page: launch at login with the login item's message, the tray
// icon, the sale sound and its preview, and the flow of receipts (pausing,
// grouping, how many stay visible, quiet hours). Every control writes its
// preference at once; the store announces the change.
class GeneralPage : public QWidget {
    Q_OBJECT
public:
    GeneralPage(Defaults& defaults, LoginItemSettings* loginItems, QWidget* parent = nullptr);
    ~GeneralPage() override;

    // "1", "3", "5", "10", "20" with their Int values.
    static SettingsOptions visibleReceiptOptions();
    // The 24 hours 0 to 23 labelled "00:00" to "23:00".
    static SettingsOptions quietHourOptions();

    // Plays the sale sound once from its start; loads it on first use. A missing
    // or unreadable sound plays nothing and is tried again on the next press.
    void playSaleSoundPreview();
    // The loaded preview sound, or null before the first successful load.
    const ReceiptSound* salePreviewSound() const { return salePreviewSound_.get(); }

    // The controls (tests and the window's accessibility checks).
    SettingsSwitch* launchAtLoginSwitch() const { return launchAtLogin_; }
    SettingsSwitch* showInMenuBarSwitch() const { return showInMenuBar_; }
    SettingsSwitch* playSaleSoundSwitch() const { return playSaleSound_; }
    SettingsButton* playButton() const { return playButton_; }
    SettingsSwitch* pauseReceiptsSwitch() const { return pauseReceipts_; }
    SettingsSwitch* groupSalesSwitch() const { return groupSales_; }
    SettingsMenuPicker* visibleReceiptsPicker() const { return visibleReceipts_; }
    SettingsSwitch* quietHoursSwitch() const { return quietHours_; }
    SettingsMenuPicker* quietStartPicker() const { return quietStart_; }
    SettingsMenuPicker* quietEndPicker() const { return quietEnd_; }
    // The login item's message block, its text and the approval button.
    QWidget* loginMessageBlock() const { return loginBlock_; }
    QLabel* loginMessageLabel() const { return loginMessage_; }
    SettingsButton* approvalButton() const { return approvalButton_; }
    // The From/Until row and its note, shown while quiet hours are on.
    QWidget* quietHoursBlock() const { return quietBlock_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setLaunchAtLogin(bool on);
    void showLoginItemState();
    void showQuietHours();

    Defaults& defaults_;
    QPointer<LoginItemSettings> loginItems_;
    std::unique_ptr<ReceiptSound> salePreviewSound_;

    SettingsSwitch* launchAtLogin_ = nullptr;
    SettingsSwitch* showInMenuBar_ = nullptr;
    SettingsSwitch* playSaleSound_ = nullptr;
    SettingsButton* playButton_ = nullptr;
    SettingsSwitch* pauseReceipts_ = nullptr;
    SettingsSwitch* groupSales_ = nullptr;
    SettingsMenuPicker* visibleReceipts_ = nullptr;
    SettingsSwitch* quietHours_ = nullptr;
    SettingsMenuPicker* quietStart_ = nullptr;
    SettingsMenuPicker* quietEnd_ = nullptr;
    QWidget* loginDivider_ = nullptr;
    QWidget* loginBlock_ = nullptr;
    QLabel* loginMessage_ = nullptr;
    SettingsButton* approvalButton_ = nullptr;
    QWidget* quietBlock_ = nullptr;
};

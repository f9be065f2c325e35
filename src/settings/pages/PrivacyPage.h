#pragma once

#include <QString>
#include <QWidget>

class Defaults;
class LoginItemSettings;
class QLabel;
class SettingsSwitch;

// The Privacy page: the privacy-mode switch, a fixed preview of what masked
// receipts reveal (only its badge follows the switch) and a closing note.
class PrivacyPage : public QWidget {
    Q_OBJECT
public:
    PrivacyPage(Defaults& defaults, LoginItemSettings* loginItems, QWidget* parent = nullptr);

    // "Masked" with privacy mode on, "Preview" with it off.
    static QString badgeText(bool privacy);
    // The preview's sample values, masked by the receipts' own rules whatever
    // the switch says: "m***@gmail.com" and "€**.**".
    static QString sampleCustomer();
    static QString sampleAmount();

    SettingsSwitch* privacySwitch() const { return privacy_; }
    QLabel* badgeLabel() const { return badge_; }
    QLabel* customerSampleLabel() const { return customer_; }
    QLabel* amountSampleLabel() const { return amount_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showBadge();

    Defaults& defaults_;
    SettingsSwitch* privacy_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* customer_ = nullptr;
    QLabel* amount_ = nullptr;
};

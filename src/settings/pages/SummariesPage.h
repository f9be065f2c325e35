#pragma once

#include <QString>
#include <QWidget>

class Defaults;
class LoginItemSettings;
class QLabel;
class SettingsSwitch;

// The Summaries page: the daily, weekly and monthly recaps and the milestone
// receipts, each a switch writing its own preference.
class SummariesPage : public QWidget {
    Q_OBJECT
public:
    SummariesPage(Defaults& defaults, LoginItemSettings* loginItems, QWidget* parent = nullptr);

    SettingsSwitch* dailySwitch() const { return daily_; }
    SettingsSwitch* weeklySwitch() const { return weekly_; }
    SettingsSwitch* monthlySwitch() const { return monthly_; }
    SettingsSwitch* milestonesSwitch() const { return milestones_; }
    // The line of example milestones under the milestone switch.
    QLabel* milestoneLine() const { return milestoneLine_; }

private:
    SettingsSwitch* daily_ = nullptr;
    SettingsSwitch* weekly_ = nullptr;
    SettingsSwitch* monthly_ = nullptr;
    SettingsSwitch* milestones_ = nullptr;
    QLabel* milestoneLine_ = nullptr;
};

/*
 * Builds the Summaries settings page as a vertical stack of two cards. The first card holds the
 * daily, weekly and monthly recap switches, and the second holds the milestone switch above a
 * fixed line of example milestones. Each switch is bound to its own preference key in defaults
 * through bindSwitch when it is created. The toggles and the label are kept in members so the
 * header's accessors can hand them out.
 */
#include "settings/pages/SummariesPage.h"

#include "ledger/Preferences.h"
#include "settings/AppTheme.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsCards.h"
#include "settings/pages/PageParts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace P = TilloryPreferences;

SummariesPage::SummariesPage(Defaults& defaults, LoginItemSettings*, QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* stack = PageParts::pageStack(this, 20);

    auto* recaps = new SettingsCard(QStringLiteral("Your recaps"), this);
    // Makes a SwitchRow owned by the given card, binds its toggle to the key in defaults, adds the
    // row to the card and returns the toggle so the caller can keep it. It captures defaults by
    // reference and is used only while the constructor runs.
    auto addSwitch = [&](SettingsCard* card, const QString& title, const QString& subtitle, const QString& icon,
                         const QString& key) {
        auto* row = new SwitchRow(title, subtitle, icon, card);
        bindSwitch(row->toggle(), defaults, key);
        card->addRow(row);
        return row->toggle();
    };
    daily_ = addSwitch(recaps, QStringLiteral("Daily summary"), QStringLiteral("A wrap-up at the end of each day."),
                       QStringLiteral("sun.max"), P::dailySummary);
    // Dividers go only between rows, so each card ends on its last row and not on a rule.
    recaps->addDivider();
    weekly_ = addSwitch(recaps, QStringLiteral("Weekly summary"),
                        QStringLiteral("Your week in review, after each completed week."), QStringLiteral("calendar"),
                        P::weeklySummary);
    recaps->addDivider();
    monthly_ = addSwitch(recaps, QStringLiteral("Monthly summary"),
                         QStringLiteral("The big picture at the end of the month."), QStringLiteral("chart.bar"),
                         P::monthlySummary);
    stack->addWidget(recaps);

    auto* celebrating = new SettingsCard(QStringLiteral("Worth celebrating"), this);
    milestones_ = addSwitch(celebrating, QStringLiteral("Milestone receipts"),
                            QStringLiteral("First sales, new records and the next big step."),
                            QStringLiteral("sparkles"), P::milestoneReceipts);
    celebrating->addDivider();
    // Shown whatever the switch says: it tells what the switch is about.
    auto* milestoneRow = new QWidget(celebrating);
    auto* milestoneLayout = new QVBoxLayout(milestoneRow);
    milestoneLayout->setContentsMargins(16, 16, 16, 16);
    // The text is fixed. Nothing in this constructor connects the label to the milestone switch,
    // so it stays the same whichever way the switch is set.
    milestoneLine_ = settingsLabel(QStringLiteral("First sale   ·   100 sales   ·   Best day"),
                                   AppTheme::monospaced(9, QFont::Medium), AppTheme::muted(), false, milestoneRow);
    milestoneLayout->addWidget(milestoneLine_);
    celebrating->addRow(milestoneRow);
    stack->addWidget(celebrating);
}

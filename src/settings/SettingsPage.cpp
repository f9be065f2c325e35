/*
 * Maps each settings page to its sidebar position, its raw value (which is also its title), its
 * symbol name, its subtitle and the spacing of its stack. The list in all() sets the order that
 * fromRawValue searches and that the sidebar builds its rows in, so every switch here and that
 * list have to cover the same six pages. The return after each switch runs only for a value
 * outside the enum, and gives an empty string or the default spacing of 20.
 */
#include "settings/SettingsPage.h"

namespace SettingsPages {

// The list is built once, on the first call, and the returned reference stays valid for the rest
// of the process. Its order is the sidebar order, and SettingsSidebar::row uses the index into it
// as the row index.
const QList<SettingsPage>& all()
{
    static const QList<SettingsPage> pages { SettingsPage::general, SettingsPage::updates,   SettingsPage::sources,
                                             SettingsPage::receipt, SettingsPage::summaries, SettingsPage::privacy };
    return pages;
}

QString rawValue(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general:
        return QStringLiteral("General");
    case SettingsPage::updates:
        return QStringLiteral("Updates");
    case SettingsPage::sources:
        // The sources page is titled "Connect", so fromRawValue("Sources") finds nothing.
        return QStringLiteral("Connect");
    case SettingsPage::receipt:
        return QStringLiteral("Receipt");
    case SettingsPage::summaries:
        return QStringLiteral("Summaries");
    case SettingsPage::privacy:
        return QStringLiteral("Privacy");
    }
    return {};
}

// A linear search over all() that compares with QString equality, so matching is case-sensitive:
// "Updates" gives updates, "updates" gives nullopt. An empty string also gives nullopt, because no
// page's raw value is empty.
std::optional<SettingsPage> fromRawValue(const QString& text)
{
    for (SettingsPage page : all()) {
        if (rawValue(page) == text)
            return page;
    }
    return std::nullopt;
}

QString symbol(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general:
        return QStringLiteral("slider.horizontal.3");
    case SettingsPage::updates:
        return QStringLiteral("arrow.down.circle");
    case SettingsPage::sources:
        return QStringLiteral("link");
    case SettingsPage::receipt:
        return QStringLiteral("doc.text");
    case SettingsPage::summaries:
        return QStringLiteral("chart.bar.xaxis");
    case SettingsPage::privacy:
        return QStringLiteral("lock.shield");
    }
    return {};
}

QString subtitle(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general:
        return QStringLiteral("Make Tillory feel at home on your computer.");
    case SettingsPage::updates:
        return QStringLiteral("Check for the latest version and read release notes.");
    case SettingsPage::sources:
        return QStringLiteral("Connect your sales and website analytics.");
    case SettingsPage::receipt:
        return QStringLiteral("A small piece of paper. Make it yours.");
    case SettingsPage::summaries:
        return QStringLiteral("Keep track of the progress you are making.");
    case SettingsPage::privacy:
        return QStringLiteral("Celebrate your progress on your own terms.");
    }
    return {};
}

// General, summaries and privacy use 20, which is also the spacing of the column's outer page
// stack.
int spacing(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general:
    case SettingsPage::summaries:
    case SettingsPage::privacy:
        return 20;
    case SettingsPage::updates:
        return 10;
    case SettingsPage::sources:
        return 24;
    case SettingsPage::receipt:
        return 18;
    }
    return 20;
}

} // namespace SettingsPages

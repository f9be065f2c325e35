#pragma once

#include <QList>
#include <QString>

#include <optional>

// The pages of the settings window, in sidebar order.
enum class SettingsPage { general, updates, sources, receipt, summaries, privacy };

namespace SettingsPages {

const QList<SettingsPage>& all();
// The raw value, which is also the title: "General", "Updates", "Connect", ...
QString rawValue(SettingsPage page);
inline QString title(SettingsPage page)
{
    return rawValue(page);
}
// Exactly one of the raw values (case-sensitive), else nothing.
std::optional<SettingsPage> fromRawValue(const QString& text);
// The page's symbol name ("slider.horizontal.3", ...).
QString symbol(SettingsPage page);
QString subtitle(SettingsPage page);
// The spacing of the page's own stack.
int spacing(SettingsPage page);

} // namespace SettingsPages

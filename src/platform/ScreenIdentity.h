#pragma once

#include <QString>

#include <optional>

class QScreen;

namespace ScreenIdentity {

// A stable identity of a connected display, kept in the preferences to name the
// screen the receipts hang from: a name-based UUID (8-4-4-4-12, upper case) of the
// display's manufacturer, model and serial number, or of its connector name when
// the display reports none of those. Nothing when the screen has neither.
std::optional<QString> monitorID(const QScreen* screen);

// The same from the raw display facts (tests, and screens already gone).
std::optional<QString> monitorID(const QString& manufacturer, const QString& model, const QString& serialNumber,
                                 const QString& name);

} // namespace ScreenIdentity

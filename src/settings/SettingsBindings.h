#pragma once

#include "settings/SettingsControls.h"

#include <QString>

class Defaults;

// Ties a styled control to one preference of a Defaults store: the control shows
// the stored value (read again each time the control is shown), and a user's
// choice writes the store at once (the store's `changed` tells whoever needs
// to know).

// Bool preference.
void bindSwitch(SettingsSwitch* control, Defaults& defaults, const QString& key);
void bindCheckBox(SettingsCheckBox* control, Defaults& defaults, const QString& key);
// Int or String preference, by the type of the options' values. A stored value
// that matches no option selects none; the control never corrects it.
void bindPicker(SettingsMenuPicker* control, Defaults& defaults, const QString& key);
void bindSegments(SettingsSegments* control, Defaults& defaults, const QString& key);

// The stored value of `key` in the type of `sample` (Int, Bool or String), for
// comparing with option values.
QVariant storedValue(const Defaults& defaults, const QString& key, const QVariant& sample);

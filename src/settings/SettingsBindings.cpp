/*
 * Ties settings controls to keys of a Defaults store in both directions. A ReloadOnShow filter,
 * owned by the control, reads the stored value again when the control is shown and when its key
 * changes. The control's own signal writes the user's choice back. bindBool serves switches and
 * check boxes, bindChoice pickers and segments, which read through storedValue typed like their
 * first option's value.
 */
#include "settings/SettingsBindings.h"

#include "core/Defaults.h"

#include <QEvent>
#include <QObject>

#include <functional>

namespace {

// Runs `reload` whenever the watched control is shown and whenever the store
// changes its key (another part of the program wrote it).
class ReloadOnShow : public QObject {
public:
    // Parented to the control, so it is destroyed with it, and the Defaults connection, whose
    // context is this object, goes too.
    ReloadOnShow(QWidget* control, Defaults& defaults, const QString& key, std::function<void()> reload)
        : QObject(control)
        , reload_(std::move(reload))
    {
        control->installEventFilter(this);
        connect(&defaults, &Defaults::changed, this, [this, key](const QString& changed) {
            if (changed == key)
                reload_();
        });
        // Loads once at once, so the control shows the stored value even before its first show.
        reload_();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            reload_();
        // False lets the show event go on to the control itself.
        return false;
    }

private:
    std::function<void()> reload_;
};

template <typename Control>
void bindBool(Control* control, Defaults& defaults, const QString& key)
{
    new ReloadOnShow(control, defaults, key, [control, &defaults, key] {
        // Blocking signals keeps the load from emitting toggled, which would write the value just
        // read back into the store.
        const QSignalBlocker block(control);
        control->setChecked(defaults.boolean(key));
    });
    QObject::connect(control, &QAbstractButton::toggled, control, [&defaults, key](bool on) { defaults.set(key, on); });
}

template <typename Control>
void bindChoice(Control* control, Defaults& defaults, const QString& key)
{
    // The first option's value sets the type to read; with no options the key is read as a string.
    const QVariant sample = control->options().isEmpty() ? QVariant(QString()) : control->options().first().second;
    new ReloadOnShow(control, defaults, key,
                     [control, &defaults, key, sample] { control->setSelection(storedValue(defaults, key, sample)); });
    QObject::connect(control, &Control::activated, control,
                     [&defaults, key](const QVariant& value) { defaults.set(key, value); });
}

} // namespace

QVariant storedValue(const Defaults& defaults, const QString& key, const QVariant& sample)
{
    // An unset key gives an invalid QVariant rather than a default of the sample's type.
    if (!defaults.contains(key))
        return {};
    switch (sample.typeId()) {
    case QMetaType::Bool:
        return defaults.boolean(key);
    case QMetaType::Int:
        return int(defaults.integer(key));
    case QMetaType::LongLong:
        return qlonglong(defaults.integer(key));
    // Every other type is read as a string; an unset or non-string value gives an invalid
    // QVariant.
    default:
        if (const auto text = defaults.string(key))
            return *text;
        return {};
    }
}

void bindSwitch(SettingsSwitch* control, Defaults& defaults, const QString& key)
{
    bindBool(control, defaults, key);
}

void bindCheckBox(SettingsCheckBox* control, Defaults& defaults, const QString& key)
{
    bindBool(control, defaults, key);
}

void bindPicker(SettingsMenuPicker* control, Defaults& defaults, const QString& key)
{
    bindChoice(control, defaults, key);
}

void bindSegments(SettingsSegments* control, Defaults& defaults, const QString& key)
{
    bindChoice(control, defaults, key);
}

#pragma once

#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

// Preferences and small state, stored in the desktop's settings file
// (~/.config/Tillory/Tillory.conf for the standard store). Registered defaults
// live only in memory and are consulted when a key is not stored, so a stored
// value always wins. Values are read at the moment of use, never cached; who
// shows or applies a value follows `changed`.
class Defaults : public QObject {
    Q_OBJECT
public:
    // The store every part of the program shares.
    static Defaults& standard();
    // From now on standard() is a throw-away store in the temp folder, named
    // `name`, removed when the process ends normally. A check launch calls it
    // first thing, so nothing of the run reaches the user's own preferences.
    static void useThrowAwayStandard(const QString& name);
    // A separate store in its own file; with `throwAway` it lives in the temp
    // folder, readable by its owner only, and its file is removed when the object goes.
    static std::unique_ptr<Defaults> suite(const QString& name, bool throwAway = false);
    // A store at an explicit file path (tests).
    explicit Defaults(const QString& filePath);
    ~Defaults() override;

    // Process-wide registration domain, shared by every store.
    static void registerDefaults(const QVariantMap& values);
    static QVariant registeredValue(const QString& key);

    QString filePath() const;

    // Stored value, else the registered one, else an invalid QVariant.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const; // stored or registered
    bool isStored(const QString& key) const;

    // Typed reads in the manner of the platform's preferences: a missing key or a
    // value of another kind gives false / 0 / nothing.
    bool boolean(const QString& key) const;
    std::int64_t integer(const QString& key) const;
    double number(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    void set(const QString& key, const QVariant& value);
    void setData(const QString& key, const QByteArray& value);
    void remove(const QString& key);
    void sync();

    // Copies the stored value of `key`, which could not be read, to
    // `key` + ".unreadable" before anything can overwrite it (to a further key
    // with a unique suffix when an earlier, different copy is there) and writes
    // it to disk. Returns the key it was kept under.
    QString keepAside(const QString& key);

Q_SIGNALS:
    // After set(), setData() or remove() changed what value(key) reads; a write
    // of the value already there says nothing.
    void changed(const QString& key);

private:
    template <typename Write>
    void write(const QString& key, Write&& apply);

    Defaults(std::unique_ptr<QSettings> settings, bool removeOnDestroy);
    std::unique_ptr<QSettings> settings_;
    bool removeOnDestroy_ = false;
};

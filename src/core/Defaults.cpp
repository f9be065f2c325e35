/*
 * Keeps each store's values in its own QSettings file, with one process-wide map of registered
 * fallbacks that reads use whenever a key is not stored. standard() returns one shared store, or
 * the temp-folder store held by standardReplacement once useThrowAwayStandard has run. set,
 * setData and remove go through write(), which compares value(key) before and after and emits
 * changed only on a difference. The typed readers turn whatever value() yields into a bool,
 * integer, double, string or bytes, falling back to false, 0 or nothing. A throw-away store
 * deletes its file when destroyed; any other store syncs instead.
 */
#include "Defaults.h"

#include "Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaType>
#include <QUuid>

namespace {
QVariantMap& registration()
{
    // Function-local static, so it is built on first use and shared by every store, whichever
    // thread or store calls first.
    static QVariantMap map;
    return map;
}

std::unique_ptr<Defaults>& standardReplacement()
{
    // Holds the throw-away replacement until static destruction, when its destructor deletes the
    // temp file.
    static std::unique_ptr<Defaults> store;
    return store;
}
} // namespace

Defaults::Defaults(std::unique_ptr<QSettings> settings, bool removeOnDestroy)
    : settings_(std::move(settings))
    , removeOnDestroy_(removeOnDestroy)
{
}

Defaults::Defaults(const QString& filePath)
    : Defaults(std::make_unique<QSettings>(filePath, QSettings::NativeFormat), false)
{
}

Defaults::~Defaults()
{
    if (removeOnDestroy_) {
        // The name is read before the reset because settings_ is gone afterwards; resetting first
        // lets QSettings write its last changes before the file is removed, so it is not
        // recreated.
        const QString path = settings_->fileName();
        settings_.reset();
        QFile::remove(path);
    } else if (settings_) {
        settings_->sync();
    }
}

Defaults& Defaults::standard()
{
    // A replacement, once set, always wins over the built-in store below.
    if (const std::unique_ptr<Defaults>& replacement = standardReplacement())
        return *replacement;
    static Defaults store(std::make_unique<QSettings>(QStringLiteral("Tillory"), QStringLiteral("Tillory")), false);
    return store;
}

void Defaults::useThrowAwayStandard(const QString& name)
{
    // Assigning destroys any earlier replacement, which removes that earlier store's file.
    standardReplacement() = suite(name, true);
}

std::unique_ptr<Defaults> Defaults::suite(const QString& name, bool throwAway)
{
    if (throwAway) {
        // For name "run" this gives tempFolder + "/run.conf".
        const QString path = Paths::tempFolder() + QLatin1Char('/') + name + QStringLiteral(".conf");
        // The settings library writes a new file with the umask's mode, an
        // existing one with the mode it has: made first, owner-only, it stays so
        // in the shared temp folder. A file already there is left as it is.
        QFile(path).open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner);
        return std::unique_ptr<Defaults>(
            new Defaults(std::make_unique<QSettings>(path, QSettings::NativeFormat), true));
    }
    return std::unique_ptr<Defaults>(new Defaults(std::make_unique<QSettings>(QStringLiteral("Tillory"), name), false));
}

void Defaults::registerDefaults(const QVariantMap& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        registration().insert(it.key(), it.value());
}

QVariant Defaults::registeredValue(const QString& key)
{
    return registration().value(key);
}

QString Defaults::filePath() const
{
    return settings_->fileName();
}

QVariant Defaults::value(const QString& key) const
{
    if (settings_->contains(key))
        return settings_->value(key);
    return registration().value(key);
}

bool Defaults::contains(const QString& key) const
{
    return settings_->contains(key) || registration().contains(key);
}

bool Defaults::isStored(const QString& key) const
{
    return settings_->contains(key);
}

bool Defaults::boolean(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // A sample trace: " Yes " trims and lowers to "yes" and gives true; "0.0" parses to 0 and
    // gives false; "abc" fails to parse and gives false.
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes"))
        return true;
    bool ok = false;
    const double n = text.toDouble(&ok);
    return ok && n != 0;
}

std::int64_t Defaults::integer(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return 0;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    const QString text = v.toString().trimmed();
    if (text == QLatin1String("true"))
        return 1;
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (ok)
        return n;
    const double d = text.toDouble(&ok);
    // Out-of-range and NaN values would be undefined as a cast.
    if (!ok || !(d > -9.2e18 && d < 9.2e18))
        return 0;
    return static_cast<std::int64_t>(d);
}

double Defaults::number(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return 0;
    bool ok = false;
    // A stored bool converts to the text "true", which does not parse, so it reads as 0.
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? d : 0;
}

std::optional<QString> Defaults::string(const QString& key) const
{
    const QVariant v = value(key);
    // Bytes, lists and maps give nothing rather than a lossy or joined text.
    if (!v.isValid() || v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::QVariantList
        || v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantMap)
        return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> Defaults::data(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid() || v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

template <typename Write>
void Defaults::write(const QString& key, Write&& apply)
{
    // Because before includes the registered fallback, removing a stored value equal to its
    // default emits nothing.
    const QVariant before = value(key);
    apply();
    if (value(key) != before)
        Q_EMIT changed(key);
}

void Defaults::set(const QString& key, const QVariant& value)
{
    write(key, [&] { settings_->setValue(key, value); });
}

void Defaults::setData(const QString& key, const QByteArray& value)
{
    write(key, [&] { settings_->setValue(key, value); });
}

void Defaults::remove(const QString& key)
{
    write(key, [&] { settings_->remove(key); });
}

void Defaults::sync()
{
    settings_->sync();
}

QString Defaults::keepAside(const QString& key)
{
    const QVariant raw = value(key);
    QString backupKey = key + QStringLiteral(".unreadable");
    // Never overwrite an earlier, different copy.
    if (isStored(backupKey) && value(backupKey) != raw)
        backupKey += QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    set(backupKey, raw);
    // Written out at once so the copy survives even if the process ends before the next sync.
    sync();
    return backupKey;
}

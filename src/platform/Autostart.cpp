/*
 * Manages the application's desktop entry file in the autostart folder. status reads the entry,
 * registerItem writes it, and unregisterItem deletes it. The entry path and the executable are
 * fixed at construction, so tests can point both anywhere. desktopEntry builds the file's text,
 * and execValue turns the program path into a single quoted Exec argument.
 */
#include "Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A value of the Exec key: the program path as one quoted argument. Inside the
// quotes ", `, $ and \ are escaped with a backslash; the whole value is then a
// string value whose own backslashes are doubled; % is doubled so it is never a
// field code.
QString execValue(const QString& program)
{
    // For the path /a "b"/x %, the first pass gives "/a \"b\"/x %" and the second pass gives "/a
    // \\\"b\\\"/x %%".
    QString quoted;
    quoted.reserve(program.size() + 8);
    quoted += u'"';
    for (QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';

    QString value;
    value.reserve(quoted.size() + 8);
    // This pass must come after the quoting pass, because the backslashes that pass adds also have
    // to be doubled. Done in the other order, they would be read as string-value escapes.
    for (QChar c : quoted) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'%')
            value += QStringLiteral("%%");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else
            value += c;
    }
    return value;
}

// True when the [Desktop Entry] group says Hidden=true.
bool isHidden(const QByteArray& text)
{
    bool inMainGroup = false;
    // Only a Hidden key inside [Desktop Entry] counts, and the first one found decides. Its value
    // must be exactly "true", so "True" or "1" leaves the entry enabled.
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed() == "Hidden")
            return line.mid(eq + 1).trimmed() == "true";
    }
    return false;
}

} // namespace

Autostart::Autostart()
    : Autostart(defaultEntryPath(), QCoreApplication::applicationFilePath())
{
}

Autostart::Autostart(QString entryPath, QString executable)
    : entryPath_(std::move(entryPath))
    , executable_(std::move(executable))
{
}

QString Autostart::defaultEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/tillory.desktop");
}

Autostart::Status Autostart::status() const
{
    const QFileInfo info(entryPath_);
    // A missing file, or one that cannot be read, counts as not registered.
    if (!info.isFile())
        return Status::NotRegistered;
    QFile file(entryPath_);
    if (!file.open(QIODevice::ReadOnly))
        return Status::NotRegistered;
    return isHidden(file.readAll()) ? Status::NotRegistered : Status::Enabled;
}

QByteArray Autostart::desktopEntry(const QString& executable)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Tillory\n");
    text += QStringLiteral("Comment=Prints every sale as a paper receipt on your desktop\n");
    text += QStringLiteral("Exec=") + execValue(executable) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool Autostart::registerItem(QString* error)
{
    const QFileInfo info(entryPath_);
    // mkpath succeeds when the folder already exists and creates any missing parent folders
    // otherwise.
    if (!QDir().mkpath(info.absolutePath())) {
        if (error)
            *error = QStringLiteral("Could not create %1.").arg(info.absolutePath());
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves the old entry in place. A hidden entry is overwritten by text that has no
    // Hidden line.
    QSaveFile file(entryPath_);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // A failed write makes commit() fail, so errors from writing are reported by the check below.
    file.write(desktopEntry(executable_));
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool Autostart::unregisterItem(QString* error)
{
    const QFileInfo info(entryPath_);
    // The isSymLink check lets a dangling link be removed, since exists() is false for one.
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile file(entryPath_);
    if (!file.remove()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// Points the temp folder, where the checks leave their reports and pictures, at a
// fresh folder for as long as it lives; the earlier setting comes back however
// the test ends.
class TemporaryTempFolder {
public:
    TemporaryTempFolder()
        : hadSetting_(qEnvironmentVariableIsSet("TMPDIR"))
        , saved_(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", folder_.path().toUtf8());
    }
    ~TemporaryTempFolder()
    {
        if (hadSetting_)
            qputenv("TMPDIR", saved_);
        else
            qunsetenv("TMPDIR");
    }
    TemporaryTempFolder(const TemporaryTempFolder&) = delete;
    TemporaryTempFolder& operator=(const TemporaryTempFolder&) = delete;

    bool isValid() const { return folder_.isValid(); }
    QString path() const { return folder_.path(); }
    QString filePath(const QString& name) const { return folder_.filePath(name); }

private:
    QTemporaryDir folder_;
    bool hadSetting_;
    QByteArray saved_;
};

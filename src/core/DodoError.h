#pragma once

#include <QString>

#include <exception>

// The program-wide failure: one finished, user-facing sentence composed where it
// is thrown and shown unchanged wherever it is caught.
class DodoError : public std::exception {
public:
    explicit DodoError(QString message)
        : message_(std::move(message))
        , utf8_(message_.toUtf8())
    {
    }

    const QString& message() const noexcept { return message_; }
    QString errorDescription() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

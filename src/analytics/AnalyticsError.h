#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

// Every failure of the website analytics: a finished sentence for the user and,
// for an HTTP answer other than 200, its status.
class AnalyticsError : public std::exception {
public:
    explicit AnalyticsError(QString message, std::optional<int> status = std::nullopt);

    const QString& message() const noexcept { return message_; }
    std::optional<int> status() const noexcept { return status_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    std::optional<int> status_;
    QByteArray utf8_;
};

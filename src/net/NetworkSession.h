#pragma once

#include <memory>

class QNetworkAccessManager;

// A network manager made on its first request: an application that has nothing
// to fetch never sets up Qt's network stack. Main thread only; clients that send
// through it (HTTPClient, AnalyticsAPI) hold a pointer, so it outlives them.
class NetworkSession {
public:
    NetworkSession();
    ~NetworkSession();
    NetworkSession(const NetworkSession&) = delete;
    NetworkSession& operator=(const NetworkSession&) = delete;

    QNetworkAccessManager* manager();
    bool isStarted() const { return manager_ != nullptr; }

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
};

/*
 * Creates the network manager on the first manager() call and keeps it until the session is
 * destroyed.
 */
#include "net/NetworkSession.h"

#include <QNetworkAccessManager>

NetworkSession::NetworkSession() = default;

NetworkSession::~NetworkSession() = default;

QNetworkAccessManager* NetworkSession::manager()
{
    if (!manager_)
        manager_ = std::make_unique<QNetworkAccessManager>();
    return manager_.get();
}

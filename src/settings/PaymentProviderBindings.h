#pragma once

#include "settings/ConnectPage.h"

#include <QDialog>
#include <QList>

#include <functional>

class DodoPayments;
class PolarPayments;
class StripePayments;

// Shows a sheet made for the settings window (the window is its parent).
using PresentSheet = std::function<void(const std::function<QDialog*(QWidget* parent)>& make)>;

// The Connect page's three payment providers in page order (Stripe, Dodo
// Payments, Polar), each tied to its source: connections, statuses and sync,
// disconnect, and its own connect and settings sheets shown through `present`.
// An absent source gives a plain block that offers nothing.
QList<PaymentProviderBinding> paymentProviderBindings(StripePayments* stripe, DodoPayments* dodo, PolarPayments* polar,
                                                      const PresentSheet& present);

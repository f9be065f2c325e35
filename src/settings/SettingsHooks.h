#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class DodoPayments;
class GoogleAnalytics;
class PolarPayments;
class QDialog;
class QWidget;
struct DodoConnection;
struct PolarConnection;

// Parts of the settings window that other subsystems supply: their own forms
// and sections, registered once at start-up (before the window is built). A
// hook that is not set leaves its place in the window plain: the section shows
// "Not connected" and its Connect button is disabled.
struct SettingsHooks {
    // The body of the Updates page's "App updates" card.
    std::function<QWidget*(QWidget* parent)> updatesContent;

    // The website-analytics connections section of the Connect page.
    std::function<QWidget*(GoogleAnalytics& analytics, bool canPrint, QWidget* parent)> analyticsSection;

    // The Dodo Payments connect form (nothing to reconnect: add an account) and
    // connection-settings form, as dialogs parented to `parent`; the window
    // shows them window-modal and deletes them when they close.
    std::function<QDialog*(DodoPayments& dodo, const std::optional<DodoConnection>& existing, QWidget* parent)>
        dodoConnectSheet;
    std::function<QDialog*(DodoPayments& dodo, const DodoConnection& connection, QWidget* parent)> dodoSettingsSheet;

    // The same for Polar, plus its disconnect (throws the message to show).
    std::function<QDialog*(PolarPayments& polar, const std::optional<PolarConnection>& existing, QWidget* parent)>
        polarConnectSheet;
    std::function<QDialog*(PolarPayments& polar, const PolarConnection& connection, QWidget* parent)> polarSettingsSheet;
    std::function<QCoro::Task<>(PolarPayments& polar, QString id)> polarDisconnect;

    // The one set of hooks of the process.
    static SettingsHooks& shared();
};

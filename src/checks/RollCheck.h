#pragma once

#include <QString>

#include <cstddef>
#include <functional>

class ReceiptRoll;

// "--verify-roll": the paper roll on screen, driven through its own members:
// each receipt shows a full paper picture at its pixel size, the roll's outer
// shadow stays the same through hover redraws, receipts hang without gaps with
// the right torn edges, and tear-off, removal, undo (also mid tear-off),
// "Close all receipts" and its undo form one consistent history. Three timed
// stages on the event loop, then one report line.
namespace RollCheck {

inline const QString reportFile = QStringLiteral("slipdock-roll-check.txt");
inline const QString passLine = QStringLiteral(
    "PASS: full paper images, stable outer shadow through hover redraws, roll layout, tear/removal, undo order, "
    "undo during tear animation and Close all restored as one action.");
inline const QString failLine = QStringLiteral("FAIL: roll, shadow or dismissal undo");

// The stage delays: after the tear-off (which lasts 480 ms) and after an undone one.
inline constexpr int tearOffSettleMs = 1500;
inline constexpr int undoneTearOffSettleMs = 700;

// What the check drives besides the roll.
struct Subject {
    ReceiptRoll* roll = nullptr;
    // The number of sales in the history (it must never change).
    std::function<std::size_t()> saleCount;
    // Whether the menus enable "Undo dismiss receipt" and "Close all receipts" now.
    std::function<bool()> undoEnabled;
    std::function<bool()> closeAllEnabled;
};

// Removes an earlier run's report (the check's start, before its receipts are shown).
void clearReport();
// Runs stage 1 after `delayMs` and schedules the others; the report follows
// about 2.2 s later. A run whose roll goes away first (the application ends)
// reports FAIL then.
void start(Subject subject, int delayMs = 0);

} // namespace RollCheck

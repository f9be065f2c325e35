/*
 * Draws the empty-state receipt shown when there is no sale to print. One of four messages is
 * chosen from the content's flags: an error outranks syncing, syncing outranks connected, and the
 * not-connected message is the fallback. The welcome variant keeps the chosen body and note but
 * replaces the state line and headline. Everything sits at fixed vertical offsets and ends with an
 * ink box holding a white label; that label depends only on whether a source is connected.
 */
#include "receipts/ReceiptAssets.h"
#include "receipts/ReceiptSheet.h"

namespace ReceiptPainter {

void Sheet::onboarding(bool welcome) const
{
    const bool error = content.emptyError.has_value();
    const bool syncing = content.emptySyncing;
    const bool connected = content.emptyConnected;

    QString state, headline, body, note;
    if (error) {
        state = QStringLiteral("CONNECTION ISSUE");
        headline = QStringLiteral("CHECK YOUR CONNECTION.");
        body = QStringLiteral("Open connection settings to reconnect\nor retry your latest sync.");
        note = QStringLiteral("Your saved sales remain safe.");
    } else if (syncing) {
        state = QStringLiteral("SYNC IN PROGRESS");
        headline = QStringLiteral("SYNCING YOUR SALES.");
        body = QStringLiteral("Your import is in progress.\nTry again once syncing finishes.");
        note = QStringLiteral("You can keep working.");
    } else if (connected) {
        state = QStringLiteral("NO PAYMENTS YET");
        headline = QStringLiteral("NO RECEIPT TO PRINT YET.");
        body = QStringLiteral("No payments in your synced data yet.\nYour next sale will appear here.");
        note = QStringLiteral("No sales yet. No rush.");
    } else {
        state = QStringLiteral("GET CONNECTED");
        headline = QStringLiteral("NO SOURCES CONNECTED.");
        body = QStringLiteral("Connect Stripe, Dodo Payments or Polar\nto print your latest sale.");
        note = QStringLiteral("No sales yet. No rush.");
    }
    // Welcome is applied after the four-way choice, so body and note still describe the connection
    // state.
    if (welcome) {
        state = QStringLiteral("WELCOME");
        headline = QStringLiteral("KEEP YOUR LITTLE WINS.");
    }

    // These rules are lighter than dashedRule: ink at 40% opacity with a 3-on, 3-off dash pattern.
    const auto rule = [this](double y) {
        QColor colour = ink;
        colour.setAlphaF(0.4f);
        line(y, 0.5, colour, { 3, 3 });
    };

    brandHeader();
    text(state, QRectF(margin, 55, cw, 28), font(8), Qt::AlignHCenter);
    rule(77);
    const QImage picture = ReceiptAssets::appIcon();
    if (!picture.isNull()) {
        // Pixel artwork: scaled without smoothing so its pixels stay square.
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The fixed 96-point square is four times the 24-point artwork, so each source pixel
        // becomes a whole block.
        p.drawImage(QRectF(87, 92, 96, 96), picture);
        p.restore();
    }
    text(headline, QRectF(margin, 203, cw, 45), font(15, Weight::Bold), Qt::AlignHCenter);
    text(body, QRectF(margin, 253, cw, 42), font(10), Qt::AlignHCenter);
    text(note, QRectF(margin, 302, cw, 28), font(9), Qt::AlignHCenter);
    // The white label drawn at 333 sits inside this 32-point box drawn in ink.
    roundedBox(QRectF(margin, 324, cw, 32), 3, ink);
    // This depends only on connected, so an error or syncing state without a connection still
    // offers to connect.
    text(connected ? QStringLiteral("Connection settings \u2192") : QStringLiteral("Connect your service \u2192"),
         QRectF(margin, 333, cw, 18), ReceiptFonts::monospaced(10, Weight::Bold, p.device()), Qt::AlignHCenter,
         Qt::white);
    rule(374);
    text(QStringLiteral("Make something people love. Repeat."), QRectF(margin, 386, cw, 28), font(8), Qt::AlignHCenter);
}

} // namespace ReceiptPainter

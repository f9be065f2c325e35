#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;
class QWidget;

// The colours, type and symbols every window of Tillory shares: flat white
// fields and buttons with thin ink borders on a white or off-white ground, and
// one saturated blue kept for focus and headings. Sizes are logical pixels
// (the points of the original design). Main thread only.
namespace AppTheme {

const QColor& headline(); // page titles, the focus ring of text fields
const QColor& ink(); // body text, primary button fill, default accent
const QColor& positive(); // switches' tint, the "Connected" status
const QColor& muted(); // secondary text and symbols
const QColor& background(); // window and form grounds: white
const QColor& surface(); // sidebar and card fills
const QColor& border(); // ink at 8 %: hairlines and card borders
const QColor& selection(); // ink at 5 %: selected rows, tracks, tiles

// The desktop's warning and error colours as the design uses them.
const QColor& attention(); // orange: "Needs attention"
const QColor& error(); // red: status messages of a connection

// Pop-ups (the menus, the lists that open over a window) are white cards
// framed by a 1-pixel line of ink at 14 %, with corners of 8 and a soft
// shadow beneath.
const QColor& popupFrame();
inline constexpr qreal popupRadius = 8;
// The room round the card of a pop-up that draws its own shadow.
inline constexpr int popupShadowMargin = 12;
// Paints a pop-up's card over `card`: the shadow (in the margin round it),
// the white ground and the frame.
void paintPopupCard(QPainter& painter, const QRectF& card);
// The same card for a pop-up that cannot show what lies below it (no
// compositing): square, filling `card`, with the frame at its edge and no shadow.
void paintOpaquePopupCard(QPainter& painter, const QRectF& card);

// `colour` with its opacity multiplied by `opacity`.
QColor faded(QColor colour, qreal opacity);

// The interface font (Inter, shipped with the application) at `size` pixels.
// QFont::DemiBold gives the semibold of the design; the nearest shipped face
// is used.
QFont font(qreal size, QFont::Weight weight = QFont::Normal);
// The same in the monospaced face (JetBrains Mono).
QFont monospaced(qreal size, QFont::Weight weight = QFont::Normal);
// Caption text: 10 pixels, regular.
QFont caption(QFont::Weight weight = QFont::Normal);

// Makes `window` light whatever the desktop's colour scheme: white ground, ink
// text, Inter 13 as the default font, ink as the accent (highlight).
void applyWindowLook(QWidget* window, const QColor& accent = ink());

// One of our own symbols (resources/icons/<name>.svg, where a dotted name such
// as "arrow.down.circle" is looked up as "arrow-down-circle"), tinted with
// `colour`, `size` pixels square, sharp at `devicePixelRatio`. Null when the
// symbol is missing.
QPixmap symbol(const QString& name, qreal size, const QColor& colour, qreal devicePixelRatio = 1.0);
// Whether the symbol exists.
bool hasSymbol(const QString& name);

} // namespace AppTheme

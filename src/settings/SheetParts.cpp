/*
 * Builds and sizes the parts that the settings sheets share. applySheetLook expects the sheet's
 * layout to be installed already, because it sets the margins on that layout and then fits the
 * height. fitSheetHeight can be called again whenever content is shown or hidden. Links are opened
 * by their own activation handler, not by the label. failureAlert returns an alert that has not
 * been opened yet and that deletes itself when closed.
 */
#include "settings/SheetParts.h"

#include "settings/AppTheme.h"
#include "settings/ConnectPage.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"

#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>

void applySheetLook(QDialog* sheet, int width)
{
    AppTheme::applyWindowLook(sheet);
    sheet->setFixedWidth(width);
    sheet->setSizeGripEnabled(false);
    // Without a layout, the margins are skipped and fitSheetHeight returns early, so the height
    // stays unfitted.
    if (auto* layout = sheet->layout())
        layout->setContentsMargins(28, 28, 28, 28);
    fitSheetHeight(sheet);
}

void fitSheetHeight(QDialog* sheet)
{
    QLayout* layout = sheet->layout();
    if (!layout)
        return;
    // Activating the layout first runs any pending recalculation, so widgets that were shown or
    // hidden just now count in the measured height.
    layout->activate();
    // Layouts that wrap text are measured at the sheet's current width. For example, at 430 wide a
    // label that breaks onto a second line adds that line's height. Other layouts use their size
    // hint.
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheet->width())
                                                   : layout->totalSizeHint().height();
    sheet->setFixedHeight(height);
}

QWidget* sheetHeader(const QString& provider, const QString& titleText, QWidget* parent, QLabel** title)
{
    auto* header = new QWidget(parent);
    QHBoxLayout* headerLayout = rowLayout(header, 12);
    headerLayout->addWidget(new PaymentProviderIcon(provider, header), 0, Qt::AlignVCenter);
    *title = settingsLabel(titleText, AppTheme::font(22, QFont::DemiBold), AppTheme::ink(), false, header);
    headerLayout->addWidget(*title, 1, Qt::AlignVCenter);
    return header;
}

SheetButtons sheetButtons(const QString& mainText, bool withSpinner, QWidget* parent)
{
    SheetButtons buttons;
    buttons.row = new QWidget(parent);
    auto* layout = new QHBoxLayout(buttons.row);
    layout->setContentsMargins(0, 0, 0, 0);
    buttons.cancel = new SettingsButton(QStringLiteral("Cancel"), false, buttons.row);
    layout->addWidget(buttons.cancel, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    if (withSpinner) {
        buttons.spinner = new SettingsSpinner(16, buttons.row);
        // The spinner stays hidden until the caller shows it while work runs.
        buttons.spinner->hide();
        layout->addWidget(buttons.spinner, 0, Qt::AlignVCenter);
    }
    buttons.main = new SettingsButton(mainText, true, buttons.row);
    layout->addWidget(buttons.main, 0, Qt::AlignVCenter);
    return buttons;
}

void setSheetLinkTarget(QLabel* link, const QString& text, const QString& url)
{
    // The URL and the text are both HTML-escaped, so a `&`, `<` or `"` in either cannot break the
    // anchor markup. The link colour is set inline to the ink colour.
    link->setText(QStringLiteral("<a href=\"%1\" style=\"color: %3;\">%2</a>")
                      .arg(url.toHtmlEscaped(), text.toHtmlEscaped(), AppTheme::ink().name()));
}

QLabel* sheetLink(const QString& text, const QString& url, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    setSheetLinkTarget(label, text, url);
    label->setFont(AppTheme::caption());
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Opening is left to the linkActivated handler below; with external links also on, one click
    // could open the URL twice.
    label->setOpenExternalLinks(false);
    label->setCursor(Qt::PointingHandCursor);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& target) { QDesktopServices::openUrl(QUrl(target)); });
    return label;
}

QMessageBox* failureAlert(const QString& title, const QString& detail, QWidget* parent)
{
    // The title is used both as the window title and as the main message.
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(detail);
    // The informative label has no format setter of its own, so it is found by Qt's internal
    // object name. If it is not found, it keeps its automatic format.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    // The box is deleted once closed, so the caller never deletes it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

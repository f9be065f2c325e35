/*
 * Builds the updates card once and then mirrors the checker: each changed() signal runs refresh(),
 * which copies busy state, message and any available release into the widgets. Buttons call back
 * into the checker or into open(), which hands valid URLs to the replaceable openUrl function.
 */
#include "AppUpdatesView.h"

#include "app/AppUpdates.h"
#include "settings/AppTheme.h"
#include "settings/SettingsControls.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Colour is set through the label's own palette, so it applies to this label alone.
QLabel* plainLabel(const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Texts from the release feed are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

AppUpdatesView::AppUpdatesView(AppUpdates& updates, QWidget* parent)
    : QWidget(parent)
    , openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); })
    , updates_(&updates)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    version_ = plainLabel(AppTheme::font(13, QFont::DemiBold), AppTheme::ink(), this);
    // The version stays on one line next to the button, unlike the other labels.
    version_->setWordWrap(false);
    version_->setText(QStringLiteral("Tillory ") + AppUpdates::installedVersion());
    checkButton_ = new SettingsButton(QStringLiteral("Check for updates"), false, this);
    row->addWidget(version_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(checkButton_, 0, Qt::AlignVCenter);
    layout->addLayout(row);

    message_ = plainLabel(AppTheme::font(12), AppTheme::muted(), this);
    layout->addWidget(message_);
    notes_ = plainLabel(AppTheme::font(12), AppTheme::ink(), this);
    layout->addWidget(notes_);
    // Starts with no text; refresh() sets it and shows the link only when a release is available.
    download_ = new SettingsPlainButton(QString(), QString(), AppTheme::font(12, QFont::Medium), AppTheme::ink(), this);
    layout->addWidget(download_, 0, Qt::AlignLeft);
    auto* note = plainLabel(AppTheme::font(11), AppTheme::muted(), this);
    note->setText(manualNote);
    layout->addWidget(note);
    releaseNotes_ = new SettingsPlainButton(QStringLiteral("Installation and release notes \u2197"), QString(),
                                            AppTheme::font(11), AppTheme::ink(), this);
    layout->addWidget(releaseNotes_, 0, Qt::AlignLeft);

    connect(checkButton_, &QAbstractButton::clicked, this, [this] {
        // updates_ is a QPointer, so a destroyed checker makes the click do nothing.
        if (updates_)
            updates_->check();
    });
    connect(download_, &QAbstractButton::clicked, this, [this] {
        // The link acts only while a release is available, and that release's address already
        // passed trusted() in fetch().
        if (updates_ && updates_->available())
            open(updates_->available()->downloadURL);
    });
    connect(releaseNotes_, &QAbstractButton::clicked, this, [this] { open(AppUpdates::downloadPageURL()); });
    connect(&updates, &AppUpdates::changed, this, &AppUpdatesView::refresh);
    // Fills the widgets from the checker's current state, which may already hold an earlier
    // result.
    refresh();
}

void AppUpdatesView::open(const QUrl& url)
{
    // Invalid URLs and an emptied openUrl are ignored.
    if (openUrl && url.isValid())
        openUrl(url);
}

void AppUpdatesView::refresh()
{
    if (!updates_)
        return;
    // The button is disabled while a check runs, matching check()'s own guard against overlap.
    checkButton_->setEnabled(!updates_->busy());
    message_->setText(updates_->message());
    const std::optional<AppUpdates::Release>& release = updates_->available();
    notes_->setVisible(release.has_value());
    download_->setVisible(release.has_value());
    notes_->setText(release ? release->notes : QString());
    download_->setText(release ? QStringLiteral("Download ") + release->version + QStringLiteral(" \u2197")
                               : QString());
    // Asks the layout to size the link for its new text.
    download_->updateGeometry();
}

/*
 * Provides small layout and label helpers that several settings pages use to build the same kinds
 * of pieces. They create child widgets under the given parent, so the parent owns them, and
 * cardCaption builds its label through wrappingLabel.
 */
#include "settings/pages/PageParts.h"

#include "settings/AppTheme.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace PageParts {

QColor accent()
{
    // The accent is the ink colour itself, so accented marks and borders look the same as body
    // text.
    return AppTheme::ink();
}

QVBoxLayout* pageStack(QWidget* page, int spacing)
{
    QVBoxLayout* layout = columnLayout(page, spacing);
    layout->setAlignment(Qt::AlignTop);
    // The page stretches across the available width; vertically it asks only for its preferred
    // height.
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return layout;
}

QWidget* symbolLabel(const QString& text, const QString& symbol, QWidget* parent)
{
    auto* label = new QWidget(parent);
    // The symbol is drawn at 14 in ink and sits 6 apart from the text, with both centred
    // vertically.
    QHBoxLayout* layout = rowLayout(label, 6);
    layout->addWidget(new SettingsSymbol(symbol, 14, AppTheme::ink(), 0, label), 0, Qt::AlignVCenter);
    layout->addWidget(settingsLabel(text, AppTheme::font(13), AppTheme::ink(), false, label), 0, Qt::AlignVCenter);
    return label;
}

QLabel* wrappingLabel(QLabel* label)
{
    // A wrapping label is only as tall as its lines when the layout asks it for
    // its height at the width it gets.
    QSizePolicy policy = label->sizePolicy();
    // The existing policy is copied and changed, so its horizontal and vertical policies stay as
    // settingsLabel set them.
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

QWidget* cardCaption(const QString& text, QWidget* parent, QLabel** labelOut)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 0, 16, 16);
    QLabel* label = wrappingLabel(settingsLabel(text, AppTheme::caption(), AppTheme::muted(), true, box));
    layout->addWidget(label);
    // labelOut is optional; pass it to change the caption text later, or pass nullptr when that is
    // not needed.
    if (labelOut)
        *labelOut = label;
    return box;
}

} // namespace PageParts

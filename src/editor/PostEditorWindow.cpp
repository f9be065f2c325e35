/*
 * Hosts one PostEditorView in a top-level window of fixed size with no margins, offering only a
 * title and a close button. setContentView swaps the hosted view and resets the size to the square
 * ratio's content. centre() places the window in the primary screen's available area.
 */
#include "editor/PostEditorWindow.h"

#include "editor/PostEditorView.h"
#include "settings/AppTheme.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

PostEditorWindow::PostEditorWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setWindowTitle(QStringLiteral("Tillory Create Image"));
    AppTheme::applyWindowLook(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setFixedSize(1000, 720);
}

void PostEditorWindow::setContentView(PostEditorView* view)
{
    if (view_ == view)
        return;
    delete view_.data();
    view_ = view;
    if (view) {
        view->setParent(this);
        layout()->addWidget(view);
        view->show();
    }
    // The size is square even for a view set to another ratio. A newly built view starts at
    // square.
    setFixedSize(PostRatios::windowContentPixels(PostRatio::square));
}

PostEditorView* PostEditorWindow::contentView() const
{
    return view_;
}

void PostEditorWindow::centre()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

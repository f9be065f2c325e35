#pragma once

#include <QPointer>
#include <QWidget>

class PostEditorView;

// The window that hosts the share editor, "Tillory Create Image": light
// whatever the desktop's scheme, not resizable by the user, kept when closed
// so the next opening reuses it. Main thread only.
class PostEditorWindow : public QWidget {
    Q_OBJECT
public:
    explicit PostEditorWindow(QWidget* parent = nullptr);

    // Replaces the hosted editor (the old one is deleted) and gives the window
    // the square editor's content size.
    void setContentView(PostEditorView* view);
    PostEditorView* contentView() const;

    // Centres the window on the primary screen.
    void centre();

private:
    QPointer<PostEditorView> view_;
};

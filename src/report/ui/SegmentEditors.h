#pragma once

#include "report/TemplateText.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>

class QListWidget;
class QPlainTextEdit;
class QWidget;

// The findings and impression editors as a delivered template leaves them: each knows where
// every template segment lies in its text, shows the choice segments blue and underlined,
// and opens the shared pick list RzListBox1 on a left click over one. Every edit of the
// text, typed, pasted, cut or inserted by another window, moves the segments with it.
class SegmentEditors : public QObject
{
    Q_OBJECT
public:
    enum class Which
    {
        Finding,
        Diag
    };

    // The pick list is placed into the container of the clicked editor.
    SegmentEditors(QPlainTextEdit* finding, QWidget* findingContainer, QPlainTextEdit* diag,
                   QWidget* diagContainer, QObject* parent = nullptr);

    // The template manager hands over both lists; the editors show their first lines.
    void deliver(SegmentList finding, SegmentList diag);
    // A new study: no segments until the next delivery.
    void clearSegments();

    // FindingSegments, DiagSegments: none until a delivery.
    const std::optional<SegmentList>& segments(Which which) const;
    int CurrentSegment() const { return m_current; }

    // Left button down and pointer movement at a point of the editor's viewport.
    void editorMouseDown(Which which, const QPoint& point);
    void editorMouseMove(Which which, const QPoint& point);
    void RzListBox1Click();

    // The editor text in which positions are counted: line breaks as "\n", every other
    // character as it stands (toPlainText would turn a no-break space into a space).
    static QString editorText(const QPlainTextEdit* editor);
    // Replaces the editor's text as one step of its undo history (Ctrl+Z brings the text
    // back), which setPlainText would wipe.
    static void replaceText(QPlainTextEdit* editor, const QString& text);

    QListWidget* RzListBox1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Side
    {
        QPlainTextEdit* editor = nullptr;
        QWidget* container = nullptr;
        std::optional<SegmentList> segments;
        QString lastText;
        int changedAt = -1; // where the document last reported a change
    };

    Side& side(Which which) { return m_sides[which == Which::Finding ? 0 : 1]; }
    void attach(Side& s);
    void render(Side& s);
    void restyle(Side& s);
    void track(Side& s);
    void openList(Side& s, const TTemplateSegment& segment, const QPoint& point);

    Side m_sides[2];
    int m_current = 0;
    Side* m_currentSide = nullptr; // the editor whose segment m_current counts in
    bool m_applying = false;
};

#pragma once

#include "report/TemplateText.h"

#include <QPixmap>
#include <QScrollArea>

class QLabel;
class QListWidget;

// ScrollBox1: a knowledge-base text line by line, each line behind a marker picture that
// inserts it, its choice groups as green words that open a pick list of their alternatives.
class TemplatePreview : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 36;

    explicit TemplatePreview(QWidget* parent = nullptr);

    void setSegments(SegmentList segments);
    const SegmentList& PreviewSegments() const { return m_segments; }
    // The text of one line: the shown alternatives after a marker up to the next marker.
    QString lineText(int markerIndex) const;
    void draw();

    // The drawn pieces, for those who look at the box from outside.
    QList<QLabel*> words() const;
    QList<QLabel*> markers() const;
    QListWidget* pickList() const { return m_pickList; }

    // A click on a marker, a green word or an alternative of the open pick list.
    void markerClick(int markerIndex);
    void wordClick(QLabel* word);
    void pickListClick(int row);
    void ScrollBox1Click();

signals:
    void lineChosen(int markerIndex);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* word(const QString& text, int segment, bool choice, int left, int top);

    SegmentList m_segments;
    QWidget* m_canvas = nullptr;
    QLabel* Image1 = nullptr; // the marker picture
    QListWidget* m_pickList = nullptr;
    int m_pickSegment = -1;
    int m_drawnWidth = 0;
};

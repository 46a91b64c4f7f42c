#pragma once

#include "review/AnnotationRecord.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>

class AnnotationMark;
class Prompter;
class QLabel;
class QMouseEvent;
class TEMview;

// The marks over the image view and the tools that make them: one mode at a time, the
// mouse on the view and on the marks, selection handles, measuring, magnifier, pan,
// save-as, copy and the right-button window drag.
class AnnotationEditor : public QObject
{
    Q_OBJECT
public:
    enum class Mode
    {
        Select,
        Magnifier,
        Pan,
        SaveAs,
        Copy,
        Arrow,
        Text,
        Ellipse,
        Rectangle,
        Freehand,
        TextBox,
        Measure
    };

    struct Hooks
    {
        Prompter& prompter;
        // 输入字符: the text of a new label; empty adds nothing.
        std::function<QString()> askText;
        // Save-as: a path, and whether JPEG was chosen (else BMP); empty to cancel.
        std::function<QString(bool* jpeg)> askSavePath;
        // One line for the status area.
        std::function<void(const QString&)> status;
    };

    AnnotationEditor(TEMview* view, QWidget* pnlLayout, Hooks hooks, QObject* parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    // Pressing any tool button ends the right-button drag for the program's life.
    void disableRightDrag() { m_rightDragAvailable = false; }
    bool rightDragAvailable() const { return m_rightDragAvailable; }

    // Marks of the previous picture go; the file's marks come.
    void clearMarks();
    void LoadAnnotations(const QString& path);
    // Marks shown at most for one picture (a mark is a widget).
    static constexpr int MaxShownMarks = 2000;
    // 保存标注
    bool Save(const QString& path);
    // 删除
    void DeleteSelected();
    AnnotationMark* selected() const;
    QList<AnnotationMark*> marks() const;
    // The image-pixel length of the selected measuring line, 0 when none is selected.
    double selectedLinePixels() const;
    // Lengths carry this note while the spacing comes from a calibration.
    void setLengthNote(const QString& note) { m_lengthNote = note; }

    QWidget* shpTopLeft = nullptr;
    QWidget* shpTopRight = nullptr;
    QWidget* shpBottomLeft = nullptr;
    QWidget* shpBottomRight = nullptr;
    QLabel* lblCalCTLineV = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewPress(QMouseEvent* e, QPoint pt);
    void viewMove(QMouseEvent* e, QPoint pt);
    void viewRelease(QMouseEvent* e, QPoint pt);
    void markPress(AnnotationMark* mark, QMouseEvent* e, QPoint pt);
    void markMove(QPoint pt);
    void handleMove(QWidget* handle, QPoint pt);
    AnnotationMark* newMark(int kind);
    int appendRecord(const AnnotationRecord& r);
    AnnotationRecord* recordOf(AnnotationMark* mark);
    void select(AnnotationMark* mark);
    void showHandles(AnnotationMark* mark);
    void hideHandles();
    void showLength(AnnotationMark* line, QPoint at);
    // A measuring line's ends in picture pixels, from its place on screen.
    void storeLine(AnnotationMark* line);
    // The record of a shape from its place on screen, at the current zoom.
    void storeBox(AnnotationMark* mark);
    void saveAs();
    QPoint toView(QPoint pt) const;

    TEMview* m_view;
    QWidget* m_panel;
    Hooks m_hooks;
    Mode m_mode = Mode::Select;
    bool m_rightDragAvailable = true;
    QString m_lengthNote;

    // The gesture in progress.
    bool m_pressed = false;
    bool m_moved = false;
    bool m_rightDrag = false;
    QPoint m_start;
    QPoint m_last;
    QPointer<AnnotationMark> m_drawing;
    QPointer<AnnotationMark> m_selected;
    QPointer<AnnotationMark> m_dragging;
    QPointer<AnnotationMark> m_lastLine; // the length label belongs to it
    QWidget* m_draggingHandle = nullptr;
    QImage m_copy;
    double m_rangeMin = 0, m_rangeMax = 255;
    int m_startLevel = 127;
};

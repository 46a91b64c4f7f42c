/*
 * Declares the reader that turns a merged element tree into the report model; one instance
 * collects the warnings of every build call.
 */
#pragma once

#include "report/engine/FrModel.h"
#include "report/engine/FrReaderNode.h"

#include <QStringList>

#include <initializer_list>

// The parsed element tree of a report (inheritance already merged) into the object model.
// Values that cannot be understood keep their defaults and leave a warning.
class FrReaderModel
{
public:
    // baseDir is the folder that relative picture FileLink paths are resolved against.
    explicit FrReaderModel(const QString& baseDir);

    // build never clears m_warnings, so a reused instance keeps earlier warnings and its cap.
    FrTemplate build(const FrReaderNode& root);
    void warn(const QString& text);
    // Returns a copy of the list, which includes the closing notice once the cap is passed.
    QStringList warnings() const { return m_warnings; }

private:
    void readRootLists(const FrReaderNode& root, FrTemplate& report);
    void readPropDataLists(const QString& hex, FrTemplate& report);
    FrPage readPage(const FrReaderNode& node);
    void readBand(const FrReaderNode& node, const FrFont& pageFont, std::vector<FrBand>& bands);
    void readObjects(const FrReaderNode& node, const FrFont& parentFont,
                     std::vector<FrObject>& objects, int depth);
    void readMemo(const FrReaderNode& node, FrObject& o);
    void readPicture(const FrReaderNode& node, FrObject& o);
    void readChart(const FrReaderNode& node, FrChart& chart);
    FrFont readFont(const FrReaderNode& node, const FrFont& base);
    FrFont resolvedFont(const FrReaderNode& node, const FrFont& parentFont);
    FrFrame readFrame(const FrReaderNode& node);
    QColor readFill(const FrReaderNode& node);
    void readFillStyle(const FrReaderNode& node, FrObject& o);
    QString resolvedLink(const QString& link) const;
    void skip(const FrReaderNode& node);

    // Each overwrites the field only when the attribute is present and understood.
    void number(const FrReaderNode& node, const char* key, double& field);
    void integer(const FrReaderNode& node, const char* key, int& field);
    void boolean(const FrReaderNode& node, const char* key, bool& field);
    void color(const FrReaderNode& node, const char* key, QColor& field);
    void text(const FrReaderNode& node, const char* key, QString& field);
    template <typename E>
    void enumeration(const FrReaderNode& node, const char* key, E& field,
                     std::initializer_list<const char*> names);
    void invalid(const FrReaderNode& node, const char* key, const QString& value);

    QString m_baseDir;
    QStringList m_warnings;
    // Number of warnings past the cap; only its first increment adds the notice.
    int m_dropped = 0;
};

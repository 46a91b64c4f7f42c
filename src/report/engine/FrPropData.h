#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// A Delphi component stream as the designer stores it in hex PropData attributes: a run of
// named properties, each a typed value. Read tolerantly: whatever precedes damage is kept.
class FrPropData
{
public:
    struct Value
    {
        enum class Type
        {
            Null,
            List,
            Integer,
            Number,
            String,
            Ident,
            Boolean,
            Binary,
            Set,
            Nil,
            Collection
        };
        Type type = Type::Null;
        qint64 integer = 0;
        double number = 0;
        bool flag = false;
        QString text;      // strings, identifiers
        QByteArray bytes;  // binary
        QStringList names; // set members
        // List items; for a collection, one List per item whose values carry propertyName.
        std::vector<Value> items;
        QString propertyName;
    };
    struct Property
    {
        QString name;
        Value value;
    };

    // Hex text into bytes; stops at the first character that is not a hex digit or blank.
    // Returns false when it stopped early.
    static bool fromHex(QStringView hex, QByteArray& bytes);

    explicit FrPropData(const QByteArray& bytes);

    // Every property up to the end (or the end-of-properties marker); false if the stream
    // was damaged, in which case the properties read before the damage are returned.
    bool readProperties(std::vector<Property>& properties);
    QString error() const { return m_error; }

    // Strings of the named list property (the designer's Datasets, Variables, Style).
    static QStringList stringList(const std::vector<Property>& properties, const QString& name);

private:
    bool readPropertyList(std::vector<Property>& properties, int depth, bool topLevel);
    bool readValue(Value& value, int depth);
    bool readShortString(QString& out);
    bool readBytes(qint64 count, QByteArray& out);
    bool readInt(int size, qint64& out);
    bool fail(const QString& why);

    QByteArray m_bytes;
    qsizetype m_pos = 0;
    QString m_error;
};

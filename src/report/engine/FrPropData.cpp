/*
 * Decodes a binary property stream: fromHex turns the hex attribute text into bytes, and a
 * FrPropData object reads those bytes front to back through m_pos. readProperties resets the
 * position and error, then readPropertyList and readValue call each other for nested lists and
 * collections, while readShortString, readBytes and readInt do the bounds-checked reads. On damage
 * fail records only the first message with its byte offset, and containers keep the items parsed
 * before the failure. stringList then gathers the string items of a named property.
 */
#include "report/engine/FrPropData.h"

#include "report/engine/FrReaderEncoding.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

// One tag byte precedes each value and readValue switches on it; any tag not listed here ends
// reading as an unknown type.
enum : quint8
{
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20
};

// Lists inside lists are legal but never deep in a report; a deeper stream is damaged.
constexpr int kMaxDepth = 16;

// A damaged list still holds the items read before the damage; a damaged scalar holds nothing.
bool isContainer(const FrPropData::Value& v)
{
    return v.type == FrPropData::Value::Type::List || v.type == FrPropData::Value::Type::Collection;
}

// Reads an 80-bit extended float: a 64-bit mantissa with an explicit integer bit, then a 15-bit
// exponent biased by 16383 with the sign in the top bit, all little-endian. Shifting by exponent -
// 16383 - 63 treats the mantissa as an integer; e.g. 1.0 is mantissa 2^63 with exponent 16383,
// giving 2^63 * 2^-63 = 1. An all-ones exponent (infinity, NaN) and zero both come back as 0.
double fromExtended(const uchar* p)
{
    const quint64 mantissa = qFromLittleEndian<quint64>(p);
    const quint16 signExp = qFromLittleEndian<quint16>(p + 8);
    const int exponent = signExp & 0x7FFF;
    if (exponent == 0x7FFF || (exponent == 0 && mantissa == 0))
        return 0;
    const double v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (signExp & 0x8000) ? -v : v;
}

} // namespace

bool FrPropData::fromHex(QStringView hex, QByteArray& bytes)
{
    // Blanks are skipped anywhere, even between the two digits of one byte; high holds a pending
    // first digit, or -1 when there is none.
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    int high = -1;
    for (QChar c : hex) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else if (c.isSpace())
            continue;
        else
            return false;
        if (high < 0) {
            high = digit;
        } else {
            bytes.append(char(high * 16 + digit));
            high = -1;
        }
    }
    // An odd number of digits leaves half a byte pending and counts as failure; the bytes before
    // it stay in bytes, as they do when an invalid character stops the loop.
    return high < 0;
}

FrPropData::FrPropData(const QByteArray& bytes) : m_bytes(bytes) {}

bool FrPropData::readProperties(std::vector<Property>& properties)
{
    // Resetting position and error lets the same object be read again from the start.
    m_pos = 0;
    m_error.clear();
    return readPropertyList(properties, 0, true);
}

namespace {

// Some writers wrap the strings in one more list; the strings are what matters.
void collectStrings(const FrPropData::Value& list, QStringList& out)
{
    // Only nested List items are searched; Ident items count as strings, and any other type is
    // skipped.
    for (const FrPropData::Value& item : list.items) {
        if (item.type == FrPropData::Value::Type::String ||
            item.type == FrPropData::Value::Type::Ident)
            out.append(item.text);
        else if (item.type == FrPropData::Value::Type::List)
            collectStrings(item, out);
    }
}

} // namespace

QStringList FrPropData::stringList(const std::vector<Property>& properties, const QString& name)
{
    QStringList out;
    // Names match case-insensitively; when the name occurs more than once, the strings of each
    // occurrence are appended in order.
    for (const Property& p : properties)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            collectStrings(p.value, out);
    return out;
}

bool FrPropData::readPropertyList(std::vector<Property>& properties, int depth, bool topLevel)
{
    // Each property is a short-string name followed by one typed value, and an empty name is the
    // end marker.
    while (m_pos < m_bytes.size()) {
        QString name;
        if (!readShortString(name))
            return false;
        if (name.isEmpty())
            return true; // end-of-properties marker
        Property p;
        p.name = name;
        const bool ok = readValue(p.value, depth + 1);
        // A failed scalar is dropped, but a failed List or Collection is kept with its partial
        // items before the failure is passed up.
        if (ok || isContainer(p.value))
            properties.push_back(std::move(p));
        if (!ok)
            return false;
    }
    // The top level of a PropData attribute may simply end; a nested list must be closed.
    return topLevel || fail(QStringLiteral("属性列表没有结束"));
}

bool FrPropData::readValue(Value& value, int depth)
{
    // Top-level values arrive at depth 1 and each list, collection item or nested property list
    // adds one, so a stream nested past 16 levels fails here instead of recursing further.
    if (depth > kMaxDepth)
        return fail(QStringLiteral("嵌套过深"));
    if (m_pos >= m_bytes.size())
        return fail(QStringLiteral("缺少属性值"));
    // The tag is consumed before the switch, so offsets in later error messages count it.
    const quint8 type = quint8(m_bytes.at(m_pos++));
    QByteArray raw;
    qint64 n = 0;
    switch (type) {
    case vaNull:
        value.type = Value::Type::Null;
        return true;
    case vaNil:
        value.type = Value::Type::Nil;
        return true;
    case vaFalse:
    case vaTrue:
        value.type = Value::Type::Boolean;
        value.flag = type == vaTrue;
        return true;
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64: {
        // The tag fixes the width at 1, 2, 4 or 8 little-endian bytes, sign-extended into integer.
        const int size = type == vaInt8 ? 1 : type == vaInt16 ? 2 : type == vaInt32 ? 4 : 8;
        value.type = Value::Type::Integer;
        return readInt(size, value.integer);
    }
    case vaExtended:
        value.type = Value::Type::Number;
        if (!readBytes(10, raw))
            return false;
        value.number = fromExtended(reinterpret_cast<const uchar*>(raw.constData()));
        return true;
    case vaSingle: {
        value.type = Value::Type::Number;
        if (!readBytes(4, raw))
            return false;
        float f;
        std::memcpy(&f, raw.constData(), 4);
        // A non-finite float is stored as 0 so later arithmetic never sees NaN or infinity.
        value.number = std::isfinite(f) ? double(f) : 0.0;
        return true;
    }
    case vaDate: {
        value.type = Value::Type::Number;
        // A date is kept as its raw 8-byte double, with the same non-finite guard as above.
        if (!readBytes(8, raw))
            return false;
        double d;
        std::memcpy(&d, raw.constData(), 8);
        value.number = std::isfinite(d) ? d : 0.0;
        return true;
    }
    case vaCurrency:
        value.type = Value::Type::Number;
        if (!readInt(8, n))
            return false;
        // Currency is a 64-bit integer scaled by 10000; e.g. 12345 reads as 1.2345.
        value.number = double(n) / 10000.0;
        return true;
    case vaIdent:
        value.type = Value::Type::Ident;
        return readShortString(value.text);
    case vaString:
    case vaLString:
    case vaUTF8String:
        value.type = Value::Type::String;
        // vaString has a one-byte length and the other two have four bytes; masking with 0xFF
        // undoes readInt's sign extension, so a length byte of 200 stays 200 instead of -56.
        if (!readInt(type == vaString ? 1 : 4, n))
            return false;
        if (type == vaString)
            n &= 0xFF;
        // A negative four-byte length fails in readBytes rather than reading backwards.
        if (!readBytes(n, raw))
            return false;
        // UTF-8 strings try UTF-8 before GBK, the others try GBK first.
        value.text = type == vaUTF8String ? FrReaderEncoding::decodeUtf8Preferred(raw)
                                          : FrReaderEncoding::decodeAnsiPreferred(raw);
        return true;
    case vaWString:
        value.type = Value::Type::String;
        if (!readInt(4, n))
            return false;
        // The length counts UTF-16 units, so it is checked against half the remaining bytes before
        // n * 2 is computed or the string is allocated.
        if (n < 0 || n > (m_bytes.size() - m_pos) / 2)
            return fail(QStringLiteral("字符串超出数据末尾"));
        if (!readBytes(n * 2, raw))
            return false;
        {
            QString s(qsizetype(n), Qt::Uninitialized);
            // Each unit is copied as it stands, surrogate halves included.
            for (qint64 i = 0; i < n; ++i)
                s[qsizetype(i)] = QChar(qFromLittleEndian<quint16>(raw.constData() + 2 * i));
            value.text = s;
        }
        return true;
    case vaBinary:
        value.type = Value::Type::Binary;
        if (!readInt(4, n))
            return false;
        return readBytes(n, value.bytes);
    case vaSet:
        value.type = Value::Type::Set;
        // A set is a run of short-string names ended by an empty one.
        for (;;) {
            QString name;
            if (!readShortString(name))
                return false;
            if (name.isEmpty())
                return true;
            value.names.append(name);
        }
    case vaList:
        value.type = Value::Type::List;
        for (;;) {
            if (m_pos >= m_bytes.size())
                return fail(QStringLiteral("列表没有结束"));
            // A null tag where an item would start is the list's terminator, so a list never holds
            // a Null item.
            if (m_bytes.at(m_pos) == char(vaNull)) {
                ++m_pos;
                return true;
            }
            Value item;
            const bool ok = readValue(item, depth + 1);
            if (ok || isContainer(item))
                value.items.push_back(std::move(item));
            if (!ok)
                return false;
        }
    case vaCollection:
        value.type = Value::Type::Collection;
        for (;;) {
            if (m_pos >= m_bytes.size())
                return fail(QStringLiteral("集合没有结束"));
            // Each item may start with an integer order value and must then be a list of
            // properties closed by an empty name; a null tag here ends the collection.
            const quint8 next = quint8(m_bytes.at(m_pos));
            if (next == vaNull) {
                ++m_pos;
                return true;
            }
            if (next == vaInt8 || next == vaInt16 || next == vaInt32) {
                Value order; // the item's index, of no interest
                if (!readValue(order, depth + 1))
                    return false;
            }
            if (m_pos >= m_bytes.size() || m_bytes.at(m_pos) != char(vaList))
                return fail(QStringLiteral("集合项不是属性列表"));
            ++m_pos;
            std::vector<Property> props;
            // Not top level, so running out of data before the empty-name marker is an error.
            const bool ok = readPropertyList(props, depth + 1, false);
            Value item;
            item.type = Value::Type::List;
            // Names move from each Property into its Value's propertyName, so a collection item is
            // an ordinary List.
            for (Property& p : props) {
                p.value.propertyName = p.name;
                item.items.push_back(std::move(p.value));
            }
            // The item is kept even when its list failed, preserving the properties read so far.
            value.items.push_back(std::move(item));
            if (!ok)
                return false;
        }
    default:
        return fail(QStringLiteral("未知的值类型 %1").arg(type));
    }
}

bool FrPropData::readShortString(QString& out)
{
    if (m_pos >= m_bytes.size())
        return fail(QStringLiteral("数据意外结束"));
    // A short string has a one-byte length, 0 to 255 bytes, and is decoded GBK first.
    const int length = quint8(m_bytes.at(m_pos++));
    QByteArray raw;
    if (!readBytes(length, raw))
        return false;
    out = FrReaderEncoding::decodeAnsiPreferred(raw);
    return true;
}

bool FrPropData::readBytes(qint64 count, QByteArray& out)
{
    // Checks the count against the bytes left, so no read runs past the end; on failure m_pos
    // stays where the read would have started.
    if (count < 0 || count > m_bytes.size() - m_pos)
        return fail(QStringLiteral("数据意外结束"));
    out = m_bytes.mid(m_pos, qsizetype(count));
    m_pos += qsizetype(count);
    return true;
}

bool FrPropData::readInt(int size, qint64& out)
{
    QByteArray raw;
    if (!readBytes(size, raw))
        return false;
    const auto* p = reinterpret_cast<const uchar*>(raw.constData());
    switch (size) {
    case 1:
        // Every width is read as signed, so a single byte 0xFF becomes -1.
        out = qint8(p[0]);
        break;
    case 2:
        out = qFromLittleEndian<qint16>(p);
        break;
    case 4:
        out = qFromLittleEndian<qint32>(p);
        break;
    default:
        out = qFromLittleEndian<qint64>(p);
        break;
    }
    return true;
}

bool FrPropData::fail(const QString& why)
{
    // Only the first failure is kept, with the byte offset at the moment it was detected.
    if (m_error.isEmpty())
        m_error = QStringLiteral("%1（第 %2 字节）").arg(why).arg(m_pos);
    return false;
}

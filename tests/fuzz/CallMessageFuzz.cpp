#include "FuzzTargets.h"

#include "common/GbkText.h"
#include "intake/Triage.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace {

// What the call server gets back of a text: GBK, with what XML cannot carry as a space.
QString expected(const QString& text)
{
    QString clean = text;
    for (QChar& c : clean)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return GbkText::decode(GbkText::encode(clean));
}

} // namespace

// Room, name, number and content as any registration may hold them: the message is
// well-formed XML in GBK and carries each value unchanged.
int fuzzCallMessage(const uint8_t* data, size_t size)
{
    const QStringList parts =
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(QChar(0));
    const QString room = parts.value(0), name = parts.value(1), guid = parts.value(2),
                  content = parts.value(3);
    const QByteArray message = Triage::callMessage(room, name, guid, content);
    QXmlStreamReader xml(GbkText::decode(message));
    QString text;
    bool sawText = false;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("text")) {
            sawText = true;
            const QXmlStreamAttributes a = xml.attributes();
            FUZZ_ASSERT(a.value(QLatin1String("room")) == expected(room));
            FUZZ_ASSERT(a.value(QLatin1String("patient_name")) == expected(name));
            FUZZ_ASSERT(a.value(QLatin1String("login_guid")) == expected(guid));
            text = xml.readElementText();
        }
    }
    FUZZ_ASSERT(!xml.hasError());
    FUZZ_ASSERT(sawText);
    FUZZ_ASSERT(text == expected(content));
    return 0;
}

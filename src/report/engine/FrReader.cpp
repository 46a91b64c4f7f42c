#include "report/engine/FrReader.h"

FrReader::Result FrReader::read(const QByteArray&, const QString&, const QString&)
{
    return {};
}

FrReader::Result FrReader::readFile(const QString&)
{
    return {};
}

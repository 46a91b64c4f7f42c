/*
 * Turns template bytes into an FrTemplate: read repairs the encoding, parses the XML tree, follows
 * any ParentReport chain and hands the tree and the warnings collected so far to FrReaderModel.
 * load recurses once per ancestor and merges each template's tree with its parent's, returning the
 * outermost ancestor's root. chain holds the canonical paths already on the inheritance path, to
 * stop loops and overly deep inheritance. Problems with a parent only add a warning; only an
 * unreadable or non-template top file gives an error.
 */
#include "report/engine/FrReader.h"

#include "report/engine/FrReaderEncoding.h"
#include "report/engine/FrReaderModel.h"
#include "report/engine/FrReaderTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Templates inherit one or two levels deep; a longer chain is a loop we failed to see.
constexpr int kMaxInheritance = 8;
// Far above any template with pictures; the reader holds a few copies of a file while it
// works, which must stay small next to the workstation's memory.
constexpr qint64 kMaxFileSize = 64LL * 1024 * 1024;

// What one level of load yields: a tree, or an error when root is null, plus the warnings gathered
// so far.
struct Loaded
{
    std::unique_ptr<FrReaderNode> root;
    QString error;
    QStringList warnings;
};

QString cannotRead(const QString& fileName, const QString& why)
{
    // Bytes read without a file name get a message that names no file.
    if (fileName.isEmpty())
        return QStringLiteral("无法读取报告模板：%1").arg(why);
    return QStringLiteral("无法读取报告模板“%1”：%2").arg(fileName, why);
}

bool readBytes(const QString& path, QByteArray& bytes, QString& why)
{
    QFile file(path);
    // A folder is rejected first, with its own message.
    if (QFileInfo(path).isDir()) {
        why = QStringLiteral("这是一个文件夹");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("无法打开文件（%1）").arg(file.errorString());
        return false;
    }
    // The size is checked after opening but before readAll, so an oversized file is never loaded.
    if (file.size() > kMaxFileSize) {
        why = QStringLiteral("文件过大");
        return false;
    }
    bytes = file.readAll();
    return true;
}

QString canonical(const QString& path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so the absolute path keeps the
    // chain entry non-empty.
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

// The parent as the designer recorded it: relative to the child, often with Windows
// separators, sometimes a full path on the author's machine, and not always in the same case.
QString findParent(const QString& baseDir, const QString& reference)
{
    QString ref = reference.trimmed();
    ref.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QDir dir(baseDir);
    const QString fileName = ref.section(QLatin1Char('/'), -1);
    // Tries the recorded path against the child's folder (an absolute path stays as it is), then
    // the bare file name in that folder.
    for (const QString& candidate : {dir.absoluteFilePath(ref), dir.absoluteFilePath(fileName)}) {
        const QFileInfo info(candidate);
        if (info.isFile())
            return info.absoluteFilePath();
    }
    if (fileName.isEmpty())
        return {};
    // Last resort: a case-insensitive match of the file name among the folder's files, so a name
    // recorded in another case still finds the file.
    for (const QString& entry : dir.entryList(QDir::Files))
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir.absoluteFilePath(entry);
    return {};
}

Loaded load(const QByteArray& bytes, const QString& baseDir, const QString& fileName,
            QStringList chain)
{
    Loaded result;
    // Checked here as well because read accepts bytes straight from callers, not only from
    // readBytes.
    if (bytes.size() > kMaxFileSize) {
        result.error = cannotRead(fileName, QStringLiteral("文件过大"));
        return result;
    }
    FrReaderTree::Parsed parsed = FrReaderTree::parse(FrReaderEncoding::repair(bytes).xml);
    if (!parsed.root) {
        // An empty or whitespace-only file gets its own message instead of the parser's.
        const QString detail =
            bytes.trimmed().isEmpty() ? QStringLiteral("文件是空的") : parsed.error;
        result.error =
            cannotRead(fileName, QStringLiteral("不是有效的报告模板文件（%1）").arg(detail));
        return result;
    }
    const QString& tag = parsed.root->tag;
    // A derived template's root is <inherited>; any other root is not a template.
    if (tag != QLatin1String("TfrxReport") && tag != QLatin1String("inherited")) {
        result.error = cannotRead(
            fileName, QStringLiteral("不是报告模板文件（根元素是 <%1>）").arg(tag.left(60)));
        return result;
    }
    // A partial tree is still used, and the parse error becomes a warning.
    if (!parsed.error.isEmpty())
        result.warnings.append(
            QStringLiteral("报告模板不完整或有错误（%1），只读取了出错之前的部分")
                .arg(parsed.error));
    result.warnings.append(parsed.warnings);
    result.root = std::move(parsed.root);

    const QString parentRef = result.root->attributes.value(QStringLiteral("ParentReport"));
    if (parentRef.trimmed().isEmpty())
        return result;
    const QString parentPath = findParent(baseDir, parentRef);
    QString why;
    QByteArray parentBytes;
    if (parentPath.isEmpty()) {
        why = QStringLiteral("找不到文件");
    } else if (chain.contains(canonical(parentPath))) {
        why = QStringLiteral("模板继承自身");
    } else if (chain.size() > kMaxInheritance) {
        why = QStringLiteral("继承层次过多");
    } else if (readBytes(parentPath, parentBytes, why)) {
        chain.append(canonical(parentPath));
        // The parent's folder becomes the base for its own ParentReport; chain is passed by value
        // with the parent appended.
        Loaded parent = load(parentBytes, QFileInfo(parentPath).absolutePath(), parentPath, chain);
        if (parent.root) {
            // merge receives the parent's tree first and this template's second; the parent's root
            // then becomes the result.
            FrReaderTree::merge(*parent.root, *result.root);
            result.root = std::move(parent.root);
            // The ancestor's warnings come first and this file's after them.
            parent.warnings.append(result.warnings);
            result.warnings = parent.warnings;
            return result;
        }
        why = parent.error;
    }
    // Any failure with the parent falls back to this template alone, with a warning naming the
    // reference.
    result.warnings.append(
        QStringLiteral("无法读取父模板“%1”（%2），只按本模板读取").arg(parentRef, why));
    return result;
}

} // namespace

FrReader::Result FrReader::read(const QByteArray& bytes, const QString& baseDir,
                                const QString& fileName)
{
    QStringList chain;
    // The top file goes into chain so a parent that points back to it is caught.
    if (!fileName.isEmpty())
        chain.append(canonical(QDir(baseDir).absoluteFilePath(fileName)));
    Loaded loaded = load(bytes, baseDir, fileName, chain);
    if (!loaded.root)
        return {std::nullopt, loaded.error};

    FrReaderModel model(baseDir);
    // The reader's warnings are handed to the model so report.warnings carries them along with the
    // model's own.
    for (const QString& warning : loaded.warnings)
        model.warn(warning);
    FrTemplate report = model.build(*loaded.root);
    report.fileName = fileName;
    report.warnings = model.warnings();
    return {std::move(report), {}};
}

FrReader::Result FrReader::readFile(const QString& path)
{
    QByteArray bytes;
    QString why;
    if (!readBytes(path, bytes, why))
        return {std::nullopt, cannotRead(path, why)};
    return read(bytes, QFileInfo(path).absolutePath(), path);
}

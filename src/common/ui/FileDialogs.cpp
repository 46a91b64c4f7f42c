/*
 * Builds Qt's own file dialogs with an icon provider that judges entries by their name and by
 * whether they are folders. run makes each dialog at the filesystem root and sets its modes. It
 * then calls prepare, which switches off the native dialog and installs the provider before
 * pointing the dialog at the wanted folder. The three public functions differ only in accept mode,
 * file mode and filter.
 */
#include "common/ui/FileDialogs.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>

namespace {

// Icons and types from the name alone: nothing is opened.
class NameOnlyIcons : public QFileIconProvider
{
public:
    NameOnlyIcons() { setOptions(QFileIconProvider::DontUseCustomDirectoryIcons); }
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override
    {
        return QFileIconProvider::icon(info.isDir() ? QFileIconProvider::Folder
                                                    : QFileIconProvider::File);
    }
    // The type is the suffix in capitals before the word for file; for example, report.pdf gives
    // "PDF 文件", and a name with no suffix gives the bare word.
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QStringLiteral("文件夹");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("文件")
                                : suffix.toUpper() + QStringLiteral(" 文件");
    }
};

NameOnlyIcons& icons()
{
    // One static provider outlives every dialog, each of which keeps only a pointer to it.
    static NameOnlyIcons provider;
    return provider;
}

} // namespace

void FileDialogs::prepare(QFileDialog& dialog, const QString& folder)
{
    // A native dialog would not use the icon provider, so Qt's own dialog is set first.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons());
    dialog.setDirectory(folder.isEmpty() ? QDir::homePath() : folder);
}

namespace {

// Made at the root, which holds no file of ours, and pointed at the folder once prepared.
QString run(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
            QFileDialog::AcceptMode mode, QFileDialog::FileMode fileMode)
{
    QFileDialog dialog(parent, caption, QDir::rootPath(), filter);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(fileMode);
    if (fileMode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    const QFileInfo info(path);
    // For a file path, the dialog opens its folder and selects its name: /home/u/out.pdf opens
    // /home/u with out.pdf chosen. An empty path opens the home folder.
    FileDialogs::prepare(dialog, info.isDir() || path.isEmpty() ? path : info.absolutePath());
    if (!path.isEmpty() && !info.isDir())
        dialog.selectFile(info.fileName());
    // Cancel, or acceptance with nothing chosen, returns an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString FileDialogs::saveFileName(QWidget* parent, const QString& caption, const QString& path,
                                  const QString& filter)
{
    return run(parent, caption, path, filter, QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

QString FileDialogs::openFileName(QWidget* parent, const QString& caption, const QString& folder,
                                  const QString& filter)
{
    return run(parent, caption, folder, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

QString FileDialogs::existingDirectory(QWidget* parent, const QString& caption,
                                       const QString& folder)
{
    return run(parent, caption, folder, QString(), QFileDialog::AcceptOpen, QFileDialog::Directory);
}

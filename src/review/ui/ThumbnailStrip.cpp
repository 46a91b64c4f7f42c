/*
 * Keeps a row of thumbnail tiles, one per picture of the current study, inside a scroll area, and
 * drives loading, selection, enlarged and hover previews, deletion, import and the upload and
 * archive marks on each tile. m_items and m_tiles are filled in step, so index i names the same
 * picture in both and is the tile's Tag. makeTile hands each tile to requestPicture, which decodes
 * at tile size on the global thread pool and posts the result back to the GUI thread, where it is
 * dropped if m_generation has moved on. Pictures still on the image server arrive through
 * PictureCache::fetched and are decoded again in pictureFetched. LoadThumbnails appends, so
 * ClearThumbnails has to run before another study is loaded.
 */
#include "review/ui/ThumbnailStrip.h"
#include "common/ui/FileDialogs.h"

#include "capture/ArchiveQueue.h"
#include "capture/ArchiveSender.h"

#include "capture/ImageStore.h"
#include "capture/PictureCache.h"
#include "capture/UploadQueue.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "data/DbError.h"
#include "review/AnnotationFile.h"
#include "review/MedicalImageReader.h"
#include "review/StudyImages.h"
#include "review/ui/EnlargedPicture.h"
#include "review/ui/HoverPreview.h"
#include "review/ui/ThumbnailTile.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// Runs on a pool thread and builds its own reader. A DICOM file gives its first frame, scaled to
// the tile while ignoring its aspect ratio so it fills the tile. Any other file goes through
// QImageReader, which returns a null image when it cannot decode.
QImage decodeAt(const QString& path, const QSize& size)
{
    if (MedicalImageReader::isDicomName(path))
        return MedicalImageReader::firstFrame(path).scaled(size, Qt::IgnoreAspectRatio,
                                                           Qt::SmoothTransformation);
    QImageReader reader(path);
    reader.setScaledSize(size); // JPEG decodes straight at the reduced size
    return reader.read();
}

} // namespace

ThumbnailStrip::ThumbnailStrip(Services services, QScrollArea* box,
                               std::function<qint64()> currentStudyKey, QObject* parent)
    : QObject(parent), m_s(std::move(services)), m_box(box),
      m_currentStudyKey(std::move(currentStudyKey)),
      m_images(std::make_unique<StudyImages>(m_s.db, m_s.store, m_s.ws, m_s.cache))
{
    // After setWidget the scroll area owns the contents widget. Because the widget is not
    // resizable, it keeps the width that relayout gives it and scrolls sideways.
    m_contents = new QWidget;
    m_contents->setObjectName(QStringLiteral("stripContents"));
    box->setWidget(m_contents);
    box->setWidgetResizable(false);
    // The tile edge is the box's inner height. For example, a 120-pixel box with a 17-pixel scroll
    // bar and a 1-pixel frame gives 120 - 17 - 2 = 101, and the result is never below 40.
    m_size =
        box->height() - box->horizontalScrollBar()->sizeHint().height() - 2 * box->frameWidth();
    if (m_size < 40)
        m_size = 40;
    relayout();

    // One menu serves every tile; each tile's context-menu request pops it up at the tile.
    PopupMenu1 = new QMenu(box);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* MenuItem1 = PopupMenu1->addAction(QStringLiteral("删除"));
    MenuItem1->setObjectName(QStringLiteral("MenuItem1"));
    QAction* N35 = PopupMenu1->addAction(QStringLiteral("删除选择图像"));
    N35->setObjectName(QStringLiteral("N35"));
    QAction* N34 = PopupMenu1->addAction(QStringLiteral("打开图像源路径"));
    N34->setObjectName(QStringLiteral("N34"));
    connect(MenuItem1, &QAction::triggered, this, &ThumbnailStrip::ActionDeleteExecute);
    connect(N35, &QAction::triggered, this, &ThumbnailStrip::N35Click);
    connect(N34, &QAction::triggered, this, &ThumbnailStrip::N34Click);
    // Sends the study's pictures (and printed report) to the DICOM archive by hand.
    m_sendToArchive = PopupMenu1->addAction(QStringLiteral("发送到影像归档"));
    m_sendToArchive->setObjectName(QStringLiteral("ActionSendToArchive"));
    // The entry stays hidden until refreshArchiveStates finds archive settings.
    m_sendToArchive->setVisible(false);
    connect(m_sendToArchive, &QAction::triggered, this, [this] {
        // A study is queued only when there is a sender and the current study key is above zero.
        if (m_archive && m_currentStudyKey && m_currentStudyKey() > 0)
            m_archive->queueStudy(m_currentStudyKey());
    });

    // This passes the cache already held in m_s, so the fetched connection gets made; the
    // disconnect inside has nothing to drop yet.
    setPictureCache(m_s.cache);

    m_chooseFile = [this] {
        return FileDialogs::openFileName(
            m_box ? m_box->window() : nullptr, QStringLiteral("导入图像文件"), QString(),
            QStringLiteral("bmp file(*.bmp);;jpg file(*.jpg);;avi file(*.avi)"));
    };
}

ThumbnailStrip::~ThumbnailStrip()
{
    // Decode results still queued for this strip are ignored, because their callbacks find either
    // a null self or a different generation. The hover preview has the window as its parent, not
    // the strip, so it is deleted here.
    ++m_generation;
    delete m_hover;
}

ThumbnailTile* ThumbnailStrip::tile(int index) const
{
    // An index out of range gives nullptr.
    return index >= 0 && index < m_tiles.size() ? m_tiles.at(index) : nullptr;
}

QString ThumbnailStrip::placeholderFor(const ImageItem& item) const
{
    // A missing file (such as a remote picture not fetched yet) shows Empty.jpg, and a clip shows
    // mpeg.jpg. Only a still picture whose file exists is decoded from its own file.
    if (!QFileInfo::exists(item.Path))
        return m_s.ws.file(QStringLiteral("images/Empty.jpg"));
    if (!item.IsStill)
        return m_s.ws.file(QStringLiteral("images/mpeg.jpg"));
    return item.Path;
}

void ThumbnailStrip::relayout()
{
    // Each tile takes its edge plus a one-pixel gap: three tiles of 101 give 3 * 102 = 306. The
    // width is at least 1, even with no tiles.
    m_contents->resize(qMax(1, int(m_tiles.size()) * (m_size + 1)), m_size);
}

ThumbnailTile* ThumbnailStrip::makeTile(int index, const ImageItem& item)
{
    // The tile's x position is index * (edge + 1), the same pitch that relayout uses.
    auto* t = new ThumbnailTile(index, item.IsStill, m_size, m_contents);
    t->move(index * (m_size + 1), 0);
    // The filter on the picture label lets eventFilter see presses, double clicks and moves.
    // Without mouse tracking, moves arrive only while a button is held, so hover previews follow
    // the configuration.
    t->picture()->installEventFilter(this);
    t->picture()->setMouseTracking(m_s.config.useMousePreview());
    connect(t->picture(), &QWidget::customContextMenuRequested, this,
            [this, t](const QPoint& p) { PopupMenu1->popup(t->picture()->mapToGlobal(p)); });
    requestPicture(t, item);
    // A remote picture is requested from the cache and marked as running, and the placeholder
    // shows until pictureFetched.
    if (!item.Remote.isEmpty() && m_s.cache) {
        t->setFetching(ThumbnailTile::Fetch::Running);
        m_s.cache->request(item.Remote);
    }
    // Pending state is looked up by file name only.
    if (m_uploads)
        t->setPending(m_uploads->isPending(QFileInfo(item.Path).fileName()));
    return t;
}

void ThumbnailStrip::setUploadQueue(UploadQueue* uploads)
{
    if (m_uploads)
        disconnect(m_uploads, nullptr, this, nullptr);
    m_uploads = uploads;
    if (!uploads)
        return;
    // Sent from the queue's worker: delivered here in the window's thread.
    connect(uploads, &UploadQueue::uploaded, this, [this](const QString& relativePath) {
        QString name = relativePath;
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        name = name.section(QLatin1Char('/'), -1);
        for (qsizetype i = 0; i < m_tiles.size() && i < m_items.size(); ++i)
            if (QFileInfo(m_items.at(i).Path).fileName() == name)
                m_tiles.at(i)->setPending(false);
    });
    // Tiles that already exist take their pending state from the new queue straight away.
    for (qsizetype i = 0; i < m_tiles.size() && i < m_items.size(); ++i)
        m_tiles.at(i)->setPending(uploads->isPending(QFileInfo(m_items.at(i).Path).fileName()));
}

void ThumbnailStrip::setArchiveSender(ArchiveSender* sender)
{
    if (m_archive)
        disconnect(m_archive, nullptr, this, nullptr);
    m_archive = sender;
    if (sender)
        // Sent from the sender's worker: delivered here in the window's thread.
        connect(sender, &ArchiveSender::changed, this, [this](qint64 studyKey) {
            // Only changes to the study being shown repaint the marks.
            if (m_currentStudyKey && studyKey == m_currentStudyKey())
                refreshArchiveStates();
        });
    refreshArchiveStates();
}

void ThumbnailStrip::refreshArchiveStates()
{
    // Without archive settings, the menu entry is hidden and no states are read.
    const bool archiving = m_archive && m_archive->settings().archive.isSet();
    m_sendToArchive->setVisible(archiving);
    if (!archiving || !m_currentStudyKey)
        return;
    QHash<QString, ArchiveQueue::Status> states;
    try {
        // States are keyed by file name. A database error leaves the marks as they were until the
        // next change signal.
        states = ArchiveQueue(m_s.db, m_s.store).pictureStates(m_currentStudyKey());
    } catch (const DbError&) {
        return; // shown again at the next change
    }
    for (qsizetype i = 0; i < m_tiles.size() && i < m_items.size(); ++i) {
        // A picture that is missing from the result gets a default Status. Unless its state is one
        // of the four named, it is shown in grey.
        const ArchiveQueue::Status st = states.value(QFileInfo(m_items.at(i).Path).fileName());
        const QColor colour = st.state == ArchiveQueue::State::Archived ? QColor(16, 130, 40)
                              : st.state == ArchiveQueue::State::Sent   ? QColor(30, 100, 200)
                              : st.state == ArchiveQueue::State::Failed ? QColor(200, 30, 30)
                              : st.state == ArchiveQueue::State::Unconfirmed
                                  ? QColor(200, 120, 0)
                                  : QColor(110, 110, 110);
        m_tiles.at(i)->setArchiveState(ArchiveQueue::stateText(st.state), st.reason, colour);
    }
}

void ThumbnailStrip::setPictureCache(PictureCache* cache)
{
    if (m_s.cache)
        disconnect(m_s.cache, nullptr, this, nullptr);
    m_s.cache = cache;
    // StudyImages is rebuilt so that later loads, imports and deletions use the new cache.
    m_images = std::make_unique<StudyImages>(m_s.db, m_s.store, m_s.ws, cache);
    if (cache)
        // Sent from the cache's worker: delivered here in the window's thread.
        connect(cache, &PictureCache::fetched, this,
                [this](const QString&, const QString& path, bool ok) { pictureFetched(path, ok); });
}

void ThumbnailStrip::requestPicture(ThumbnailTile* tile, const ImageItem& item)
{
    // Everything the worker needs is captured by value. The tile and strip are held as QPointers
    // because either may be deleted before the decode finishes.
    const QString source = placeholderFor(item);
    const QSize size = tile->pictureSize();
    const quint64 generation = m_generation;
    QPointer<ThumbnailTile> target(tile);
    QPointer<ThumbnailStrip> self(this);
    // m_waiting counts decodes whose results have not been taken yet; waitForPictures polls it.
    ++m_waiting;
    QThreadPool::globalInstance()->start([source, size, generation, target, self] {
        const QImage picture = decodeAt(source, size);
        // Posting a functor to qApp runs it in the application's thread, where the widgets live.
        QMetaObject::invokeMethod(qApp, [picture, generation, target, self] {
            // A stale result does not decrement, because ClearThumbnails has already set the count
            // to 0.
            if (!self || self->m_generation != generation)
                return;
            --self->m_waiting;
            // If the tile was removed meanwhile, the picture is dropped but still counted off.
            if (target)
                target->setPicture(picture);
        });
    });
}

void ThumbnailStrip::pictureFetched(const QString& path, bool ok)
{
    for (qsizetype i = 0; i < m_items.size() && i < m_tiles.size(); ++i) {
        ImageItem& item = m_items[i];
        // Only items still waiting for the server match. After a success, Remote is cleared, so a
        // repeated signal for the same path is ignored.
        if (item.Path != path || item.Remote.isEmpty())
            continue;
        ThumbnailTile* t = m_tiles.at(i);
        if (!ok) {
            t->setFetching(ThumbnailTile::Fetch::Failed);
            // The server may be back (or have it) later: asked again while the study is shown.
            const quint64 generation = m_generation;
            const QString remote = item.Remote;
            // The retry checks that the study is unchanged (same generation), that a cache is set,
            // and that the item at i still has the same remote name, since deletions shift
            // indices.
            QTimer::singleShot(m_fetchRetryMs, this, [this, generation, remote, i] {
                if (m_generation != generation || !m_s.cache || i >= m_items.size() ||
                    i >= m_tiles.size() || m_items.at(i).Remote != remote)
                    return;
                m_tiles.at(i)->setFetching(ThumbnailTile::Fetch::Running);
                m_s.cache->request(remote);
            });
            continue;
        }
        // With Remote cleared and the file now present, placeholderFor returns the real path and
        // the tile decodes the picture.
        item.Remote.clear();
        t->setFetching(ThumbnailTile::Fetch::None);
        requestPicture(t, item);
        emit pictureArrived(int(i));
    }
}

bool ThumbnailStrip::waitForPictures(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Processing events lets the queued decode results arrive, blocking at most 5 ms per pass. It
    // returns false if some are still out when time runs out.
    while (m_waiting > 0 && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return m_waiting == 0;
}

void ThumbnailStrip::ClearThumbnails()
{
    ++m_generation; // pictures still being decoded for the old tiles are dropped
    m_waiting = 0;
    m_items.clear();
    // m_lastPress is reset because it may point at a deleted tile.
    for (qsizetype i = m_tiles.size() - 1; i >= 0; --i)
        delete m_tiles.at(i);
    m_tiles.clear();
    m_lastPress = {};
    m_current = -1;
    relayout();
}

void ThumbnailStrip::LoadThumbnails(qint64 studyKey)
{
    QList<ImageItem> items;
    try {
        // On a database error the strip is left as it was and the message is shown.
        items = m_images->load(studyKey);
    } catch (const DbError& e) {
        m_s.prompter.error(e.message(), QStringLiteral("错误提示"));
        return;
    }
    for (const ImageItem& item : items) {
        const int index = int(m_items.size());
        m_items << item;
        ThumbnailTile* t = makeTile(index, item);
        // Clips loaded from the study are marked with a red caption.
        t->setCaptionRed(!item.IsStill);
        m_tiles << t;
        t->show();
    }
    relayout();
    refreshArchiveStates();
    // The count is the total number of items, sent only when the study had pictures.
    if (!items.isEmpty())
        emit thumbnailsLoaded(int(m_items.size()));
}

void ThumbnailStrip::AddThumbnail(const QString& fullPath)
{
    QString path = fullPath;
    // m_importMarker is 2 only inside tlbtnImportClick. Captured files arrive with it at 0 and are
    // shown from their own path.
    if (m_importMarker == 2) {
        // An import: the file becomes one of the study's pictures first, and the tile shows the
        // stored copy. A tile on the outside file would let a delete remove the user's own file
        // and leave the row, and marks made on it would never reach the stored picture.
        if (!StudyImages::importable(fullPath)) {
            m_s.prompter.error(QStringLiteral("不是可以导入的图像文件：%1")
                                   .arg(QDir::toNativeSeparators(fullPath)),
                               QStringLiteral("错误提示"));
            return;
        }
        QString unreadable;
        try {
            // importFile returns the stored copy's path. A non-empty unreadable means the source
            // could not be read, and an empty path means the stored copy could not be written.
            path = m_images->importFile(m_currentStudyKey(), fullPath, m_s.db.serverNow(),
                                        &unreadable);
        } catch (const DbError& e) {
            m_s.prompter.error(e.message(), QStringLiteral("错误提示"));
            return;
        }
        if (!unreadable.isEmpty()) {
            m_s.prompter.error(QStringLiteral("导入图像失败：文件无法读取，没有存入病历。") +
                                   unreadable,
                               QStringLiteral("错误提示"));
            return;
        }
        if (path.isEmpty()) {
            m_s.prompter.error(QStringLiteral("导入图像失败：无法读取文件 %1 或无法写入图像目录。")
                                   .arg(QDir::toNativeSeparators(fullPath)),
                               QStringLiteral("错误提示"));
            return;
        }
    }
    // The tile is built hidden, the strip is widened and scrolled to its end, and only then is the
    // tile shown at the right edge.
    const ImageItem item = ImageItem::fromPath(path);
    m_items << item;
    const int index = int(m_items.size()) - 1;
    ThumbnailTile* t = makeTile(index, item);
    t->hide();
    m_tiles << t;
    relayout();
    if (m_box)
        m_box->horizontalScrollBar()->setValue(m_box->horizontalScrollBar()->maximum());
    t->show();
    refreshArchiveStates();
}

void ThumbnailStrip::tlbtnImportClick()
{
    // There is no import until a study with a key above zero is current.
    if (m_currentStudyKey() <= 0)
        return;
    const QString file = m_chooseFile ? m_chooseFile() : QString();
    if (file.isEmpty())
        return;
    m_importMarker = 2;
    AddThumbnail(file);
    // The marker is reset so that later captured files are not imported.
    m_importMarker = 0;
}

bool ThumbnailStrip::RemoveThumbnail()
{
    if (m_current < 0 || m_current >= m_tiles.size())
        return false;
    // Later tiles move one place left and take their new index as their Tag. Removing index 1 of 4
    // moves the old 2 and 3 to positions 1 and 2.
    ThumbnailTile* gone = m_tiles.takeAt(m_current);
    m_lastPress = {};
    const int w = gone->width();
    delete gone;
    for (qsizetype k = m_current; k < m_tiles.size(); ++k) {
        ThumbnailTile* t = m_tiles.at(k);
        t->move(int(k) * (w + 1), 0);
        t->setTag(int(k));
    }
    m_items.removeAt(m_current);
    m_current = -1;
    relayout();
    return true;
}

void ThumbnailStrip::deleteCurrent()
{
    if (m_current < 0 || m_current >= m_items.size())
        return;
    // The path is copied first, because RemoveThumbnail drops the item. The tile is gone before
    // the database call, and it stays gone if that call throws.
    const QString path = m_items.at(m_current).Path;
    if (RemoveThumbnail()) {
        try {
            // The image server's copy and its marks go too, once the server answers.
            const QString remote = m_images->remove(m_currentStudyKey(), path);
            // Only a picture known to the image server leaves a removal request in the upload
            // queue.
            if (m_uploads && !remote.isEmpty())
                m_uploads->enqueuePictureRemoval(remote);
        } catch (const DbError& e) {
            m_s.prompter.error(e.message(), QStringLiteral("错误提示"));
        }
    }
}

void ThumbnailStrip::ActionDeleteExecute()
{
    // The hover preview is hidden so it does not sit over the modal prompt.
    HideHoverPreview();
    if (!m_s.prompter.show(QStringLiteral("您是否确定删除这幅图像？"), QStringLiteral("删除确认"),
                           Prompter::Icon::Error, Prompter::Buttons::OkCancelSafe))
        return;
    deleteCurrent();
    emit currentImageChanged(-1, false);
}

void ThumbnailStrip::N35Click()
{
    HideHoverPreview();
    const auto selected = std::count_if(m_tiles.cbegin(), m_tiles.cend(),
                                        [](const ThumbnailTile* t) { return t->isSelected(); });
    if (selected == 0) {
        m_s.prompter.info(QStringLiteral("没有选择图像：请先单击要删除的图像（红框），再删除。"),
                          QStringLiteral("删除确认"));
        return;
    }
    if (!m_s.prompter.show(
            QStringLiteral("您是否确定删除所选的 %1 幅图像？删除后无法恢复。").arg(selected),
            QStringLiteral("删除确认"), Prompter::Icon::Error, Prompter::Buttons::OkCancelSafe))
        return;
    // Deleting from the end keeps earlier indices valid. With tiles 1 and 3 of 5 selected, 3 goes
    // first and 1 is still at index 1.
    for (qsizetype i = m_tiles.size() - 1; i >= 0; --i) {
        if (m_tiles.at(i)->isSelected()) {
            m_current = int(i);
            deleteCurrent();
        }
    }
    m_current = -1;
    emit currentImageChanged(-1, false);
}

void ThumbnailStrip::N34Click()
{
    if (m_current < 0 || m_current >= m_items.size())
        return;
    const QFileInfo file(m_items.at(m_current).Path);
    // This opens the picture's folder in the system file manager; nothing happens if the file is
    // missing.
    if (file.exists())
        QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
}

void ThumbnailStrip::ShowEnlargedPreview(const QList<ImageItem>& items, int index)
{
    // The dialog is modal and lives on the stack. m_preview is a QPointer, so it clears when the
    // dialog is destroyed, and RefreshEnlargedPreview acts only while exec is running.
    EnlargedPicture preview(items, index, m_box ? m_box->window() : nullptr);
    preview.setMarks(
        [this](const QString& path) { return AnnotationFile::load(m_s.ws.annotationFile(path)); });
    m_preview = &preview;
    preview.exec();
}

void ThumbnailStrip::RefreshEnlargedPreview()
{
    if (m_preview && m_preview->isVisible())
        m_preview->setItems(m_items);
}

void ThumbnailStrip::HideHoverPreview()
{
    if (m_hover)
        m_hover->hide();
}

bool ThumbnailStrip::eventFilter(QObject* watched, QEvent* event)
{
    // Only labels whose parent is a tile are handled; other objects pass through.
    auto* label = qobject_cast<QLabel*>(watched);
    auto* t = label ? qobject_cast<ThumbnailTile*>(label->parentWidget()) : nullptr;
    if (!t)
        return QObject::eventFilter(watched, event);
    const int index = t->Tag();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        // Only a left press on a still picture toggles selection, and only when no chooser is set
        // or the chooser answers true.
        if (me->button() == Qt::LeftButton && t->isStill() &&
            (!m_clickChooses || m_clickChooses())) {
            // The second press of a double click is part of looking, not of choosing.
            const bool second = m_lastPress.tile == t && m_lastPress.time.isValid() &&
                                m_lastPress.time.elapsed() < QApplication::doubleClickInterval();
            if (!second) {
                m_lastPress = {t, t->isSelected(), {}};
                m_lastPress.time.start();
                t->setSelected(!t->isSelected());
            }
        }
        // While recording, the press may toggle selection but the current picture stays.
        if (m_recording)
            break;
        m_current = index;
        const ImageItem& item = m_items.at(index);
        // playableClip is true only for a clip whose file exists.
        emit currentImageChanged(index, !item.IsStill && QFileInfo::exists(item.Path));
        break;
    }
    case QEvent::MouseButtonDblClick: {
        HideHoverPreview();
        // The first click of the pair toggled the selection; looking at a picture must not
        // choose it (for printing or for deletion).
        if (m_lastPress.tile == t)
            t->setSelected(m_lastPress.wasSelected);
        m_lastPress = {};
        // If the taker accepts the picture, the enlarged preview does not open. Returning true
        // consumes the event.
        if (m_takesPicture && m_takesPicture(m_items.at(index).Path))
            return true;
        ShowEnlargedPreview(m_items, index);
        return true;
    }
    case QEvent::MouseMove: {
        const ImageItem& item = m_items.at(index);
        // The hover preview is created on first use, with the window as its parent.
        if (m_s.config.useMousePreview() && item.IsStill && QFileInfo::exists(item.Path)) {
            if (!m_hover)
                m_hover = new HoverPreview(m_box ? m_box->window() : nullptr);
            m_hover->showPicture(item.Path);
        }
        break;
    }
    default:
        break;
    }
    // Presses and moves still go on to the label.
    return QObject::eventFilter(watched, event);
}

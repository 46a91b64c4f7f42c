#pragma once

#include "review/ImageItem.h"
#include "review/ui/HoverPreview.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class ArchiveSender;
class Configer;
class EnlargedPicture;
class Database;
class HoverPreview;
class ImageStore;
class PictureCache;
class Prompter;
class QAction;
class QMenu;
class QScrollArea;
class StudyImages;
class ThumbnailTile;
class UploadQueue;
class Workspace;

// The thumbnail strip below the main window's pages: one tile per picture of the current
// study, selection, enlarged and hover previews, delete and import.
//
// Wiring (TFormMain): ThumbnailStrip strip({db, config, ws, prompter, capture.store()},
//   ScrollBoxPicture, [this] { return CurrentStudyKey(); });
//   ApplySelection -> strip.ClearThumbnails(); strip.LoadThumbnails(CurrentStudyKey());
//   tlbtnImport -> strip.tlbtnImportClick(); capture.imageCaptured -> strip.AddThumbnail.
// Pictures are decoded at tile size on a worker pool, so a large study never stalls.
class ThumbnailStrip : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        const Database& db;
        const Configer& config;
        const Workspace& ws;
        Prompter& prompter;
        const ImageStore& store;
        // Network configuration: pictures of other rooms come through it.
        PictureCache* cache = nullptr;
    };

    ThumbnailStrip(Services services, QScrollArea* ScrollBoxPicture,
                   std::function<qint64()> currentStudyKey, QObject* parent = nullptr);
    ~ThumbnailStrip() override;

    const QList<ImageItem>& ImageItems() const { return m_items; }
    int CurrentImageIndex() const { return m_current; }
    // The clip player's previous and next move the current picture.
    void setCurrentImageIndex(int index)
    {
        m_current = index >= 0 && index < m_items.size() ? index : -1;
    }
    int tileCount() const { return int(m_tiles.size()); }
    ThumbnailTile* tile(int index) const;
    int tileSize() const { return m_size; }
    int importMarker() const { return m_importMarker; }

    // Removes the current tile and renumbers the later ones; false with no current tile.
    bool RemoveThumbnail();
    // The chooser of the import dialog (replaced by tests).
    void setFileChooser(std::function<QString()> chooser) { m_chooseFile = std::move(chooser); }
    // Network configuration: tiles of pictures still waiting for the image server are
    // marked until the queue has sent them.
    void setUploadQueue(UploadQueue* uploads);
    // Network configuration: pictures of other rooms are fetched through the cache.
    void setPictureCache(PictureCache* cache);
    // How long a picture the image server could not give waits before it is asked for again.
    void setFetchRetry(int ms) { m_fetchRetryMs = ms; }
    // The DICOM archive's sender: each tile shows its picture's archive state.
    void setArchiveSender(ArchiveSender* sender);
    void refreshArchiveStates();
    // While a clip is recorded, clicks only select.
    void setRecording(bool recording) { m_recording = recording; }
    // A double-clicked picture goes here first (the report page in print mode takes it);
    // when the handler returns false the enlarged preview opens.
    void setPictureTaker(std::function<bool(const QString& path)> taker)
    {
        m_takesPicture = std::move(taker);
    }
    // While this answers false a click shows the picture without choosing it (the image
    // window is open: the doctor looks at pictures there, the choice stays as it is).
    void setClickChooses(std::function<bool()> chooses) { m_clickChooses = std::move(chooses); }
    // Waits (processing events) until every tile shows its picture; for tests and timing.
    bool waitForPictures(int timeoutMs);

public slots:
    void LoadThumbnails(qint64 studyKey);
    void ClearThumbnails();
    void AddThumbnail(const QString& fullPath);
    void tlbtnImportClick();
    void ActionDeleteExecute();
    void N35Click(); // 删除选择图像
    void N34Click(); // 打开图像源路径
    void HideHoverPreview();
    // 放大图像预览, modal, on a copy of the list.
    void ShowEnlargedPreview(const QList<ImageItem>& items, int index);
    // After a foot-switch capture: an open enlarged preview takes the strip's list again.
    void RefreshEnlargedPreview();

signals:
    // A tile was clicked: its index and whether it is a clip whose file exists (ActionPlay).
    void currentImageChanged(int index, bool playableClip);
    // After loading a study: the image-window scroll bar takes 0 .. count - 1.
    void thumbnailsLoaded(int count);
    // A picture fetched from the image server is here now (its file at ImageItems()[index]).
    void pictureArrived(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThumbnailTile* makeTile(int index, const ImageItem& item);
    void requestPicture(ThumbnailTile* tile, const ImageItem& item);
    void pictureFetched(const QString& path, bool ok);
    void deleteCurrent();
    void relayout();
    QString placeholderFor(const ImageItem& item) const;

    Services m_s;
    QPointer<QScrollArea> m_box;
    QWidget* m_contents;
    std::function<qint64()> m_currentStudyKey;
    std::function<QString()> m_chooseFile;
    std::unique_ptr<StudyImages> m_images;
    QList<ImageItem> m_items;
    QList<ThumbnailTile*> m_tiles;
    // The last press on a tile: a double click gives the tile back its selection.
    struct Press
    {
        const ThumbnailTile* tile = nullptr;
        bool wasSelected = false;
        QElapsedTimer time;
    } m_lastPress;
    int m_current = -1;
    int m_size = 0;
    int m_importMarker = 0;
    bool m_recording = false;
    std::function<bool(const QString&)> m_takesPicture;
    std::function<bool()> m_clickChooses;
    QPointer<UploadQueue> m_uploads;
    QPointer<ArchiveSender> m_archive;
    QAction* m_sendToArchive = nullptr;
    quint64 m_generation = 0;
    int m_fetchRetryMs = 30000;
    int m_waiting = 0;
    QMenu* PopupMenu1;
    QPointer<HoverPreview> m_hover;
    QPointer<EnlargedPicture> m_preview;
};

/*
 * The music page: computer playlists on the left and watch playlists on the right, changed by
 * slots that take the music manager's signals, with buttons that emit requests back. Each item
 * keeps its IPlaylistPtr in PLAYLIST_ROLE, and a computer item keeps its linked watch playlist in
 * LINK_ROLE. Items are found by comparing pointers, not names, so a replacement or removal must
 * pass the same pointer that was added. Button states and the status line are recomputed by
 * updateState() from iStorage, iFull, iWriting, iRefreshing and the current message, so every slot
 * that changes one of these calls it.
 */
#include "MusicTab.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
const int PLAYLIST_ROLE = Qt::UserRole;
// On a computer item: the watch's playlist it is linked to.
const int LINK_ROLE = Qt::UserRole + 1;

IPlaylistPtr playlistOf(const QListWidgetItem* aItem, int aRole = PLAYLIST_ROLE)
{
    // A null item, or a role that holds no playlist, gives a null pointer.
    return aItem ? aItem->data(aRole).value<IPlaylistPtr>() : IPlaylistPtr();
}

QListWidget* makeList(const char* aName, QWidget* aParent)
{
    auto* list = new QListWidget(aParent);
    list->setObjectName(QLatin1String(aName));
    // Extended selection lets several playlists be added or removed in one click.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Long names are cut in the middle, not scrolled.
    list->setTextElideMode(Qt::ElideMiddle);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

QPushButton* makeButton(const QString& aText, const char* aName, QWidget* aParent)
{
    auto* button = new QPushButton(aText, aParent);
    button->setObjectName(QLatin1String(aName));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
}

MusicTab::MusicTab(QWidget* parent)
    : QWidget(parent),
      iComputerList(makeList("listWidget_computerPlaylists", this)),
      iWatchList(makeList("listWidget_watchPlaylists", this)),
      iRefresh(makeButton(tr("REFRESH"), "pushButton_refresh", this)),
      iAdd(makeButton(tr("ADD TO WATCH"), "pushButton_addToWatch", this)),
      iRemove(makeButton(tr("REMOVE"), "pushButton_removeFromWatch", this)),
      iEject(makeButton(tr("EJECT"), "pushButton_eject", this)),
      iStatus(new QLabel(this)),
      iSpace(new QLabel(this))
{
    setObjectName(QStringLiteral("MusicTab"));
    iStatus->setObjectName(QStringLiteral("label_status"));
    iStatus->setWordWrap(true);
    iSpace->setObjectName(QStringLiteral("label_watchSpace"));
    iSpace->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* computerTitle = new QLabel(tr("Playlists on this computer"), this);
    auto* watchTitle = new QLabel(tr("Playlists on the watch"), this);
    for (QLabel* title : {computerTitle, watchTitle})
        title->setStyleSheet(QStringLiteral("font-weight: bold;"));

    auto* computerButtons = new QHBoxLayout;
    computerButtons->addWidget(iRefresh);
    computerButtons->addStretch();
    computerButtons->addWidget(iAdd);
    auto* watchButtons = new QHBoxLayout;
    watchButtons->addWidget(iRemove);
    watchButtons->addStretch();
    watchButtons->addWidget(iEject);

    auto* grid = new QGridLayout;
    grid->addWidget(computerTitle, 0, 0);
    grid->addWidget(watchTitle, 0, 1);
    grid->addWidget(iComputerList, 1, 0);
    grid->addWidget(iWatchList, 1, 1);
    grid->addLayout(computerButtons, 2, 0);
    grid->addLayout(watchButtons, 2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(iStatus, 1);
    top->addWidget(iSpace);
    // The watch window is 650 pixels wide, its tab pages wider, and its footer covers their foot.
    setMaximumWidth(650);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 20);
    layout->addLayout(top);
    layout->addLayout(grid, 1);

    connect(iRefresh, &QPushButton::clicked, this, &MusicTab::onRefreshClicked);
    connect(iAdd, &QPushButton::clicked, this, &MusicTab::onAddClicked);
    connect(iRemove, &QPushButton::clicked, this, &MusicTab::onRemoveClicked);
    connect(iEject, &QPushButton::clicked, this, &MusicTab::onEjectClicked);
    connect(iComputerList, &QListWidget::itemSelectionChanged, this, &MusicTab::updateState);
    connect(iWatchList, &QListWidget::itemSelectionChanged, this, &MusicTab::updateState);
    // Run once here so all buttons but Refresh start disabled until the watch's storage arrives.
    updateState();
}

MusicTab::~MusicTab() = default;

QString MusicTab::itemText(const IPlaylistPtr& aPlaylist, bool aOnWatch) const
{
    const int count = aPlaylist->tracks().size();
    // For example, a playlist "Run" of 12 tracks shows "Run (12 tracks, <size>)", and one of a
    // single track shows "1 track".
    const QString tracks = count == 1 ? tr("1 track") : tr("%1 tracks").arg(count);
    QString text = QStringLiteral("%1 (%2, %3)")
                       .arg(aPlaylist->name(), tracks, QLocale().formattedDataSize(aPlaylist->bytes()));
    if (aOnWatch)
        text += tr(" - on the watch");
    return text;
}

QListWidgetItem* MusicTab::itemOf(QListWidget* aList, const IPlaylistPtr& aPlaylist) const
{
    for (int row = 0; row < aList->count(); ++row)
    {
        // Pointer equality: two playlists of the same name are still different items.
        if (playlistOf(aList->item(row)) == aPlaylist)
            return aList->item(row);
    }
    return nullptr;
}

void MusicTab::setLink(QListWidgetItem* aComputerItem, const IPlaylistPtr& aWatch)
{
    // A null watch playlist clears the role, so relink() can no longer match the item to an old
    // playlist.
    aComputerItem->setData(LINK_ROLE, aWatch ? QVariant::fromValue(aWatch) : QVariant());
    aComputerItem->setText(itemText(playlistOf(aComputerItem), !aWatch.isNull()));
}

// Computer items linked to the old watch playlist follow it to the new one (none: unlinked).
void MusicTab::relink(const IPlaylistPtr& aOld, const IPlaylistPtr& aNew)
{
    for (int row = 0; row < iComputerList->count(); ++row)
    {
        QListWidgetItem* item = iComputerList->item(row);
        if (playlistOf(item, LINK_ROLE) == aOld)
            setLink(item, aNew);
    }
}

void MusicTab::onClearComputerPlaylists() { iComputerList->clear(); }

void MusicTab::onClearWatchPlaylists()
{
    iWatchList->clear();
    // With the watch list gone, every computer item loses its link and its " - on the watch" mark.
    for (int row = 0; row < iComputerList->count(); ++row)
        setLink(iComputerList->item(row), IPlaylistPtr());
}

void MusicTab::onAddComputerPlaylist(IPlaylistPtr aPlaylist)
{
    if (!aPlaylist)
        return;
    auto* item = new QListWidgetItem(itemText(aPlaylist, false));
    item->setData(PLAYLIST_ROLE, QVariant::fromValue(aPlaylist));
    item->setToolTip(aPlaylist->location());
    iComputerList->addItem(item);
}

void MusicTab::onAddWatchPlaylist(IPlaylistPtr aPlaylist)
{
    // A playlist already listed is ignored, so one sent twice does not appear twice.
    if (!aPlaylist || itemOf(iWatchList, aPlaylist))
        return;
    auto* item = new QListWidgetItem(itemText(aPlaylist, false));
    item->setData(PLAYLIST_ROLE, QVariant::fromValue(aPlaylist));
    iWatchList->addItem(item);
}

void MusicTab::onMaxWatchPlaylists(bool aFull)
{
    iFull = aFull;
    updateState();
}

void MusicTab::onReplaceWatchPlaylist(IPlaylistPtr aOld, IPlaylistPtr aNew)
{
    QListWidgetItem* item = itemOf(iWatchList, aOld);
    // When the old playlist is not shown, the new one is simply added.
    if (!item)
    {
        onAddWatchPlaylist(aNew);
        return;
    }
    item->setData(PLAYLIST_ROLE, QVariant::fromValue(aNew));
    item->setText(itemText(aNew, false));
    // Computer items that pointed at the old pointer would otherwise keep a link to a playlist no
    // longer listed.
    relink(aOld, aNew);
}

void MusicTab::onLinkPlaylists(IPlaylistPtr aComputer, IPlaylistPtr aWatch)
{
    if (QListWidgetItem* item = itemOf(iComputerList, aComputer))
        setLink(item, aWatch);
}

void MusicTab::onGotWatchStorage()
{
    iStorage = true;
    updateState();
}

void MusicTab::onLostWatchStorage()
{
    iStorage = false;
    // The free space of a volume that is gone is not left on show.
    iSpace->clear();
    updateState();
}

void MusicTab::onEjectDone(bool aOk)
{
    if (aOk)
        showMessage(tr("The music on the watch is complete: it is safe to unplug the watch."), false);
    else
        showMessage(tr("Some music may not have reached the watch. Eject again before you unplug it."), true);
}

void MusicTab::onWatchDiskSpaceChanged(QString aVolume, qint64 aFree, qint64 aTotal)
{
    Q_UNUSED(aVolume);
    const QLocale locale;
    iSpace->setText(
        tr("Free on the watch: %1 of %2").arg(locale.formattedDataSize(aFree), locale.formattedDataSize(aTotal)));
}

void MusicTab::onWritePlaylistError(QString aName)
{
    showMessage(tr("The playlist \"%1\" could not be written to the watch.").arg(aName), true);
}

void MusicTab::onWatchFullError()
{
    showMessage(tr("The watch does not have enough free space for this playlist."), true);
}

void MusicTab::onRemovePlaylistError() { showMessage(tr("The playlist could not be removed from the watch."), true); }

void MusicTab::onRemovePlaylistFromUI(IPlaylistPtr aPlaylist)
{
    // Deleting a QListWidgetItem takes it out of its list; when the playlist is not shown, itemOf
    // gives null and nothing is deleted.
    delete itemOf(iWatchList, aPlaylist);
    // Computer items linked to the removed playlist lose their mark.
    relink(aPlaylist, IPlaylistPtr());
    updateState();
}

void MusicTab::onWriteQueueStarted()
{
    iWriting = true;
    updateState();
}

void MusicTab::onWriteQueueFinished()
{
    iWriting = false;
    updateState();
}

void MusicTab::onStartingRefreshComputerPlaylists()
{
    iRefreshing = true;
    updateState();
}

void MusicTab::onFinishedRefreshComputerPlaylists()
{
    iRefreshing = false;
    updateState();
}

void MusicTab::onAddClicked()
{
    // The last message is cleared before each request, so the status line falls back to the state
    // text.
    showMessage(QString(), false);
    // One request per selected playlist; the order follows selectedItems(), not the rows.
    for (QListWidgetItem* item : iComputerList->selectedItems())
        emit writePlaylist(playlistOf(item));
}

void MusicTab::onRemoveClicked()
{
    showMessage(QString(), false);
    for (QListWidgetItem* item : iWatchList->selectedItems())
        emit removePlaylist(playlistOf(item));
}

void MusicTab::onRefreshClicked()
{
    showMessage(QString(), false);
    emit refreshComputerPlaylists();
}

void MusicTab::onEjectClicked()
{
    showMessage(QString(), false);
    emit ejectStorage();
}

void MusicTab::showMessage(const QString& aText, bool aError)
{
    // A message stays until the next button click clears it, and it hides the state text
    // meanwhile.
    iMessage = aText;
    iMessageIsError = aError;
    updateState();
}

void MusicTab::updateState()
{
    iRefresh->setEnabled(!iRefreshing);
    // Adding needs the watch's storage, room for another playlist and at least one selected
    // computer playlist.
    iAdd->setEnabled(iStorage && !iFull && !iComputerList->selectedItems().isEmpty());
    iRemove->setEnabled(iStorage && !iWatchList->selectedItems().isEmpty());
    iEject->setEnabled(iStorage);
    // Without storage the watch list is greyed, since its items cannot be changed.
    iWatchList->setEnabled(iStorage);

    QString text = iMessage;
    if (text.isEmpty())
    {
        // Only the first matching state is shown: no storage, then writing, then refreshing, then
        // full, then no computer playlists.
        if (!iStorage)
            text = tr("Waiting for the watch's music storage. Keep the watch connected.");
        else if (iWriting)
            text = tr("Writing playlists to the watch...");
        else if (iRefreshing)
            text = tr("Looking for playlists...");
        else if (iFull)
            text = tr("The watch holds as many playlists as it can: remove one to add another.");
        else if (iComputerList->count() == 0)
            text = tr("No playlists found. Put M3U playlists in the playlist folder chosen in the settings.");
    }
    iStatus->setText(text);
    // Red is used only for a non-empty error message; the state texts are never red.
    iStatus->setStyleSheet(iMessageIsError && !iMessage.isEmpty() ? QStringLiteral("color: #c00000;") : QString());
}

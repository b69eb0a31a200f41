#pragma once

#include <QString>

class MusicManager;
class MusicTab;
class QTabWidget;

// The music page of a music watch's window: put into the window's tabs and wired to the watch's
// music manager.
//
// Guarantees the window relies on:
// - install() inserts a plain container (layout margins 0) holding one MusicTab at TAB_INDEX, so
//   the upload and export tab moves to index 2; the window keeps no pointer to either, the tabs
//   own them.
// - Every match of the tab width rule in the tabs' style sheet is narrowed to TAB_WIDTH, so that
//   three tabs fit where two did.
// - connectPage() makes the page's 23 connections with the manager, in a fixed order; the manager
//   lives on a thread of its own, so they are queued (the playlist handle is registered by the
//   manager). Without a manager the page stays unconnected.
// The window logs, records that a music watch was seen and lets the manager send its state.
class WatchMusicTab
{
public:
    static constexpr int TAB_INDEX = 1;
    static constexpr int TAB_WIDTH = 216;

    static MusicTab* install(QTabWidget* aTabs, const QString& aTabText, MusicManager* aManager);
    static QString narrowedTabStyle(const QString& aStyleSheet);
    static void connectPage(MusicManager* aManager, MusicTab* aPage);
};

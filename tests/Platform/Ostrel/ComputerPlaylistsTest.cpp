// The computer's playlists: M3U files found below the playlist folder, their entries resolved.
#include "MusicFiles.h"

#include "Ostrel/ComputerPlaylists.h"
#include "Ostrel/M3uFile.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

// Each row gets its own parse. The round trip at the end checks that toText writes the title and
// both entries in a form parse reads back unchanged: one entry starts with digits and a space, the
// other is not plain ASCII.
TEST(M3uFile, ReadsTitleAndEntriesInEitherEncoding)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        QString title;
        QStringList entries;
    };
    // Both the byte-order-mark row and the Latin-1 row must decode to this same string, so the two
    // byte spellings of one name give one entry.
    const QString e = QString::fromUtf8("Caf\xc3\xa9.mp3");
    // The CRLF row expects #EXTINF lines not to be taken as entries, the empty line to be dropped
    // and the spaces around "b.mp3" to be trimmed. In the last row the literal is split after \x01
    // so that the "b" is not read as part of the hex escape; the control byte must become a space,
    // giving "a b" and no entries.
    const Case cases[] = {
        {"extended, CRLF",
         "#EXTM3U\r\n#PLAYLIST:Road trip\r\n#EXTINF:123,Artist - Song\r\na.mp3\r\n\r\n  b.mp3  \r\n",
         QStringLiteral("Road trip"),
         {QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}},
        {"UTF-8 with a byte-order mark",
         "\xef\xbb\xbf"
         "Caf\xc3\xa9.mp3\n",
         QString(),
         {e}},
        {"Latin-1", "#PLAYLIST:Caf\xe9\nCaf\xe9.mp3\n", QString::fromUtf8("Caf\xc3\xa9"), {e}},
        {"a title with control characters",
         "#PLAYLIST:a\x01"
         "b\n",
         QStringLiteral("a b"),
         {}},
    };
    for (const Case& c : cases)
    {
        // A fresh M3uFile for each row, so no title or entry carries over from the previous row.
        M3uFile list;
        list.parse(c.text);
        EXPECT_EQ(list.title, c.title) << c.name;
        EXPECT_EQ(list.entries, c.entries) << c.name;
    }

    M3uFile written;
    written.title = QStringLiteral("Mix");
    written.entries = QStringList({QStringLiteral("001 a.mp3"), e});
    M3uFile back;
    back.parse(written.toText());
    EXPECT_EQ(back.title, written.title);
    EXPECT_EQ(back.entries, written.entries);
}

// A file one byte over MAX_BYTES must fail as a whole, with an error text and no entries, rather
// than be read in part.
TEST(M3uFile, AListTooLargeIsNotRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.m3u"));
    MusicFiles::write(path, QByteArray(M3uFile::MAX_BYTES + 1, 'a'));
    M3uFile list;
    QString error;
    EXPECT_FALSE(list.read(path, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(list.entries.isEmpty());
}

// Relative, absolute and "file:" entries name tracks; streams and files that are gone count as
// missing; sub-folders are searched, a link to a folder is not followed.
TEST(ComputerPlaylists, FindsTheListsBelowTheFolderAndTheirTracks)
{
    // The folder name has a space, and one track has a colon and a space, so every path form must
    // survive such characters.
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Quelto Music"));
    const QString tracks = dir.filePath(QStringLiteral("tracks"));
    MusicFiles::write(tracks + QStringLiteral("/one.mp3"), "11");
    MusicFiles::write(tracks + QStringLiteral("/two: live.mp3"), "2222");
    MusicFiles::write(root + QStringLiteral("/near.mp3"), "333");
    // Walk's entries: a relative path resolved from the list's own folder "b", an absolute path, a
    // "file:" URL, a stream, a name that does not exist, and a folder rather than a file.
    MusicFiles::write(root + QStringLiteral("/b/Walk.M3U8"),
                      "#EXTM3U\n../near.mp3\n" + QFile::encodeName(tracks) + "/one.mp3\n"
                          + QUrl::fromLocalFile(tracks + QStringLiteral("/two: live.mp3")).toEncoded()
                          + "\n"
                            "http://radio.invalid/stream\nmissing.mp3\n"
                          + QFile::encodeName(tracks) + "\n");
    // Both entries of this list resolve to the same near.mp3, the second through backslash
    // separators. notes.txt lacks a list suffix and must not be found.
    MusicFiles::write(root + QStringLiteral("/a.m3u"), "#PLAYLIST:Zebra\nnear.mp3\nb\\..\\near.mp3\n");
    MusicFiles::write(root + QStringLiteral("/notes.txt"), "near.mp3\n");
    // Lists behind a link to another folder are not this folder's.
    MusicFiles::write(dir.filePath(QStringLiteral("elsewhere/hidden.m3u")), "x.mp3\n");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), root + QStringLiteral("/linked")));

    // Walk is expected first and Zebra second, so the order follows the playlists' names; the file
    // paths a.m3u and b/Walk.M3U8 would sort the other way.
    const QList<IPlaylistPtr> found = ComputerPlaylists::scan(root);
    ASSERT_EQ(found.size(), 2);
    const IPlaylist& walk = *found.at(0);
    // With no #PLAYLIST line the name comes from the file name without its upper-case .M3U8
    // suffix. Zebra's name comes from its #PLAYLIST line instead.
    EXPECT_EQ(walk.name(), QStringLiteral("Walk"));
    EXPECT_EQ(walk.location(), root + QStringLiteral("/b/Walk.M3U8"));
    EXPECT_EQ(walk.tracks(), QStringList({root + QStringLiteral("/near.mp3"), tracks + QStringLiteral("/one.mp3"),
                                          tracks + QStringLiteral("/two: live.mp3")}));
    // The stream, missing.mp3 and the tracks folder make 3 missing. The bytes are 3 + 2 + 4 = 9,
    // from near.mp3, one.mp3 and "two: live.mp3".
    EXPECT_EQ(walk.missingTracks(), 3);
    EXPECT_EQ(walk.bytes(), 9);
    EXPECT_FALSE(walk.onWatch());
    EXPECT_EQ(found.at(1)->name(), QStringLiteral("Zebra"));
    EXPECT_EQ(found.at(1)->tracks(),
              QStringList({root + QStringLiteral("/near.mp3"), root + QStringLiteral("/near.mp3")}));

    // A folder that does not exist gives an empty list, not a failure.
    EXPECT_TRUE(ComputerPlaylists::scan(dir.filePath(QStringLiteral("none"))).isEmpty());
}

#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

class QSocketNotifier;

namespace talvor::platform {

// Watches folders (not each file in them) with inotify: an entry added, removed, renamed,
// written or changed in its attributes fires `changed` with the folder and the entry's name,
// the folder itself going away, or its permissions changing, with an empty name. One watch per
// folder, however many files it holds, so a calendar of 10,000 events costs one watch, not
// 10,000. A watch follows its folder's path, not only the folder it was put on: the folder
// holding each link on the path (and the folder's own entry) is watched for that entry, so a
// link pointed elsewhere (`ln -sfn`), or a folder removed and made again, is watched anew at
// once and reported as the folder itself changing. Without inotify (or past the user's limit
// of watches) the folders not watched are given back, and said once in the log.
class FolderWatcher : public QObject {
    Q_OBJECT
  public:
    explicit FolderWatcher(QObject* parent = nullptr);
    ~FolderWatcher() override;

    // Watches exactly these folders from now on; returns those that cannot be watched now (a
    // folder that cannot be read, or is not there, is watched once it can be). A folder kept
    // whose path leads elsewhere now fires `changed` with an empty name.
    QStringList setFolders(const QStringList& folders);
    QStringList folders() const;

    // Whether every change to the folder's files reaches `changed`: it is watched and lies on
    // a local file system (a network one does not report other machines' writes).
    bool seesEveryChange(const QString& folder) const { return local_.contains(folder); }
    // Reports the changes made so far at once, without waiting for the event loop: after it,
    // a file the watch has said nothing about is as it was.
    void poll() { readEvents(); }

  signals:
    void changed(const QString& folder, const QString& name);

  private:
    // What a folder's path led to when last looked at (nothing, when not there), with who
    // may read it, and its watch (none while it cannot be watched).
    struct Watch {
        int wd = -1;
        bool there = false;
        quint64 device = 0;
        quint64 inode = 0;
        quint32 mode = 0;
        quint32 owner = 0;
        quint32 group = 0;
    };
    // A folder holding entries that the paths of watched folders go through (a link, or the
    // watched folder's own entry): by entry name, those folders.
    struct Holder {
        int wd = -1;
        QHash<QString, QSet<QString>> entries;
    };
    // One entry of a folder on the way to a watched folder.
    struct Way {
        QString holder;
        QString entry;
        bool operator==(const Way&) const = default;
    };
    // What one watch descriptor serves: the kernel gives one per folder, however many paths
    // lead there.
    struct Users {
        QSet<QString> folders;
        QSet<QString> holders;
    };
    // Puts the folder's watch on what its path leads to now; true when that is another folder
    // than before (or none, or one now there), or its permissions changed. `error` gets why it
    // cannot be watched.
    bool place(const QString& folder, int* error);
    void unwatch(Watch& watch, const QString& folder);
    // Watches the holders of the entries the folder's path goes through, as it goes now; each
    // holder at most once per call of the caller (`placed`).
    // The entries that `folder`'s path goes through and that may lead it elsewhere: each link
    // met on the way (in the path or in a link's target) and the last entry, each in the
    // folder holding it as the path leads there now.
    static QList<Way> waysTo(const QString& folder);
    void placeWays(const QString& folder, QSet<QString>& placed);
    void leave(const Way& way, const QString& folder);
    void release(int wd, const QString& user, bool holder);
    // Looks again where the folders' paths lead, and reports those that lead elsewhere.
    void follow(const QSet<QString>& folders);
    void readEvents();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QHash<QString, Watch> watches_;  // of every folder asked for
    QHash<QString, Holder> holders_;
    QHash<QString, QList<Way>> ways_;
    QHash<int, Users> byWatch_;
    QSet<QString> local_;
    bool failureLogged_ = false;
};

}  // namespace talvor::platform

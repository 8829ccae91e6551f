#pragma once

#include "PreferenceStore.h"

namespace talvor::platform {

// A preference domain kept as an XML property list. Writers on one file (other processes,
// other instances) serialise through an advisory lock beside it; every write is atomic.
// A file that cannot be parsed, and stays so for a moment, is moved aside as
// "<file>.corrupt-<time>", never overwritten. A read-only file is left alone.
class PlistPreferenceStore : public PreferenceStore {
  public:
    PlistPreferenceStore(QString domain, QString filePath);

    // Entries of all the arrays and dictionaries a settings file may hold together (a
    // dictionary's entry: a key and its value). A file beyond it is refused as a damaged one;
    // settings beyond it, or beyond the file's size cap, are not written.
    static constexpr qint64 kMaxEntries = 100'000;

    const QString& filePath() const { return filePath_; }
    // How long a file that reads as damaged is left before it is read again (an editor saving
    // in place may be half-way): 150 ms. A test that plays the editor takes longer.
    void setSettleTime(int ms) { settleMs_ = ms; }

  protected:
    bool exchange(const QVariantMap& known, const QHash<QString, QVariant>& pending,
                  QVariantMap& contents) override;

  private:
    // Later: being written now, or damaged while another writer holds the lock.
    enum class ReadResult { Read, Missing, MovedAside, Failed, Later };
    ReadResult readFile(QVariantMap& out, bool locked, QString& why);
    // Temporary copies left by a write that was killed.
    void removeUnfinishedWrites();
    bool isReadOnlyFile();
    void noteWriteFailure(const QString& why);
    // Settings the reader would refuse are not written: said once until a write goes through.
    void noteTooLarge(const QString& why);
    void noteRead();
    // What the file was when we last read or wrote it, to skip reading it again unchanged.
    struct FileStamp {
        quint64 inode = 0;
        qint64 size = -1;
        qint64 mtimeNs = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    std::optional<FileStamp> stampOfFile() const;

    const QString filePath_;
    int settleMs_;
    std::optional<FileStamp> seen_;
    bool lockFailureLogged_ = false;
    bool writeFailing_ = false;
    bool readOnlyLogged_ = false;
    bool tooLargeLogged_ = false;
};

}  // namespace talvor::platform

#pragma once
// Zip packages (.xlsx, .odt): reading entries and writing a new package.
// Built on the system's minizip, the library the spreadsheet writer itself
// uses (a second copy of minizip in the process would clash with it).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace zipfile {

// Names of the package's entries in stored order; empty when it is no zip.
QStringList Entries(const QString &file);
// The bytes of one entry; false in *ok (and empty) when it is missing.
QByteArray Entry(const QString &file, const QString &name, bool *ok = nullptr);

// One entry read piece by piece as it is unpacked, with a limit on what it
// may unpack to; the entry's checksum is verified at its end.
class EntryReader {
public:
    enum class Status { Reading, End, NotZip, Missing, Damaged, TooLarge };
    EntryReader(const QString &file, const QString &name, qint64 limit);
    ~EntryReader();
    EntryReader(const EntryReader &) = delete;
    EntryReader &operator=(const EntryReader &) = delete;
    Status status() const { return m_status; }
    // Up to max bytes; 0 at the end or on a fault (status() says which).
    qint64 read(char *data, qint64 max);
    qint64 declaredSize() const { return m_size; }   // as the package states it
    qint64 done() const { return m_done; }           // bytes unpacked so far

private:
    void *m_zip = nullptr;
    Status m_status = Status::NotZip;
    qint64 m_limit = 0;
    qint64 m_size = 0;
    qint64 m_done = 0;
};

class Writer {
public:
    explicit Writer(const QString &file);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    bool isOpen() const;
    // stored: kept uncompressed (an OpenDocument's "mimetype" must be).
    bool add(const QString &name, const QByteArray &data, bool stored = false);
    // An entry written piece by piece, for contents too large to hold twice:
    // begin, any number of write calls, end.
    bool begin(const QString &name, bool stored = false);
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &data) { return write(data.constData(), data.size()); }
    bool end();
    // False when anything could not be written.
    bool close();

private:
    void *m_zip = nullptr;
    bool m_ok = false;
};

} // namespace zipfile

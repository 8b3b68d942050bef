#pragma once
// A key held down a list, and what the database read meanwhile.
//
//   RecordReads reads(dm1->inData);
//   HoldKey(b->dxDBGrid1, Qt::Key_Down, 40);     // as the window system delivers them
//   HoldKey(b->dInet1, Qt::Key_Down, 7);         // any focused control alike
//   ASSERT_TRUE(RestedAfterKeys(b->dxDBGrid1));
//   EXPECT_EQ(reads.since(), oneRow);
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>

class DataGrid;
class QComboBox;
class RestTimer;
class QWidget;
namespace steps { class Reads; }

// The records a connection's attachment has read so far (table scans and
// index look-ups, as the database counts them in its monitoring tables),
// asked through an attachment of its own, so that asking reads nothing on
// the one counted.
class RecordReads {
public:
    explicit RecordReads(const QSqlDatabase &counted);
    ~RecordReads();
    RecordReads(const RecordReads &) = delete;
    RecordReads &operator=(const RecordReads &) = delete;
    // The count now; -1 when it cannot be read.
    qint64 now() const;
    // Read since the last call of since() (or since the object was made).
    qint64 since();

private:
    QString m_name;
    qint64 m_attachment = 0;
    qint64 m_mark = 0;
};

// Presses the key times over on the widget's window, as the window system
// delivers a held key (to the window, passed on to its focus widget: the
// widget, focused first unless it has the focus, so that a section or a
// selection the test chose in it stays), the events each press posts handled
// before the next; then releases it.
void HoldKey(QWidget *widget, Qt::Key key, int times);
// The same on the grid's list.
void HoldKey(DataGrid *grid, Qt::Key key, int times);

// Types text into a widget key by key (letters of any alphabet), as the
// agent does, without moving the focus.
void TypeText(QWidget *widget, const QString &text);

// While it lives, the rows' rest is ms: a long one makes sure no key of a
// burst comes that long after the one before, however busy the machine.
class RowRestFor {
public:
    explicit RowRestFor(int ms);
    ~RowRestFor();
    RowRestFor(const RowRestFor &) = delete;
    RowRestFor &operator=(const RowRestFor &) = delete;

private:
    int m_kept;
};

// Waits until the grid's current row has rested (its currentRowRested
// delivered); false when it has not within a generous limit.
bool RestedAfterKeys(DataGrid *grid);
// Waits until a rest under way has ended (rested() delivered); at once when
// none is; false when it has not within a generous limit.
bool RestedAfterKeys(RestTimer *rest);

// A card's district box whose streets are read once the agent's steps rest.
// Its list holds districts, the i-th with the one street "Улица i" in db.
struct DistrictBox {
    QComboBox *district;
    QComboBox *street;
    steps::Reads *reads;
    std::function<void()> read;   // one read of the streets, as the program makes it
};
// Five districts for such a box, in its list's order.
QStringList HeldKeyDistricts();
// A key held down the box reads nothing meanwhile and the streets once, where
// it stops, as much as one read costs; the street list clicked right after
// keys held up the box, before they rested, holds the last district's streets.
// Fails the test with gtest's expectations.
void ExpectStreetsReadOnceWhereKeysStop(const DistrictBox &box, const QSqlDatabase &db, const QStringList &districts);

/*
 * Keeps three in-memory record lists (sale, rent and client) and serves them over the fake HTTP
 * service as "##"-joined text lines and small HTML pages. install() binds every route to a
 * handler; a request passes through it to the list of its kind, and the answer is built while one
 * mutex shared by all lists is held. The storage methods take that mutex themselves, so handlers
 * call them before locking, not inside a locked section. The text of a sale search is cut into
 * tokens and then evaluated against one record at a time, without building a tree. The demo filler
 * uses the same public storage calls, so its records look like uploaded ones.
 */
#include "support/cloud_service.h"

#include "sharing/cloudbrowser.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

using cloud::Kind;

namespace fakecloud {

namespace {

// Separates the columns of a list line. Line() breaks up this pair inside values, because a reader
// finds columns only by counting separators.
const QString kSep = QStringLiteral("##");
const QString kCrLf = QStringLiteral("\r\n");

// Cuts "dd.MM.yyyy H:mm:ss" down to its ten date characters; a shorter or empty value comes back
// whole.
QString DatePart(const QString &s)
{
    return s.left(10);
}

QString Html(const QString &s)
{
    return s.toHtmlEscaped();
}

// The requirement lines of a client's TREBOVANIYA: "#NAME value##NAME value#".
QList<QMap<QString, QString>> Requirements(const QString &text)
{
    // One map per non-empty line, so a client with two requirement lines yields two independent
    // maps. A name repeated within a line keeps its last value.
    QList<QMap<QString, QString>> out;
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("\r\n|\n")), Qt::SkipEmptyParts)) {
        QMap<QString, QString> r;
        // Splitting on a single '#' turns "##" into an empty piece, which is skipped. "#AR_PR
        // Покупка##KOMNAT 2#" thus gives AR_PR = "Покупка" and KOMNAT = "2".
        for (const QString &piece : line.split(QLatin1Char('#'), Qt::SkipEmptyParts)) {
            // Only the first blank divides name from value, so a value may contain blanks itself.
            // A piece without a blank is stored as a name with an empty value.
            const int blank = piece.indexOf(QLatin1Char(' '));
            if (blank > 0)
                r.insert(piece.left(blank), piece.mid(blank + 1).trimmed());
            else
                r.insert(piece.trimmed(), QString());
        }
        out << r;
    }
    return out;
}

// Scans all messages for the latest time instead of taking the last one, since addMessage()
// accepts any time in any order. Without a valid time the result is an empty string, which leaves
// the list column blank.
QString Newest(const Record &r)
{
    QDateTime newest;
    for (const Message &m : r.messages)
        if (!newest.isValid() || m.when > newest)
            newest = m.when;
    return newest.isValid() ? newest.date().toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// The Sale returned for an unknown word is only a filler; callers must test ok before using the
// kind, as Card() does.
Kind KindOfOp(const QString &op, bool &ok)
{
    ok = true;
    if (op == QLatin1String("prodazha"))
        return Kind::Sale;
    if (op == QLatin1String("arenda"))
        return Kind::Rent;
    if (op == QLatin1String("client"))
        return Kind::Client;
    ok = false;
    return Kind::Sale;
}

} // namespace


namespace {

// --- the sale search's condition ------------------------------------------------

struct Token {
    // End closes every successfully tokenized list, and Condition relies on it to stop without
    // checking the list's length.
    enum Kind { Ident, String, Number, Op, LParen, RParen, And, Or, Like, End } kind;
    QString text;
};

// Reads the text from left to right and stops at the first character it can't place, with the
// reason in error. On false, out may already hold the tokens before that point, so it must not be
// evaluated.
bool Tokenize(const QString &text, QList<Token> &out, QString &error)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('(')) {
            out << Token{Token::LParen, QStringLiteral("(")};
            ++i;
        } else if (c == QLatin1Char(')')) {
            out << Token{Token::RParen, QStringLiteral(")")};
            ++i;
        } else if (c == QLatin1Char('"')) {
            // There is no escape for a quote inside a string: the next quote always ends it. The
            // token carries the text without its quotes, and "" gives an empty string token.
            const int end = int(text.indexOf(QLatin1Char('"'), i + 1));
            if (end < 0) {
                error = QStringLiteral("unterminated string");
                return false;
            }
            out << Token{Token::String, text.mid(i + 1, end - i - 1)};
            i = end + 1;
        } else if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('=')) {
            // Looks one character ahead, so that "<=" becomes one operator and not "<" followed by
            // "=". The extra character is consumed here and the first one by the ++i below.
            QString op(c);
            if (i + 1 < n && (text.at(i + 1) == QLatin1Char('=') || (c == QLatin1Char('<') && text.at(i + 1) == QLatin1Char('>'))))
                op += text.at(++i);
            out << Token{Token::Op, op};
            ++i;
        } else if (c.isDigit() || (c == QLatin1Char('-') && i + 1 < n && text.at(i + 1).isDigit())) {
            // A minus gets here only when a digit follows it; there is no subtraction, so a lone
            // '-' is refused as unexpected. Dots are not counted: "1.2.3" is one token that later
            // fails the conversion to a number.
            int j = i + 1;
            while (j < n && (text.at(j).isDigit() || text.at(j) == QLatin1Char('.')))
                ++j;
            out << Token{Token::Number, text.mid(i, j - i)};
            i = j;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            int j = i + 1;
            while (j < n && (text.at(j).isLetterOrNumber() || text.at(j) == QLatin1Char('_')))
                ++j;
            const QString word = text.mid(i, j - i);
            // Keywords are recognised in any letter case, and other words are stored in upper
            // case, so "cena" and "CENA" name the same column.
            const QString lower = word.toLower();
            if (lower == QLatin1String("and"))
                out << Token{Token::And, word};
            else if (lower == QLatin1String("or"))
                out << Token{Token::Or, word};
            else if (lower == QLatin1String("like"))
                out << Token{Token::Like, word};
            else
                out << Token{Token::Ident, word.toUpper()};
            i = j;
        } else {
            error = QStringLiteral("unexpected character '%1'").arg(c);
            return false;
        }
    }
    out << Token{Token::End, QString()};
    return true;
}

// The columns a condition may name, and where a record keeps them.
QString ColumnValue(const QString &column, const Record &r, bool &known)
{
    // A column in this list that the record lacks gives an empty string with known still true.
    // Only a name outside the list makes the condition an error, so incomplete records fail to
    // match but don't break the search.
    static const QStringList fields = {
        QStringLiteral("ETAZH"),   QStringLiteral("ETAZHNOST"), QStringLiteral("P00"),     QStringLiteral("KOMNAT"),
        QStringLiteral("KONTAKT"), QStringLiteral("TEL1"),      QStringLiteral("TEL2"),    QStringLiteral("TEL3"),
        QStringLiteral("KOMM"),    QStringLiteral("PLANIROVKA"), QStringLiteral("ORIENTIR"), QStringLiteral("RAYON"),
        QStringLiteral("ZHK"),     QStringLiteral("ULICA"),     QStringLiteral("CENA"),    QStringLiteral("VALUTA"),
        QStringLiteral("D01"),     QStringLiteral("D02"),       QStringLiteral("MATERIAL_DOMA"), QStringLiteral("D07"),
        QStringLiteral("D08"),     QStringLiteral("METRO1"),    QStringLiteral("METRO2"),  QStringLiteral("METRO3"),
        QStringLiteral("STATUS"),  QStringLiteral("S1"),        QStringLiteral("S3"),      QStringLiteral("UCHASTOK"),
        QStringLiteral("D04")};
    known = true;
    if (column == QLatin1String("SNUM"))
        return r.snum;
    if (column == QLatin1String("DATEINP")) {
        // dd.mm.yyyy [H:mm:ss] -> yyyy-mm-dd HH:mm:ss, compared as text
        const QString v = r.fields.value(QStringLiteral("DATEINP"));
        const QDateTime dt = QDateTime::fromString(v.left(10), QStringLiteral("dd.MM.yyyy"));
        // Position 11 is just after the date and one blank. "07.03.2020 9:05:00" becomes
        // "2020-03-07 09:05:00": year first and the hour padded, so that comparing text also
        // orders by time. A missing or unreadable time counts as midnight.
        QTime t = QTime::fromString(v.mid(11), QStringLiteral("H:mm:ss"));
        if (!t.isValid())
            t = QTime(0, 0);
        // An unreadable date gives an empty string, which sorts before any non-empty quoted date.
        return dt.isValid() ? dt.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + t.toString(QStringLiteral("HH:mm:ss"))
                            : QString();
    }
    if (fields.contains(column))
        return r.fields.value(column);
    known = false;
    return QString();
}

// Turns the pattern into a regular expression for the whole value: '%' is any run of characters,
// '_' exactly one, and the rest is escaped to stand for itself. "12_" matches "123" but neither
// "12" nor "1234". Letter case is ignored, and '%' also runs across line breaks.
bool Like(const QString &value, const QString &pattern)
{
    QString re;
    for (const QChar c : pattern)
        re += c == QLatin1Char('%') ? QStringLiteral(".*")
              : c == QLatin1Char('_') ? QStringLiteral(".")
                                      : QRegularExpression::escape(QString(c));
    return QRegularExpression(QStringLiteral("^") + re + QStringLiteral("$"), QRegularExpression::CaseInsensitiveOption
                              | QRegularExpression::DotMatchesEverythingOption)
        .match(value)
        .hasMatch();
}

// Evaluates the tokens while parsing them: Or() calls And(), And() calls Factor(), and Factor()
// calls Or() again for parentheses, which makes AND bind tighter than OR. Each step leaves pos_
// just after what it consumed, or returns false with error set. The tokens and the record are held
// by reference and must outlive the object; pos_ is never reset, so one object serves one Run().
class Condition {
public:
    Condition(const QList<Token> &t, const Record &r) : t_(t), r_(r) {}
    QString error;

    // The text follows a condition the service supplies: "TRUE" + text.
    bool Run(bool &match)
    {
        // Starting from true makes an empty text match every record. Text that isn't empty must
        // begin with AND, as in "AND CENA > 50000 AND (KOMNAT = 2 OR KOMNAT = 3)"; without it the
        // first token is reported as unexpected.
        bool v = true;
        while (peek().kind == Token::And) {
            ++pos_;
            bool rhs = false;
            // Or() takes the whole chain that follows, so "AND a OR b" is read as TRUE AND (a OR
            // b).
            if (!Or(rhs))
                return false;
            v = v && rhs;
        }
        // Catches leftovers such as a surplus ")", which would otherwise be dropped silently along
        // with everything after it.
        if (peek().kind != Token::End)
            return Fail(QStringLiteral("unexpected '%1'").arg(peek().text));
        // Written only on success; after a refusal the caller's match keeps its old value.
        match = v;
        return true;
    }

private:
    // Needs no bounds check because pos_ is advanced only past a token already found to be
    // something other than End.
    const Token &peek() const { return t_.at(pos_); }
    bool Fail(const QString &e)
    {
        error = e;
        return false;
    }
    bool Or(bool &v)
    {
        if (!And(v))
            return false;
        while (peek().kind == Token::Or) {
            ++pos_;
            // The right side is parsed before it is combined with v. Writing the call inside the
            // || would skip it when v is true, leaving its tokens unread and its mistakes
            // unreported. And() follows the same pattern.
            bool rhs = false;
            if (!And(rhs))
                return false;
            v = v || rhs;
        }
        return true;
    }
    bool And(bool &v)
    {
        if (!Factor(v))
            return false;
        while (peek().kind == Token::And) {
            ++pos_;
            bool rhs = false;
            if (!Factor(rhs))
                return false;
            v = v && rhs;
        }
        return true;
    }
    bool Factor(bool &v)
    {
        if (peek().kind == Token::LParen) {
            ++pos_;
            if (!Or(v))
                return false;
            if (peek().kind != Token::RParen)
                return Fail(QStringLiteral("')' expected"));
            ++pos_;
            return true;
        }
        // The left side has to be a column: "CENA > 5" is accepted, "5 < CENA" is refused.
        if (peek().kind != Token::Ident)
            return Fail(QStringLiteral("a column expected, not '%1'").arg(peek().text));
        bool known = false;
        const QString left = ColumnValue(peek().text, r_, known);
        if (!known)
            return Fail(QStringLiteral("unknown column %1").arg(peek().text));
        ++pos_;
        if (peek().kind == Token::Like) {
            ++pos_;
            if (peek().kind != Token::String)
                return Fail(QStringLiteral("a pattern expected"));
            v = Like(left, peek().text);
            ++pos_;
            return true;
        }
        if (peek().kind != Token::Op)
            return Fail(QStringLiteral("a comparison expected"));
        const QString op = peek().text;
        ++pos_;
        QString right;
        // The right side decides how both are compared: a quoted string compares as text, a number
        // or another column as numbers. With CENA "9000", CENA > 50000 is false, but CENA >
        // "50000" is true, because '9' sorts after '5'.
        bool number = false;
        if (peek().kind == Token::String) {
            right = peek().text;
        } else if (peek().kind == Token::Number) {
            right = peek().text;
            number = true;
        } else if (peek().kind == Token::Ident) {
            right = ColumnValue(peek().text, r_, known);
            if (!known)
                return Fail(QStringLiteral("unknown column %1").arg(peek().text));
            // Two columns compare as numbers, so floor 9 is below 16 in ETAZH < ETAZHNOST; as text
            // it would be above.
            number = true;
        } else {
            return Fail(QStringLiteral("a value expected"));
        }
        // The value is consumed before the early return below, so that parsing goes on correctly
        // after a comparison without a usable number.
        ++pos_;
        int c = 0;
        bool okL = false, okR = false;
        const double l = left.toDouble(&okL), rr = right.toDouble(&okR);
        if (number) {
            if (!okL || !okR) {   // a missing number matches no comparison
                // This holds for "<>" as well: an empty CENA does not satisfy CENA <> 5.
                v = false;
                return true;
            }
            c = l < rr ? -1 : l > rr ? 1 : 0;
        } else {
            // Text comparison respects letter case, unlike LIKE.
            c = QString::compare(left, right);
        }
        v = op == QLatin1String("=") ? c == 0 : op == QLatin1String("<>") ? c != 0 : op == QLatin1String(">=") ? c >= 0
            : op == QLatin1String("<=") ? c <= 0 : op == QLatin1String(">") ? c > 0 : c < 0;
        return true;
    }

    const QList<Token> &t_;
    const Record &r_;
    int pos_ = 0;
};

} // namespace

// The return value says whether the condition could be read, and match says whether the record
// meets it; match counts only when the return is true. The kind is ignored, so the same columns
// are accepted for every list. The text is tokenized anew on each call.
bool AgencyCloud::Matches(const QString &where, Kind, const Record &r, bool &match, QString &error)
{
    QList<Token> tokens;
    if (!Tokenize(where, tokens, error))
        return false;
    Condition c(tokens, r);
    if (!c.Run(match)) {
        error = c.error;
        return false;
    }
    return true;
}

AgencyCloud::AgencyCloud(qint64 firstId) : next_(firstId) {}

// Returns the live list without locking, so the caller must hold mutex_ for as long as it uses the
// reference. Any kind other than Sale or Rent leads to the client list.
QList<Record> &AgencyCloud::of(Kind kind)
{
    return kind == Kind::Sale ? sale_ : kind == Kind::Rent ? rent_ : client_;
}

const QList<Record> &AgencyCloud::of(Kind kind) const
{
    return kind == Kind::Sale ? sale_ : kind == Kind::Rent ? rent_ : client_;
}

// Inserts or updates by the pair of snum and SNUMID within one kind. An update replaces the whole
// field map, so fields left out of the new one disappear, while the store id, the messages and the
// fill date stay.
qint64 AgencyCloud::put(Kind kind, const QString &snum, const QMap<QString, QString> &fields)
{
    QMutexLocker lock(&mutex_);
    // A missing or non-numeric SNUMID becomes 0, so records of one snum stored without it
    // overwrite each other. Add() refuses such forms beforehand; direct callers have to supply the
    // number.
    const qint64 snumid = fields.value(QStringLiteral("SNUMID")).toLongLong();
    for (Record &r : of(kind))
        if (r.snum == snum && r.snumid == snumid) {
            r.fields = fields;
            return r.id;
        }
    Record r;
    // One counter serves all three lists, so an id is not repeated between kinds.
    r.id = next_++;
    r.snum = snum;
    r.snumid = snumid;
    r.fields = fields;
    r.dateFill = QDate::currentDate();
    of(kind) << r;
    return r.id;
}

// An id that isn't in the list of this kind is ignored without notice; the id to pass is the one
// put() returned, not the SNUMID.
void AgencyCloud::addMessage(Kind kind, qint64 storeId, const QString &snum, const QString &text, const QDateTime &when)
{
    QMutexLocker lock(&mutex_);
    for (Record &r : of(kind))
        if (r.id == storeId)
            r.messages << Message{snum, text, when};
}

// Returns a copy made under the lock, so the caller can walk through it while requests go on
// changing the store.
QList<Record> AgencyCloud::records(Kind kind) const
{
    QMutexLocker lock(&mutex_);
    return of(kind);
}

// Gives a copy of the record, or a default-constructed Record when the pair isn't there.
Record AgencyCloud::find(Kind kind, const QString &snum, qint64 snumid) const
{
    QMutexLocker lock(&mutex_);
    for (const Record &r : of(kind))
        if (r.snum == snum && r.snumid == snumid)
            return r;
    return Record();
}

// Builds one list line whose columns are known by position alone, so their order and number per
// kind are the format itself. A field the record lacks still takes its place as an empty column.
// The caller appends the line end and must hold the lock if r lives in the store.
QString AgencyCloud::Line(Kind kind, const Record &r)
{
    auto f = [&](const char *name) { return r.fields.value(QLatin1String(name)); };
    QStringList l;
    const QString id = QString::number(r.id);
    const QString total = QString::number(r.messages.size());
    const QString fill = r.dateFill.toString(QStringLiteral("dd.MM.yyyy"));
    auto add = [&](std::initializer_list<const char *> names) {
        for (const char *n : names)
            l << f(n);
    };
    switch (kind) {
    case Kind::Sale:
        l << id;
        add({"GOROD", "KOMNAT", "PLANIROVKA", "RAYON", "ULICA", "DOM", "CENA", "VALUTA", "ETAZH", "ETAZHNOST",
             "MATERIAL_DOMA", "TEL", "SANUZEL", "MEBEL", "S1", "S2", "S3", "UCHASTOK", "BALKON", "KONTAKT", "TEL1",
             "TEL2", "TEL3"});
        // The empty string holds a column's place; without it all later columns would move one to
        // the left.
        l << QString() << DatePart(f("DATEINP"));
        add({"STATUS", "DATE_STATUS", "LINK", "DATE_RING"});
        l << total << Newest(r) << f("METRO1");
        add({"P00", "D01", "D02", "D03", "D04", "D05", "D06", "INTERES", "SRC", "D07", "D08", "ORIENTIR", "ARC"});
        l << r.snum << QString::number(r.snumid) << QStringLiteral("0") << fill;
        break;
    case Kind::Rent:
        l << id;
        add({"KOMNAT", "PLANIROVKA", "GOROD", "RAYON", "ULICA", "DOM", "CENA", "VALUTA", "ETAZH", "ETAZHNOST", "TEL",
             "TV", "HOLOD", "MEBEL", "S", "S_KUHNYA", "KONTAKT", "TEL1", "TEL2", "TEL3", "STATUS", "DATE_STATUS"});
        l << QString();
        add({"LINK", "DATE_RING", "DATE_SVOB"});
        l << DatePart(f("DATEINP"));
        add({"P00", "SOST", "INTERES", "DLYAKOGO"});
        l << total << Newest(r) << f("METRO1");
        add({"TRANSPORT", "SRC", "ORIENTIR"});
        l << r.snum << QString::number(r.snumid) << QStringLiteral("0") << fill;
        break;
    case Kind::Client:
        l << id;
        add({"FIO", "TEL1", "TEL2", "TEL3", "TEL4", "TEL5", "TEL6", "EMAIL", "GOROD", "ADDRESS", "ZAKAZCHIK",
             "HOZYAIN", "POSREDNIK"});
        // The newest message date lands at index 15, after the id, thirteen fields and the message
        // count. ClientSearch() overwrites that index, so a column added before it has to be
        // matched there.
        l << total << Newest(r) << f("GRUPPA") << DatePart(f("DATEINP"));
        add({"SRC", "STATUS", "ARC"});
        l << DatePart(f("DATEEND")) << f("DATESTATUS") << r.snum << QString::number(r.snumid) << QStringLiteral("0")
          << fill << f("SMPR") << f("SMAR");
        break;
    }
    // Line breaks become blanks because CR LF ends a record, and a value such as "a##b" goes out
    // as "a# #b", so it doesn't add a column.
    for (QString &s : l)
        s.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(kSep, QStringLiteral("# #"));
    return l.join(kSep);
}

QString AgencyCloud::List(Kind kind) const
{
    QMutexLocker lock(&mutex_);
    QString out;
    for (const Record &r : of(kind))
        out += Line(kind, r) + kCrLf;
    return out;
}

FakeReply AgencyCloud::Add(Kind kind, const FakeRequest &req)
{
    const QString snum = req.field(QStringLiteral("SNUM"));
    bool ok = false;
    // An absent number fails the conversion and is refused like text, zero or a negative one, so
    // put() gets a usable key from here.
    const qint64 snumid = req.field(QStringLiteral("SNUMID")).toLongLong(&ok);
    if (req.method != QLatin1String("POST") || snum.isEmpty() || !ok || snumid <= 0)
        return FakeReply(QStringLiteral("error: SNUM and SNUMID are required"));
    QMap<QString, QString> fields;
    // Every form part is kept, SNUM and SNUMID included; when a name occurs twice, the last part
    // wins.
    for (const FakePart &p : req.parts)
        fields.insert(p.name, p.value);
    // put() takes the mutex itself, which is why there is no lock here. Sending the same SNUM and
    // SNUMID again updates the record and also answers "success".
    put(kind, snum, fields);
    return FakeReply(QStringLiteral("success"));
}

FakeReply AgencyCloud::Delete(Kind kind, const FakeRequest &req)
{
    const QString snum = req.field(QStringLiteral("SNUM"));
    const QString iddel = req.field(QStringLiteral("IDDEL")).trimmed();
    if (req.method != QLatin1String("POST") || snum.isEmpty())
        return FakeReply(QStringLiteral("error: SNUM is required"));
    QMutexLocker lock(&mutex_);
    QList<Record> &list = of(kind);
    // Clearing everything needs both IDDEL "0" and ALLdel "ALL", and touches only this snum's
    // records of this kind. It answers "success" even if there were none; a bare "0" falls through
    // to the IDDEL error.
    if (iddel == QLatin1String("0") && req.field(QStringLiteral("ALLdel")) == QLatin1String("ALL")) {
        list.removeIf([&](const Record &r) { return r.snum == snum; });
        return FakeReply(QStringLiteral("success"));
    }
    bool ok = false;
    const qint64 id = iddel.toLongLong(&ok);
    if (!ok || id <= 0)
        return FakeReply(QStringLiteral("error: IDDEL"));
    // Only the installation's own records: by the store's id (the list
    // windows) or else by the installation's own id (the own-object windows).
    auto byStore = [&](const Record &r) { return r.snum == snum && r.id == id; };
    auto byOwn = [&](const Record &r) { return r.snum == snum && r.snumid == id; };
    // The order matters because one number can be the store id of one record and the own id of
    // another. The store id is tried first, and the own id only if nothing was removed, so one
    // request never deletes by both.
    if (list.removeIf(byStore) > 0 || list.removeIf(byOwn) > 0)
        return FakeReply(QStringLiteral("success"));
    return FakeReply(QStringLiteral("not found"));
}

FakeReply AgencyCloud::Info(Kind kind, const FakeRequest &req)
{
    // The number may come in the address or in the form, and either one is enough.
    if (req.query(QStringLiteral("SNUM")).isEmpty() && req.field(QStringLiteral("SNUM")).isEmpty())
        return FakeReply(QStringLiteral("error: SNUM is required"));
    // Any request but a sale POST gets the full list. List() locks mutex_ itself, so this return
    // stands ahead of the lock below.
    if (req.method != QLatin1String("POST") || kind != Kind::Sale)
        return FakeReply(List(kind));
    // The sale search: the records that meet the condition.
    const QString where = req.field(QStringLiteral("SQL_WHERE"));
    // A trial run on an empty record, whose result is thrown away. It lets a malformed condition
    // be refused even when there are no sale records for the loop below to test.
    bool any = false;
    QString refused;
    if (!Matches(where, kind, Record(), any, refused))
        return FakeReply(QStringLiteral("error: ") + refused);
    QMutexLocker lock(&mutex_);
    QString out;
    for (const Record &r : sale_) {
        bool match = false;
        QString error;
        if (!Matches(where, kind, r, match, error))
            return FakeReply(QStringLiteral("error: ") + error);
        if (match)
            out += Line(kind, r) + kCrLf;
    }
    return FakeReply(out);
}

FakeReply AgencyCloud::Members(const FakeRequest &req) const
{
    const QString snum = req.query(QStringLiteral("SNUM"));
    QMutexLocker lock(&mutex_);
    QString out;
    // Own numbers are gathered from all three lists without removing repeats: a sale and a rent
    // record that share a number give two entries.
    for (Kind k : {Kind::Sale, Kind::Rent, Kind::Client})
        for (const Record &r : of(k))
            if (r.snum == snum)
                out += cloud::Entry(r.snumid) + kCrLf;
    FakeReply reply(out);
    return reply;
}

FakeReply AgencyCloud::Card(const FakeRequest &req) const
{
    bool ok = false;
    const Kind kind = KindOfOp(req.query(QStringLiteral("OP")), ok);
    const qint64 id = req.query(QStringLiteral("IDOBLAKO")).toLongLong();
    // Tested before the list is chosen, since an unknown OP has left kind at its filler value.
    if (!ok || req.query(QStringLiteral("SNUM")).isEmpty())
        return FakeReply(QStringLiteral("<html><body>Неверный запрос</body></html>"));
    QMutexLocker lock(&mutex_);
    for (const Record &r : of(kind))
        if (r.id == id) {
            QString html = QStringLiteral("<html><head><meta charset=\"windows-1251\"></head><body><h3>Запись ")
                           + QString::number(r.id) + QStringLiteral("</h3><table border=\"1\" cellspacing=\"0\">");
            // The record's fields under the captions the cloud's lists show.
            for (const auto &[field, caption] : cloud::FieldCaptions(kind)) {
                // ID is left out because the heading already shows the store's id. A field that is
                // stored but empty still gets a row; one that was never sent gets none.
                if (field == QLatin1String("ID") || !r.fields.contains(field))
                    continue;
                html += QStringLiteral("<tr><td>") + Html(caption) + QStringLiteral("</td><td>")
                        + Html(r.fields.value(field)) + QStringLiteral("</td></tr>");
            }
            return FakeReply(html + QStringLiteral("</table></body></html>"));
        }
    return FakeReply(QStringLiteral("<html><body>Запись не найдена</body></html>"));
}

FakeReply AgencyCloud::MessagesPage(Kind kind, const FakeRequest &req) const
{
    const qint64 id = req.query(QStringLiteral("id")).toLongLong();
    QMutexLocker lock(&mutex_);
    QString html = QStringLiteral("<html><head><meta charset=\"windows-1251\"></head><body>");
    for (const Record &r : of(kind))
        if (r.id == id) {
            // A record without messages says so, while an unknown id gives a page with an empty
            // body. Messages appear in the order they were stored, not sorted by time.
            if (r.messages.isEmpty())
                html += QStringLiteral("<p>Сообщений нет</p>");
            for (const Message &m : r.messages)
                html += QStringLiteral("<p><b>") + m.when.toString(QStringLiteral("dd.MM.yyyy HH:mm"))
                        + QStringLiteral("</b> ") + Html(m.snum) + QStringLiteral(": ") + Html(m.text)
                        + QStringLiteral("</p>");
        }
    return FakeReply(html + QStringLiteral("</body></html>"));
}

FakeReply AgencyCloud::PostMessage(Kind kind, const FakeRequest &req)
{
    const QString snum = req.field(QStringLiteral("SNUM"));
    const qint64 id = req.field(QStringLiteral("ID")).toLongLong();
    const QString text = req.field(QStringLiteral("KOMM"));
    // A text of blanks alone is refused, but an accepted one is stored as sent, with its outer
    // blanks.
    if (snum.isEmpty() || text.trimmed().isEmpty())
        return FakeReply(QStringLiteral("Пустое сообщение"));
    QMutexLocker lock(&mutex_);
    for (Record &r : of(kind))
        if (r.id == id) {
            // The message carries the sender's snum, which may differ from the record's, and the
            // time of arrival here.
            r.messages << Message{snum, text, QDateTime::currentDateTime()};
            return FakeReply(QStringLiteral("success"));
        }
    return FakeReply(QStringLiteral("Запись не найдена"));
}

FakeReply AgencyCloud::ClientSearch(const FakeRequest &req) const
{
    auto field = [&](const char *n) { return req.field(QLatin1String(n)).trimmed(); };
    QStringList kinds;
    // The form names the kind of offer and the client's requirement names the wish, so a sale
    // looks for "Покупка". Rent uses the same word on both sides. With both boxes set, either wish
    // will do.
    if (field("PRODAZHA") == QStringLiteral("Продажа"))
        kinds << QStringLiteral("Покупка");
    if (field("ARENDA") == QStringLiteral("Аренда"))
        kinds << QStringLiteral("Аренда");
    const QString pl = field("PL"), valuta = field("VALUTA"), komm = field("KOMM");
    const QString komnat = field("KOMNAT") == QLatin1String("0") ? QString() : field("KOMNAT");   // 0: any
    const qint64 cena1 = field("CENA1").toLongLong(), cena2 = field("CENA2").toLongLong();
    const QStringList rayons = field("RAYON").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const bool recent = field("CLIENTMSG") == QLatin1String("1");
    const int days = field("CLIENTMSGDAY").toInt();
    // Tells whether requirements need looking at. If not, clients without any TREBOVANIYA stay in
    // the result; if so, they drop out. A currency alone doesn't count, since it is checked only
    // together with a price limit.
    const bool byRequirement = !kinds.isEmpty() || !pl.isEmpty() || !komnat.isEmpty() || cena1 > 0 || cena2 > 0
                               || !rayons.isEmpty();

    QMutexLocker lock(&mutex_);
    QString out;
    for (const Record &r : client_) {
        if (byRequirement) {
            bool any = false;
            // A single requirement line has to meet all the criteria. Two rooms in one line and
            // the wanted district in another don't add up to a match.
            for (const auto &q : Requirements(r.fields.value(QStringLiteral("TREBOVANIYA")))) {
                // A missing budget reads as 0: it fails any lower limit but passes an upper one.
                // With CENA1 empty and CENA2 60000, a budget of 50000 passes and 70000 doesn't.
                const qint64 budget = q.value(QStringLiteral("CENA2")).toLongLong();
                if ((kinds.isEmpty() || kinds.contains(q.value(QStringLiteral("AR_PR"))))
                    && (pl.isEmpty() || q.value(QStringLiteral("PL")) == pl)
                    && (komnat.isEmpty() || q.value(QStringLiteral("KOMNAT")).contains(komnat))
                    && (cena1 <= 0 || budget >= cena1) && (cena2 <= 0 || budget <= cena2)
                    && (valuta.isEmpty() || (cena1 <= 0 && cena2 <= 0) || q.value(QStringLiteral("VALUTA")) == valuta)
                    && (rayons.isEmpty() || rayons.contains(q.value(QStringLiteral("RAYON"))))) {
                    any = true;
                    break;
                }
            }
            if (!any)
                continue;
        }
        if (!komm.isEmpty()) {
            bool found = false;
            // The text may occur in any one of these fields, regardless of letter case.
            for (const char *n : {"FIO", "KOMM1", "KOMM2", "TREBOVANIYA"})
                found = found || r.fields.value(QLatin1String(n)).contains(komm, Qt::CaseInsensitive);
            if (!found)
                continue;
        }
        if (recent) {
            // With CLIENTMSGDAY 7 one message from the last seven days is enough. qMax stops a
            // negative number from moving the start into the future.
            const QDateTime since = QDateTime::currentDateTime().addDays(-qMax(days, 0));
            bool fresh = false;
            for (const Message &m : r.messages)
                fresh = fresh || m.when >= since;
            if (!fresh)
                continue;
        }
        // The search form: field 16 carries the second comment.
        QStringList l = Line(Kind::Client, r).split(kSep);
        // Index 15 is field 16 counted from one; it replaces the newest message date that Line()
        // puts there for the plain client list.
        l[15] = r.fields.value(QStringLiteral("KOMM2"));
        out += l.join(kSep) + kCrLf;
    }
    return FakeReply(out);
}

void AgencyCloud::install(FakeService &fake, Trace trace)
{
    // Wraps a page so that trace sees each request with its reply. The page has released the mutex
    // by the time trace runs, so trace may read the store. Both callables are captured by value
    // and outlive this call.
    auto route = [&fake, trace](const QString &name, std::function<FakeReply(const FakeRequest &)> page) {
        fake.handle(cloud::Path(name), [page, trace](const FakeRequest &r) {
            const FakeReply reply = page(r);
            if (trace)
                trace(r, reply);
            return reply;
        });
    };
    const struct {
        Kind kind;
        const char *add, *del, *info, *page, *post;
    } paths[] = {{Kind::Sale, "an_pr_add.php", "an_pr_del.php", "an_pr_info.php", "service5.php", "service6.php"},
                 {Kind::Rent, "an_ar_add.php", "an_ar_del.php", "an_ar_info.php", "service3.php", "service4.php"},
                 {Kind::Client, "an_client_add.php", "an_client_del.php", "an_client_info.php", "service1.php",
                  "service2.php"}};
    for (const auto &p : paths) {
        // A copy for the lambdas to capture by value, as p refers to a local table that is gone
        // when requests arrive. They also hold this, so the store must outlive the routes.
        const Kind k = p.kind;
        route(QLatin1String(p.add), [this, k](const FakeRequest &r) { return Add(k, r); });
        route(QLatin1String(p.del), [this, k](const FakeRequest &r) { return Delete(k, r); });
        route(QLatin1String(p.info), [this, k](const FakeRequest &r) { return Info(k, r); });
        route(QLatin1String(p.page), [this, k](const FakeRequest &r) { return MessagesPage(k, r); });
        route(QLatin1String(p.post), [this, k](const FakeRequest &r) { return PostMessage(k, r); });
    }
    route(QStringLiteral("an_user_id_oblako.php"), [this](const FakeRequest &r) { return Members(r); });
    route(QStringLiteral("oblako_card.php"), [this](const FakeRequest &r) { return Card(r); });
    route(QStringLiteral("an_client_search.php"), [this](const FakeRequest &r) { return ClientSearch(r); });
}

// Fills the store with records dated relative to today, so that the lists look current on any day.
// The own numbers are fixed: a second call on the same store updates the records in place but adds
// the messages again.
void FillDemo(AgencyCloud &c)
{
    const QDate today = QDate::currentDate();
    auto d = [&](int days) { return today.addDays(-days).toString(QStringLiteral("dd.MM.yyyy")); };
    const QStringList streets = {QStringLiteral("Крещатик"), QStringLiteral("Саксаганского"),
                                 QStringLiteral("Лесная"), QStringLiteral("Победы"), QStringLiteral("Шевченко"),
                                 QStringLiteral("Садовая")};
    const QStringList districts = {QStringLiteral("Печерский"), QStringLiteral("Шевченковский"),
                                   QStringLiteral("Оболонский"), QStringLiteral("Дарницкий")};
    const QStringList types = {QStringLiteral("кв"), QStringLiteral("кв"), QStringLiteral("дом"), QStringLiteral("к")};
    const QStringList features = {QStringLiteral("P07P08"), QString(), QStringLiteral("P19"), QStringLiteral("P01")};
    // Districts repeat every four records and streets every six, so the twelve records all have
    // different pairs. Prices run from 42000 to 124500, which gives range searches something to
    // separate.
    for (int i = 0; i < 12; ++i) {
        QMap<QString, QString> f;
        f[QStringLiteral("SNUMID")] = QString::number(7001 + i);
        f[QStringLiteral("GOROD")] = QStringLiteral("Киев");
        f[QStringLiteral("KOMNAT")] = QString::number(1 + i % 4);
        f[QStringLiteral("PLANIROVKA")] = types.at(i % types.size());
        f[QStringLiteral("RAYON")] = districts.at(i % districts.size());
        f[QStringLiteral("ULICA")] = streets.at(i % streets.size());
        f[QStringLiteral("DOM")] = QString::number(3 + i * 2);
        f[QStringLiteral("CENA")] = QString::number(42000 + i * 7500);
        f[QStringLiteral("VALUTA")] = QStringLiteral("дол");
        f[QStringLiteral("ETAZH")] = QString::number(1 + i % 9);
        f[QStringLiteral("ETAZHNOST")] = QStringLiteral("9");
        f[QStringLiteral("S1")] = QString::number(38 + i * 6);
        f[QStringLiteral("S3")] = QStringLiteral("8.5");
        f[QStringLiteral("KONTAKT")] = i % 3 == 0 ? QStringLiteral("Агентство Партнер*") : QStringLiteral("Ольга");
        f[QStringLiteral("TEL1")] = QStringLiteral("0671234%1").arg(100 + i);
        f[QStringLiteral("STATUS")] = QStringLiteral("действует");
        f[QStringLiteral("DATEINP")] = d(i * 3);
        f[QStringLiteral("KOMM")] = QStringLiteral("Светлая квартира, хороший ремонт, рядом парк.");
        f[QStringLiteral("LINK")] = i % 2 ? QStringLiteral("https://example.com/ad/%1").arg(7001 + i) : QString();
        f[QStringLiteral("P00")] = features.at(i % features.size());
        // Only the last sale record carries "1" here.
        f[QStringLiteral("ARC")] = i == 11 ? QStringLiteral("1") : QStringLiteral("0");
        f[QStringLiteral("INTERES")] = QString::number(1 + i % 5);
        const qint64 id = c.put(Kind::Sale, kPartnerSnum, f);
        // Records 1, 5 and 9 get a message, dated 1, 5 and 1 days back, so the message columns are
        // filled in some lines and empty in others.
        if (i % 4 == 1)
            c.addMessage(Kind::Sale, id, kPartnerSnum, QStringLiteral("Показ в субботу, ключи у меня."),
                         QDateTime::currentDateTime().addDays(-(i % 8)));
    }
    for (int i = 0; i < 6; ++i) {
        QMap<QString, QString> f;
        f[QStringLiteral("SNUMID")] = QString::number(7101 + i);
        f[QStringLiteral("KOMNAT")] = QString::number(1 + i % 3);
        f[QStringLiteral("PLANIROVKA")] = QStringLiteral("кв");
        f[QStringLiteral("GOROD")] = QStringLiteral("Киев");
        f[QStringLiteral("RAYON")] = districts.at(i % districts.size());
        f[QStringLiteral("ULICA")] = streets.at((i + 2) % streets.size());
        f[QStringLiteral("DOM")] = QString::number(10 + i);
        f[QStringLiteral("CENA")] = QString::number(9000 + i * 1500);
        f[QStringLiteral("VALUTA")] = QStringLiteral("грн");
        f[QStringLiteral("ETAZH")] = QString::number(2 + i);
        f[QStringLiteral("ETAZHNOST")] = QStringLiteral("16");
        f[QStringLiteral("MEBEL")] = QStringLiteral("+");
        f[QStringLiteral("S")] = QString::number(35 + i * 5);
        f[QStringLiteral("KONTAKT")] = QStringLiteral("Игорь");
        f[QStringLiteral("TEL1")] = QStringLiteral("0509876%1").arg(100 + i);
        f[QStringLiteral("STATUS")] = QStringLiteral("свободна");
        f[QStringLiteral("DATEINP")] = d(i * 2);
        f[QStringLiteral("P00")] = i % 2 ? QStringLiteral("P20") : QStringLiteral("P21");
        f[QStringLiteral("DLYAKOGO")] = QStringLiteral("семья");
        const qint64 id = c.put(Kind::Rent, kPartnerSnum, f);
        if (i == 2)
            c.addMessage(Kind::Rent, id, kPartnerSnum, QStringLiteral("Хозяин просит звонить после 18:00."),
                         QDateTime::currentDateTime().addDays(-1));
    }
    const QStringList names = {QStringLiteral("Петренко Андрей"), QStringLiteral("Коваль Марина"),
                               QStringLiteral("Сидоренко Олег"), QStringLiteral("Бондарь Ирина"),
                               QStringLiteral("Мельник Сергей")};
    for (int i = 0; i < names.size(); ++i) {
        QMap<QString, QString> f;
        f[QStringLiteral("SNUMID")] = QString::number(7201 + i);
        f[QStringLiteral("FIO")] = names.at(i);
        f[QStringLiteral("TEL1")] = QStringLiteral("0631112%1").arg(200 + i);
        f[QStringLiteral("GOROD")] = QStringLiteral("Киев");
        f[QStringLiteral("ZAKAZCHIK")] = QStringLiteral("1");
        f[QStringLiteral("HOZYAIN")] = QStringLiteral("0");
        f[QStringLiteral("POSREDNIK")] = QStringLiteral("0");
        f[QStringLiteral("GRUPPA")] = QStringLiteral("Покупатели");
        f[QStringLiteral("DATEINP")] = d(i * 5);
        f[QStringLiteral("STATUS")] = QStringLiteral("в работе");
        f[QStringLiteral("ARC")] = QStringLiteral("0");
        f[QStringLiteral("DATEEND")] = today.addDays(i * 2).toString(QStringLiteral("dd.MM.yyyy"));
        f[QStringLiteral("KOMM2")] = QStringLiteral("звонить вечером");
        // Even clients buy, with budgets of 50000, 70000 and 90000; odd ones rent, with 9000 and
        // 11000. The budget goes into SMPR or SMAR accordingly and again into CENA2 below, so the
        // list and the search agree.
        const bool buys = i % 2 == 0;
        const QString budget = QString::number(buys ? 50000 + i * 10000 : 8000 + i * 1000);
        f[buys ? QStringLiteral("SMPR") : QStringLiteral("SMAR")] = budget;
        // Written in the form Requirements() reads. The first client gets "#ID 9000##AR_PR
        // Покупка##PL кв##RAYON Печерский##KOMNAT 1##CENA2 50000##VALUTA дол#".
        f[QStringLiteral("TREBOVANIYA")] = QStringLiteral("#ID %1##AR_PR %2##PL кв##RAYON %3##KOMNAT %4##CENA2 %5##VALUTA %6#")
                                               .arg(QString::number(9000 + i), buys ? QStringLiteral("Покупка") : QStringLiteral("Аренда"),
                                                    districts.at(i % districts.size()), QString::number(1 + i % 3), budget,
                                                    buys ? QStringLiteral("дол") : QStringLiteral("грн"));
        const qint64 id = c.put(Kind::Client, kPartnerSnum, f);
        if (i == 1)
            c.addMessage(Kind::Client, id, kPartnerSnum, QStringLiteral("Клиент готов смотреть в выходные."),
                         QDateTime::currentDateTime());
    }
}

} // namespace fakecloud

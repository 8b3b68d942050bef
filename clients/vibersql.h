#pragma once
// The messenger search without its window: the statement over the
// messenger's own tables (MessageInfo, Contact, ChatInfo), the rules by
// which a message is carried over into the agency's stores, and the checks
// applied before a link or a file is handed to the desktop.
#include "platform/ibreader.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

namespace viber {

// What the search panel holds.
struct Filter {
    QStringList words;        // the keyword edits; empty ones are skipped
    QString tel;              // the telephone edit; used from 5 characters on
    bool demand = false;      // "Спрос": any of DemandWords()
    QList<qint64> chats;      // ticked chats (ChatID); none: every chat
    bool mine = false;        // "Мои сообщения": sent by the user
    bool forMe = false;       // "Сообщения для меня": received
};

struct Statement {
    QString sql;
    QVariantList values;
};

// The words of "Спрос", in their order.
const QStringList &DemandWords();

// The search: one row per message above id 1, newest first, with
//   EVENTID, DT (local time "YYYY-MM-DD HH:MM:SS"), CONTACTID, BODY (at most
//   5000 characters), THUMBNAILPATH, PAYLOADPATH, MESSAGESTATUS, CHATID.
// Every text the user typed is a bound "like" pattern with "%" and "_"
// taken literally (escape "\"); the connection's "like" folds letter case.
Statement SearchStatement(const Filter &f);

// The texts of the contacts and chats, and the other party of every chat
// (the first contact who wrote in it, and the first other one after him),
// each read once per search, from which a message's joined fields come.
struct Lookups {
    struct Contact {
        QVariant name, clientName, number, downloadId;
    };
    QHash<qint64, Contact> contacts;
    QHash<qint64, QVariant> chats;
    struct Parties {
        qint64 first = 0, second = 0;
        bool hasSecond = false;
    };
    QHash<qint64, Parties> parties;

    // The fields joined to a message, in this order: NCHAT, NCONTACT,
    // NCONTACT_MYNIK, NUMBERCONTACT, FOTOCONTACT (the sender), NCONTACT2,
    // NCONTACT_MYNIK2, NUMBERCONTACT2, FOTOCONTACT2 (the other party: the
    // chat's first writer, or its second one when the sender is the first).
    static const QStringList &Fields();
    QVariant joined(int index, const QVariant &contactId, const QVariant &chatId) const;
    // The other party's contact id of a message; null when nobody else wrote.
    QVariant otherParty(const QVariant &contactId, const QVariant &chatId) const;
    // Reads the three from the messenger's connection. Throws DbError.
    void read(const QSqlDatabase &db);
};

// One search: the messages (rows, the fields of SearchStatement) and the
// lookups of their joined fields.
struct Result {
    ibreader::Rows rows;
    Lookups lookups;
    // A field of a row by name: a message's own or a joined one.
    QVariant value(int row, const QString &field) const;
};

// Runs the search on the messenger's connection: the lookups, then the
// messages, every row read at once so that no read stays open on the
// messenger's file afterwards. Throws DbError.
void Search(const QSqlDatabase &db, const Filter &f, Result &out);

// The chats of the list: CHATID, NAME of every named chat, by name.
QString ChatListStatement();

// "%" + text with "\", "%" and "_" escaped + "%".
QString ContainsPattern(const QString &text);

// The sender's number as the agency's cards take it: every "+38" removed.
QString CarriedNumber(const QString &number);
// The property type read from a message's text (letter case counts): the
// first of "кварти" -> "кв", "склад" -> "скл", "дача" -> "дача", "офис" ->
// "оф", "дом" -> "дом" that occurs; empty when none does.
QString GuessPropertyType(const QString &body);

// The messenger's chat link for a number, or an empty URL when the number
// is not "+" followed by 5 to 15 digits.
QUrl ChatLink(const QString &number);

// Whether a message's file may be handed to the desktop: an existing file
// that is a picture or a document by its name and is not a program or a
// script by its content.
bool AttachmentOpenable(const QString &path);
// Whether a file's name is that of a picture the detail pane shows whole.
bool ShownWhole(const QString &path);

// The messenger's folder: the folder of its database file, with "/".
QString MessengerFolder(const QString &dbPath);
// The name of an avatar's copy in the program's scratch folder: the
// avatar's name + ".jpg" when that name is a bare file name, else empty.
QString AvatarCopyName(const QString &downloadId);
// The copy of the avatar named downloadId (the messenger's Avatars folder)
// in tmpFolder, made when it is not there yet and kept for later views; its
// path, or empty when the name is not a bare file name, the messenger holds
// no such avatar, or the copy could not be made: then why (the avatar
// unreadable, a full disk under tmpFolder, with the system's reason) goes
// into error, which stays empty otherwise.
QString CopyAvatar(const QString &dbPath, const QString &downloadId, const QString &tmpFolder,
                   QString *error = nullptr);

} // namespace viber

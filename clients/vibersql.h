#pragma once
// The messenger search without its window: the statement over the
// messenger's own tables (MessageInfo, Contact, ChatInfo), the rules by
// which a message is carried over into the agency's stores, and the checks
// applied before a link or a file is handed to the desktop.
#include "platform/ibreader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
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
//   5000 characters), THUMBNAILPATH, PAYLOADPATH, MESSAGESTATUS, CHATID,
//   NCHAT, NCONTACT, NCONTACT_MYNIK, NUMBERCONTACT, FOTOCONTACT (the
//   sender), NCONTACT2, NCONTACT_MYNIK2, NUMBERCONTACT2, FOTOCONTACT2 (the
//   other party: the first contact other than the sender who wrote in the
//   chat, found once per chat by PrepareParties) and its CONTACTID2.
// Every text the user typed is a bound "like" pattern with "%" and "_"
// taken literally (escape "\"); the connection's "like" folds letter case.
Statement SearchStatement(const Filter &f);

// Finds the other party of every chat once (one pass over the messages) and
// keeps it in the connection's temporary table ChatParties, which the search
// joins. The messenger's file is not written. Throws DbError.
void PrepareParties(const QSqlDatabase &db);

// Runs the search (PrepareParties first) on the messenger's connection and reads every row into
// out (field names upper case): the contacts' and the chat's texts are read
// once per contact and chat and shared by their rows. No read stays open on
// the messenger's file afterwards. Throws DbError.
void ReadSearch(const QSqlDatabase &db, const Statement &st, ibreader::Rows &out);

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
// path, or empty when the name is not a bare file name or the messenger
// holds no such avatar.
QString CopyAvatar(const QString &dbPath, const QString &downloadId, const QString &tmpFolder);

} // namespace viber

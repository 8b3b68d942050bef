#pragma once
// What the own-object browsers' commands do to the database and what they
// hand other windows, as plain functions of their inputs: deleting objects
// with their basket rows, the intermediaries' list, the text of a portfolio
// entry, the map address, the source page's link and the photo folders.
// Statements run on the data module's connection, every value bound.
#include "objects/ownquery.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ownactions {

// Deletes the objects and their basket rows in one transaction: either all
// go or, when the database refuses, nothing (false, *error for the user).
bool DeleteObjects(ownquery::Kind kind, const QList<qint64> &ids, QString *error);
// Whether a private advertisement of that id is stored; false on an error.
bool AdvertisementStored(qint64 id);
// Deletes the advertisement and its basket rows, in one transaction.
bool DeleteAdvertisement(qint64 id, QString *error);

// The numbers that go on (or off) the intermediaries' list: those of at
// least 7 characters, trimmed, in order.
QStringList IntermediaryNumbers(const QStringList &numbers);
// Lists the numbers; one already listed (or refused) is passed over.
// Committed. Returns how many were added.
int AddIntermediaries(const QStringList &numbers);
// Takes the numbers off the list in one transaction; false (nothing
// changed, *error) when the database refuses.
bool RemoveIntermediaries(const QStringList &numbers, QString *error);

// The entry text of a portfolio: the values joined by single blanks, at
// most 250 characters.
QString PortfolioText(const QStringList &parts);

// The address for the map: region, town (without "~"), street and house
// joined by ", "; false when the town is empty.
bool MapAddress(const QString &region, const QString &town, const QString &street, const QString &house,
                QString *address);

// The source advertisement's link as it may be opened: trimmed, http or
// https. Empty with *message (an information box) when it cannot be.
QString SourceLink(const QString &link, QString *message);

// The folders of saved photographs for an object: photoPath + number (each
// non-empty number) and photoPath + "ID_" + idinet (idinet above 0) that
// exist and lie below photoPath, in that order.
QStringList PhotoFolders(const QString &photoPath, const QStringList &numbers, qint64 idinet);

} // namespace ownactions

/*
 * Plays the mail service that takes a basket of objects and sends it to a client as a letter.
 * BasketReply is the way in: it checks the posted form, has ParseBasketXml turn the attached XML
 * into a BasketLetter and, if a folder is given, writes the letter there as an .eml file.
 * BasketEml builds that file, with small helpers that fold, quote or encode header text so it
 * stays ASCII within the line lengths of mail. No state is kept between requests.
 */
#include "support/basket_service.h"

#include "platform/cp1251.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QUuid>
#include <QXmlStreamReader>

namespace fakemail {

// Returns false with the reason in error. The letter is reset first, but after a failure it may
// hold what was read up to that point, so it is of use only when the result is true.
bool ParseBasketXml(const QByteArray &bytes, BasketLetter &out, QString &error)
{
    out = BasketLetter();
    // The text is decoded here; the reader then takes the declaration's
    // encoding as said.
    QXmlStreamReader x(cp1251::decode(bytes));
    bool info = false, client = false, inObject = false;
    while (!x.atEnd()) {
        x.readNext();
        // The ends of plain fields don't arrive here, because readElementText has already read
        // past them.
        if (x.isEndElement() && x.name() == QLatin1String("object")) {
            inObject = false;
            continue;
        }
        if (!x.isStartElement())
            continue;
        const QString n = x.name().toString();
        // info, client and object are entered without reading their text, so their children come
        // up in later rounds. Any other element goes through readElementText, which raises an
        // error if it finds a child element. A new container in the format therefore needs a
        // branch of its own here.
        if (n == QLatin1String("info")) {
            info = true;
            out.snum = x.attributes().value(QStringLiteral("snum")).toString();
            out.date = x.attributes().value(QStringLiteral("date")).toString();
        } else if (n == QLatin1String("client")) {
            client = true;
        } else if (n == QLatin1String("object")) {
            out.objects.append(QList<QPair<QString, QString>>());
            inObject = true;
        } else if (inObject) {
            const QString v = x.readElementText();
            // last() has an object to return, because inObject is set only after one was appended.
            // Fields keep the order of the file, and a repeated name is kept twice.
            out.objects.last().append({n, v});
        } else {
            const QString v = x.readElementText();
            if (n == QLatin1String("email_to")) out.emailTo = v;
            else if (n == QLatin1String("email_from")) out.emailFrom = v;
            else if (n == QLatin1String("n_from")) out.nFrom = v;
            else if (n == QLatin1String("n_client")) out.nClient = v;
            else if (n == QLatin1String("subject")) out.subject = v;
            else if (n == QLatin1String("komm_begin")) out.kommBegin = v;
            else if (n == QLatin1String("komm_end")) out.kommEnd = v;
        }
    }
    if (x.hasError()) {
        error = QStringLiteral("error: malformed basket file: ") + x.errorString();
        return false;
    }
    // Both elements are required, objects are not: a basket without any is accepted and answered
    // with "success: 0".
    if (!info || !client) {
        error = QStringLiteral("error: no <info> or <client> in the basket file");
        return false;
    }
    return true;
}

namespace {

bool Printable(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 126 || c.unicode() < 32)
            return false;
    return true;
}

// Text that is not plain ASCII as RFC 2047 encoded words, each at most 60
// characters (a character's UTF-8 bytes never split), joined by folding
// white space, so that no header line passes 78 characters.
QByteArray EncodedWords(const QString &text)
{
    // 36 is a multiple of 3, so a full word has no padding. With 10 characters before the Base64
    // and 2 after it, 48 come to 60. Twenty Cyrillic letters take 40 bytes and give two words, of
    // 36 and 4 bytes.
    constexpr int kChunk = 36;   // bytes of text in one word: 48 of Base64
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString ch(text.at(i));
        // Both halves of a surrogate pair are converted together; one half alone has no valid
        // UTF-8 form.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            ch += text.at(++i);
        const QByteArray bytes = ch.toUtf8();
        if (chunk.size() + bytes.size() > kChunk) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty() || words.isEmpty())
        words << chunk;
    QByteArray out;
    for (const QByteArray &w : words) {
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

// Unstructured text (the subject): ASCII as it is, folded at blanks before
// 78 characters; anything else as encoded words.
QByteArray HeaderText(const QString &text)
{
    QString t = text;
    // Line breaks become blanks first, as one left in the value would end the header line. Text
    // containing "=?" is encoded even when it is ASCII, or a mail reader could take it for an
    // encoded word.
    t.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!Printable(t) || t.contains(QStringLiteral("=?")))
        return EncodedWords(t);
    QByteArray out;
    int line = 9;   // "Subject: "
    for (const QString &word : t.split(QLatin1Char(' '))) {
        if (!out.isEmpty()) {
            // With 70 characters on the line, a word of 8 would make 79 with its blank, so it
            // starts a new line. The blank then opens that line, which marks it as a continuation.
            // A single word that is longer than the limit isn't split.
            if (line + 1 + word.size() > 78) {
                out += "\r\n";
                line = 0;
            }
            out += ' ';
            ++line;
        }
        out += word.toLatin1();
        line += int(word.size());
    }
    return out;
}

// A display name: plain ASCII without specials as it is, ASCII with
// specials (quotes, commas, ...) as a quoted string, anything else as
// encoded words.
QByteArray DisplayName(const QString &name)
{
    if (!Printable(name) || name.contains(QStringLiteral("=?")))
        return EncodedWords(name);
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    bool quote = false;
    for (const QChar c : name)
        quote = quote || specials.contains(c);
    if (!quote)
        return name.toLatin1();
    QByteArray out = "\"";
    // Inside the quotes just the quote and the backslash need a backslash before them. The cast to
    // char loses nothing, since the name was found to be printable ASCII above.
    for (const QChar c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += '\\';
        out += char(c.unicode());
    }
    return out + '"';
}

QByteArray Address(const QString &name, const QString &mail)
{
    QString m = mail;
    // Line breaks and angle brackets are taken out, so the address can't end the header line or
    // close its own brackets early.
    m.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    QString n = name.trimmed();
    n.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (n.isEmpty())
        return m.toUtf8();
    return DisplayName(n) + "\r\n <" + m.toUtf8() + ">";
}

// Gives the first field of that name, matched with its case. A missing field and an empty one look
// the same to the caller, and both are left out of the letter.
QString Field(const QList<QPair<QString, QString>> &o, const char *name)
{
    for (const auto &p : o)
        if (p.first == QLatin1String(name))
            return p.second;
    return QString();
}

} // namespace

// The time has to be in UTC, because the Date header gets a fixed +0000 and nothing is converted
// here.
QByteArray BasketEml(const BasketLetter &l, const QDateTime &now)
{
    QStringList body;
    body << l.kommBegin << QString();
    int i = 0;
    for (const auto &o : l.objects) {
        ++i;
        QStringList head;
        for (const char *f : {"AR_PR", "PLANIROVKA", "KOMNAT", "GOROD", "RAYON", "ULICA", "DOM"}) {
            const QString v = Field(o, f);
            if (!v.isEmpty())
                head << (QString::fromLatin1(f) == QLatin1String("KOMNAT") ? v + QStringLiteral(" комн.") : v);
        }
        QString line = QString::number(i) + QStringLiteral(". ") + head.join(QStringLiteral(", "));
        const QString price = Field(o, "CENA");
        if (!price.isEmpty())
            line += QStringLiteral(" — ") + price + QLatin1Char(' ') + Field(o, "VALUTA");
        body << line;
        for (const char *f : {"ETAZH", "S", "SUCH", "komm", "KOMMBASKET"}) {
            const QString v = Field(o, f);
            if (v.isEmpty())
                continue;
            // Each name in the loop above needs an entry here; without one its line would begin
            // with an empty caption.
            static const QHash<QString, QString> caption = {
                {QStringLiteral("ETAZH"), QStringLiteral("Этаж")}, {QStringLiteral("S"), QStringLiteral("Площадь")},
                {QStringLiteral("SUCH"), QStringLiteral("Участок")}, {QStringLiteral("komm"), QStringLiteral("Описание")},
                {QStringLiteral("KOMMBASKET"), QStringLiteral("Комментарий")}};
            body << QStringLiteral("   ") + caption.value(QString::fromLatin1(f)) + QStringLiteral(": ") + v;
        }
        body << QString();
    }
    body << l.kommEnd;
    QString text = body.join(QLatin1Char('\n'));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    QByteArray m;
    auto h = [&m](const char *name, const QByteArray &value) { m += name + QByteArray(": ") + value + "\r\n"; };
    h("From", Address(l.nFrom, l.emailFrom));
    h("To", Address(l.nClient, l.emailTo));
    h("Subject", HeaderText(l.subject));
    // The C locale keeps the day and month names in English, as the mail format needs, whatever
    // the system's language is.
    h("Date", QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() + " +0000");
    h("Message-ID", "<" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@basket.invalid>");
    h("MIME-Version", "1.0");
    h("Content-Type", "text/plain; charset=utf-8");
    h("Content-Transfer-Encoding", "base64");
    m += "\r\n";
    const QByteArray b64 = text.toUtf8().toBase64();
    // MIME allows 76 characters of Base64 on a line. A text of 200 is cut into 76, 76 and 48, as
    // mid stops at the end by itself.
    for (int i = 0; i < b64.size(); i += 76)
        m += b64.mid(i, 76) + "\r\n";
    return m;
}

FakeReply BasketReply(const FakeRequest &req, const QString &emlDir)
{
    if (req.method != QLatin1String("POST"))
        return FakeReply(QStringLiteral("error: POST expected"), 405);
    if (req.field(QStringLiteral("SNUM")).isEmpty())
        return FakeReply(QStringLiteral("error: no SNUM"));
    const FakePart *file = req.part(QStringLiteral("tavo[]"));
    if (!file || !file->isFile)
        return FakeReply(QStringLiteral("error: no basket file"));
    BasketLetter l;
    QString error;
    if (!ParseBasketXml(file->bytes, l, error))
        return FakeReply(error);
    if (!emlDir.isEmpty()) {
        QDir().mkpath(emlDir);
        QString snum;
        // The number comes from the posted file, so only its letters and digits go into the file
        // name: S-SPP-1 gives SSPP1. Slashes and dots, which could lead to another folder, drop
        // out.
        for (const QChar c : l.snum)
            if (c.isLetterOrNumber())
                snum += c;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QFile f(emlDir + QStringLiteral("/basket_") + snum + QLatin1Char('_') +
                now.toString(QStringLiteral("yyyyMMdd_hhmmsszzz")) + QStringLiteral(".eml"));
        // The file is opened before the letter is built, and a failure of either step is answered
        // with 500 instead of a success.
        if (!f.open(QIODevice::WriteOnly) || f.write(BasketEml(l, now)) < 0)
            return FakeReply(QStringLiteral("error: the letter was not written"), 500);
    }
    return FakeReply(QStringLiteral("success: ") + QString::number(l.objects.size()));
}

} // namespace fakemail

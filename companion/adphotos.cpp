/*
 * Finds the pictures of a web page and stores them under names and folders derived from their
 * addresses, telephone numbers and an ad id. A small tag reader yields the image addresses,
 * resolved against the page's base; further functions decide whether an address is taken, which
 * file name it gets, which folder it belongs in and which name is still free there. The download
 * goes to a scratch file, which gets its final name only after it decodes as a picture. No state
 * is kept between calls; the walk argument must be the same in each step, as it changes which
 * addresses and names are accepted.
 */
#include "companion/adphotos.h"

#include "app/service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace adphoto {

namespace {

// Just the five characters HTML treats as white space; QChar::isSpace would also split at a
// no-break space.
bool IsSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\f');
}

// Character references in an attribute value: the few named ones a page
// uses in addresses and the numeric ones.
QString DecodeEntities(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const struct { const char *name; char16_t ch; } named[] = {
        {"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u'\u00A0'},
    };
    QString out;
    out.reserve(text.size());
    // The text is read once and decoded characters are not looked at again, so "&amp;lt;" becomes
    // "&lt;" and not "<".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('&')) {
            out += c;
            continue;
        }
        const qsizetype semi = text.indexOf(QLatin1Char(';'), i + 1);
        // At most nine characters may stand between "&" and ";", enough for "#x10FFFF". This keeps
        // a bare "&" in a query from being paired with a distant semicolon.
        const QString ref = semi > i && semi - i <= 10 ? text.mid(i + 1, semi - i - 1) : QString();
        bool done = false;
        if (ref.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint code = ref.size() > 1 && (ref.at(1) == QLatin1Char('x') || ref.at(1) == QLatin1Char('X'))
                                  ? ref.mid(2).toUInt(&ok, 16)
                                  : ref.mid(1).toUInt(&ok, 10);
            // Only numbers within the Unicode range are converted; 0 and unreadable numbers leave
            // the reference as it was written.
            if (ok && code > 0 && code < 0x110000) {
                out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
                done = true;
            }
        } else if (!ref.isEmpty()) {
            for (const auto &n : named)
                if (ref.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
                    out += QChar(n.ch);
                    done = true;
                    break;
                }
        }
        // On success the loop goes on after the semicolon. Otherwise just the "&" is copied and
        // the characters after it follow as ordinary text.
        if (done)
            i = semi;
        else
            out += c;
    }
    return out;
}

// Attributes keep their order in the page and may repeat; their values are already decoded.
struct Tag {
    QString name;                               // lower case; "/name" for an end tag
    QList<QPair<QString, QString>> attributes;  // names lower case
};

// Reads the tag that starts at html[pos] == '<'; pos ends after its '>'.
Tag ReadTag(const QString &html, qsizetype &pos)
{
    Tag tag;
    qsizetype i = pos + 1;
    const qsizetype n = html.size();
    const qsizetype nameStart = i;
    // A slash belongs to the name only as its first character: "</a>" gives "/a", while "<br/>"
    // gives "br".
    while (i < n && !IsSpace(html.at(i)) && html.at(i) != QLatin1Char('>')
           && !(html.at(i) == QLatin1Char('/') && i > nameStart))
        ++i;
    tag.name = html.mid(nameStart, i - nameStart).toLower();
    while (i < n && html.at(i) != QLatin1Char('>')) {
        while (i < n && (IsSpace(html.at(i)) || html.at(i) == QLatin1Char('/')))
            ++i;
        if (i >= n || html.at(i) == QLatin1Char('>'))
            break;
        const qsizetype attrStart = i;
        while (i < n && !IsSpace(html.at(i)) && html.at(i) != QLatin1Char('=') && html.at(i) != QLatin1Char('>')
               && html.at(i) != QLatin1Char('/'))
            ++i;
        const QString attr = html.mid(attrStart, i - attrStart).toLower();
        while (i < n && IsSpace(html.at(i)))
            ++i;
        QString value;
        // An attribute without "=" is kept with an empty value, so <img alt> still lists "alt".
        if (i < n && html.at(i) == QLatin1Char('=')) {
            ++i;
            while (i < n && IsSpace(html.at(i)))
                ++i;
            if (i < n && (html.at(i) == QLatin1Char('"') || html.at(i) == QLatin1Char('\''))) {
                const QChar quote = html.at(i);
                // Jumping to the closing quote lets a value contain ">" without ending the tag. If
                // the quote is never closed, the value takes the rest of the page.
                const qsizetype end = html.indexOf(quote, i + 1);
                const qsizetype stop = end < 0 ? n : end;
                value = html.mid(i + 1, stop - i - 1);
                i = end < 0 ? n : end + 1;
            } else {
                const qsizetype valueStart = i;
                // An unquoted value may contain slashes, as in src=/a/b.jpg, so only white space
                // or ">" ends it.
                while (i < n && !IsSpace(html.at(i)) && html.at(i) != QLatin1Char('>'))
                    ++i;
                value = html.mid(valueStart, i - valueStart);
            }
        }
        // A stray "=" gives an empty name; its value has been read past and is dropped, so the
        // loop still moves forward.
        if (!attr.isEmpty())
            tag.attributes.append({attr, DecodeEntities(value)});
    }
    pos = i < n ? i + 1 : n;
    return tag;
}

// The first attribute of that name wins when it is repeated. An empty result can mean an empty
// value or none at all; present tells the two apart.
QString Attribute(const Tag &tag, const QString &name, bool *present = nullptr)
{
    for (const auto &a : tag.attributes)
        if (a.first == name) {
            if (present)
                *present = true;
            return a.second;
        }
    if (present)
        *present = false;
    return {};
}

bool IsHttp(const QUrl &url)
{
    const QString s = url.scheme().toLower();
    return (s == QLatin1String("http") || s == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

// Gives one entry per img tag in page order, and an empty text for a tag without a usable src, so
// positions in the list match the tags. Addresses of other schemes can be listed too; Download
// refuses them.
QStringList ImageSources(const QString &html, const QUrl &baseUrl)
{
    QStringList out;
    QUrl base = baseUrl;
    bool baseSeen = false;
    qsizetype pos = 0;
    const qsizetype n = html.size();
    while (pos < n) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), pos);
        if (lt < 0)
            break;
        // A comment is skipped as a whole, so images inside it are not listed; an unclosed one
        // ends the scan.
        if (html.mid(lt, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), lt + 4);
            pos = end < 0 ? n : end + 3;
            continue;
        }
        const QChar next = lt + 1 < n ? html.at(lt + 1) : QChar();
        // A "<" in running text, as in "a < b", opens no tag; the scan goes on behind it.
        if (!next.isLetter() && next != QLatin1Char('/') && next != QLatin1Char('!')) {
            pos = lt + 1;
            continue;
        }
        pos = lt;
        const Tag tag = ReadTag(html, pos);
        if (tag.name == QLatin1String("script") || tag.name == QLatin1String("style")
            || tag.name == QLatin1String("textarea") || tag.name == QLatin1String("title")) {
            // Their text is no markup: skip to the end tag.
            const qsizetype end = html.indexOf(QLatin1String("</") + tag.name, pos, Qt::CaseInsensitive);
            if (end < 0)
                break;
            // The scan resumes at the end tag itself, which is then read as "/script" and so does
            // not start another skip.
            pos = end;
            continue;
        }
        // The first base tag that has an href counts, and only for the images after it; a base
        // without href leaves the way open for a later one.
        if (tag.name == QLatin1String("base") && !baseSeen) {
            bool present = false;
            const QString href = Attribute(tag, QStringLiteral("href"), &present).trimmed();
            if (present) {
                baseSeen = true;
                base = baseUrl.resolved(QUrl(href));
            }
        } else if (tag.name == QLatin1String("img")) {
            const QString src = Attribute(tag, QStringLiteral("src")).trimmed();
            out << (src.isEmpty() ? QString() : base.resolved(QUrl(src)).toString(QUrl::FullyEncoded));
        }
    }
    return out;
}

// Letters and digits of every script are kept, so Cyrillic names survive; spaces and slashes are
// dropped. "..a b/c.jpg" becomes "abc.jpg". The result may be empty, which callers have to handle.
QString SafeName(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.isDigit() || c.isLetter() || c == QLatin1Char('+') || c == QLatin1Char('_') || c == QLatin1Char('.')
            || c == QLatin1Char('-'))
            out += c;
    // No hidden names, and never "." or "..".
    qsizetype dots = 0;
    while (dots < out.size() && out.at(dots) == QLatin1Char('.'))
        ++dots;
    return out.mid(dots);
}

Image Take(const QString &url, int number, Walk walk)
{
    Image img;
    const qsizetype dot = url.lastIndexOf(QLatin1Char('.'));
    const QString ext = (dot < 0 ? url : url.mid(dot + 1)).toUpper();
    const bool php = url.contains(QLatin1String("php"));
    // A slash after the last dot means that the last part of the address has no extension:
    // "a.b/c/12" gives "B/C/12". Such an address is taken as a picture, as is one containing
    // "php".
    const bool noDot = ext.contains(QLatin1Char('/'));
    img.taken = php || noDot || ext == QLatin1String("GIF") || ext == QLatin1String("JPG") || ext == QLatin1String("JPEG")
             || (walk == Walk::Save && ext == QLatin1String("IMAGE_JPEG"));
    // An address that is not taken, such as one ending in ".png", returns with an empty fileName.
    if (!img.taken)
        return img;
    const QString name = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    QString file;
    if (noDot || php) {
        // The number keeps names apart that would otherwise be alike: "a.b/c/12" as picture 3
        // becomes "12_3.jpg".
        file = name + QLatin1Char('_') + QString::number(number) + QLatin1String(".jpg");
    } else {
        file = name;
        if (walk == Walk::Save)
            file.replace(QLatin1String(".image_jpeg"), QLatin1String(".jpg"));
    }
    // Separators become underscores before SafeName would drop them, so the parts stay readable:
    // "img.php?id=5&n=2" as picture 3 ends as "img_id_5_n_2_3.jpg".
    file.replace(QLatin1Char('?'), QLatin1Char('_'));
    file.replace(QLatin1Char('&'), QLatin1Char('_'));
    file.replace(QLatin1Char('='), QLatin1Char('_'));
    file.remove(QLatin1String(".php"));
    if (walk == Walk::Save)
        file.replace(QLatin1Char(';'), QLatin1Char('_'));
    // Whatever else the address held ("%", ";", ...) is left out of the name.
    file = SafeName(file);
    if (file.isEmpty())
        file = QStringLiteral("foto_%1.jpg").arg(number);
    img.fileName = file;
    return img;
}

// Tries the ad's own folder, then an existing folder of one of the first four numbers, then a new
// one for the first number, and finally the root. The result ends with "/"; an empty root gives an
// empty result and creates nothing.
QString ChooseFolder(const QString &root, const QStringList &tels, const QString &adId, Walk walk)
{
    if (root.isEmpty())
        return {};
    QString top = root;
    if (!top.endsWith(QLatin1Char('/')))
        top += QLatin1Char('/');
    QStringList names;
    // value gives an empty text past the end of the list, so fewer than four numbers are fine.
    for (int i = 0; i < 4; ++i)
        names << SafeName(tels.value(i).trimmed());
    const QString id = SafeName(adId.trimmed());
    auto below = [&](const QString &name) { return top + name; };

    QString folder;
    // The ad id is used only in a Save walk without a first number. If its folder cannot be made,
    // the choice falls through to the steps below.
    if (walk == Walk::Save && names.at(0).isEmpty() && !id.isEmpty()) {
        const QString ad = below(QStringLiteral("ID_") + id);
        if (QFileInfo(ad).isDir() || QDir().mkpath(ad))
            folder = ad;
    }
    // An existing folder of a later number is preferred to creating one for the first, which keeps
    // the pictures of one contact together.
    for (int i = 0; folder.isEmpty() && i < 4; ++i)
        if (!names.at(i).isEmpty() && QFileInfo(below(names.at(i))).isDir())
            folder = below(names.at(i));
    if (folder.isEmpty() && !names.at(0).isEmpty())
        folder = below(names.at(0));
    if (folder.isEmpty())
        folder = top;
    QDir().mkpath(folder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// The name is free only at the moment of the test; Download checks again before it gives the file
// its name.
QString FreeName(const QString &folder, const QString &fileName, Walk walk)
{
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const bool jpg = fileName.contains(QLatin1String(".jpg"))
                  || (walk == Walk::Save && fileName.contains(QLatin1String(".image_jpeg")));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot at the very start does not begin an extension, so ".abc" is all stem.
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString ext = dot > 0 ? fileName.mid(dot) : QString();
    QString name = fileName;
    for (int n = 1; QFileInfo::exists(dir + name); ++n) {
        if (jpg) {
            const QString suffix = QLatin1Char('_') + QString::number(n) + QLatin1String(".jpg");
            // Here the suffix is added to the name of the round before, so the tries run "a.jpg",
            // "a_1.jpg", "a_1_2.jpg". Other types start from the stem each time: "a.gif",
            // "a_1.gif", "a_2.gif".
            name.replace(QLatin1String(".jpg"), suffix);
            if (walk == Walk::Save)
                name.replace(QLatin1String(".image_jpeg"), suffix);
        } else {
            name = stem + QLatin1Char('_') + QString::number(n) + ext;
        }
    }
    return name;
}

// On failure error, if given, receives the reason and image is left untouched; on success error is
// not written, so callers should go by the return value.
bool Download(const QString &url, const QString &path, QString *error, QImage *image, const picture::Fit &fit,
              const QObject *owner)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Strict parsing refuses a malformed address instead of repairing it.
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || !IsHttp(address))
        return fail(QStringLiteral("адрес не является веб-адресом"));
    // The bytes go into a scratch file beside the target as they arrive.
    const QString scratch = path + QStringLiteral(".part");
    svc::Options o;
    o.profile = svc::Profile::Browser;
    o.maxBytes = kMaxPhotoBytes;
    o.toFile = scratch;
    o.allowEmpty = true;   // an empty file is refused below as a picture
    o.owner = owner;
    const svc::Reply r = svc::GetUrl(address, o);
    if (!r.ok)
        return fail(r.error);
    // Only a picture that decodes whole is kept; for the check alone a
    // small decode is enough.
    picture::Options po;
    // The caller's fit applies only when the decoded image is wanted.
    po.fit = image ? fit : picture::Within(QSize(256, 256));
    picture::Loaded p = picture::ReadFile(scratch, po);
    if (!p.ok()) {
        QFile::remove(scratch);
        return fail(p.error);
    }
    // A file that has appeared under the name meanwhile is kept and the new one is dropped. The
    // scratch file lies in the same folder, so the rename need not copy between disks.
    if (QFileInfo::exists(path) || !QFile::rename(scratch, path)) {
        QFile::remove(scratch);
        return fail(QStringLiteral("файл не записан"));
    }
    // Handed over last, so the caller gets an image only when its file is in place.
    if (image)
        *image = std::move(p.image);
    return true;
}

} // namespace adphoto

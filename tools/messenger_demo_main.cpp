// Writes a demonstration messenger database, so that "Мой Viber" can be
// tried without the messenger: chats of an agency's town, their members with
// avatars, a few dozen messages of the last days, some with pictures.
//
//   velmora-messenger-demo FOLDER      (writes FOLDER/viber.db, Avatars/, Pictures/)
#include "tools/messengerdb.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cstdio>

namespace {

// A small drawing of a house (or a flat's window) in the given colours.
QImage Picture(int w, int h, const QColor &wall, const QColor &roof, bool house)
{
    // Every coordinate is a fraction of w and h, so one scene serves both the full picture and the
    // thumbnail. Products are multiplied before they are divided, which keeps the rounding error
    // under one pixel.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(200, 225, 250));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The ground goes in before the building, whose lower edge overlaps it. At 480 high the grass
    // starts at 360 and the house wall ends at 240 + 160 = 400.
    p.fillRect(0, h * 3 / 4, w, h / 4, QColor(110, 170, 90));
    if (house) {
        p.fillRect(w / 4, h / 2, w / 2, h / 3, wall);
        p.setBrush(roof);
        p.setPen(Qt::NoPen);
        // The roof runs from w/5 to 4w/5 while the wall runs from w/4 to 3w/4. At 640 wide that is
        // 128 to 512 over 160 to 480, so the eaves stand out 32 pixels on each side.
        p.drawPolygon(QPolygon({QPoint(w / 5, h / 2), QPoint(w / 2, h / 5), QPoint(w * 4 / 5, h / 2)}));
        // The door ends level with the wall, since 13/20 + 11/60 = 5/6 = 1/2 + 1/3. At 480 high
        // that is 312 + 88 = 400.
        p.fillRect(w * 9 / 20, h * 13 / 20, w / 10, h * 11 / 60, QColor(90, 60, 30));
    } else {
        p.fillRect(w / 6, h / 8, w * 2 / 3, h * 5 / 8 + h / 8, wall);
        // Four rows of three windows take the roof colour, as a block of flats shows no roof. At
        // 640 wide the columns start at 141, 283 and 425, each 71 wide, inside a wall that spans
        // 106 to 532.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                p.fillRect(w / 6 + w / 18 + c * w * 2 / 9, h / 8 + h / 30 + r * h * 3 / 20, w / 9, h / 12, roof);
    }
    return img;
}

// A round avatar with the person's initial.
QImage Avatar(const QString &letter, const QColor &colour)
{
    // This format has no alpha channel, and neither has the JPEG it is saved as, so the corners
    // around the circle are filled with white.
    QImage img(96, 96, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(4, 4, 88, 88);
    QFont f = p.font();
    // A size in pixels keeps the letter at half the image's height, whatever resolution the
    // platform reports.
    f.setPixelSize(48);
    f.setBold(true);
    p.setFont(f);
    // Text is drawn with the pen, which was switched off for the circle. Without this line no
    // letter would appear.
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 96, 96), Qt::AlignCenter, letter);
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen while the application object is constructed, so the variable
    // must be set before that. Offscreen lets the tool draw without a display, and a value already
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Counted after the application object exists, because Qt takes its own options out of argc
    // and argv.
    if (argc < 2) {
        std::fprintf(stderr, "usage: velmora-messenger-demo FOLDER\n");
        return 2;
    }
    // The path is made absolute because the picture paths go into the database as text and must
    // hold from any working directory.
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + QLatin1Char('/');
    // Also makes FOLDER itself, which must exist before SQLite can create the database in it.
    QDir().mkpath(folder + QStringLiteral("Avatars"));
    QDir().mkpath(folder + QStringLiteral("Pictures"));

    // Row i becomes contact i + 1. Row 0 is the agency itself, the sender of each message below
    // with a status above 0. The avatar is both the file name in Avatars and the stored
    // DownloadID; nullptr means no picture.
    struct Person { const char *nik, *name, *number, *avatar; QColor colour; };
    const Person people[] = {
        {"Я", "Агентство Велмора", "+380441234567", nullptr, QColor()},
        {"Ирина (хозяйка Подол)", "Ирина", "+380501234567", "a1f3c9", QColor(200, 80, 80)},
        {"Сергей покупатель", "Сергей", "+380671112233", "b72e10", QColor(60, 120, 200)},
        {"Ольга риелтор", "Ольга Петровна", "+380931234500", "c0d4e5", QColor(150, 90, 180)},
        {"Андрей", "Андрей Ковальчук", "+380505556677", "d9a8b7", QColor(40, 150, 110)},
        {"Марина склад", "Марина", "+380682223344", nullptr, QColor()},
        {"Виктор дача", "Виктор", "+380977778899", "e1f2a3", QColor(220, 140, 40)},
        {"Наталья", "Наталья", "+79161234567", "f0e1d2", QColor(90, 90, 90)},
    };
    // The index is the ChatID, so slot 0 stays empty and is skipped when the chats are written.
    const char *chats[] = {nullptr, "Аренда Киев", "Продажа недвижимости Киев", "Дачи и участки",
                           "Коммерческая недвижимость", "Ирина", "Сергей"};

    // contact is a zero-based row of people, but chat is the ChatID as stored. Reordering people
    // therefore changes who wrote what. A picture is "house", or any other text for a flat, or
    // nullptr for none.
    struct Message { int contact; int chat; int status; const char *body; const char *picture; };
    const Message messages[] = {
        {0, 1, 2, "Добрый день! Агентство Велмора, подберем квартиру в аренду без комиссии.", nullptr},
        {1, 1, 0, "Сдам 1-комн. квартиру на Подоле, 12000 грн, хозяйка. Ремонт, мебель.", "flat"},
        {2, 1, 0, "Сниму квартиру 2-комн. возле метро Лукьяновская, до 15000 грн.", nullptr},
        {3, 1, 0, "Ищет квартиру семья с ребенком, Оболонь, на длительный срок.", nullptr},
        {4, 1, 0, "Сдается комната студенту, Соломенка, 4000 грн.", nullptr},
        {1, 5, 0, "Здравствуйте, квартира на Подоле еще свободна, можно смотреть в субботу.", nullptr},
        {0, 5, 1, "Спасибо, Ирина! Приведем клиента в субботу в 11:00.", nullptr},
        {2, 6, 0, "Куплю дачу под Киевом до 20000 у.е., можно без ремонта.", nullptr},
        {0, 6, 2, "Сергей, есть два варианта дач в Ирпене, пришлю фото.", nullptr},
        {6, 3, 0, "Продам дачу в Козине, 8 соток, дом 60 м2, сад.", "house"},
        {6, 3, 0, "Дача: фото участка и дома, торг уместен.", "house"},
        {7, 3, 0, "Куплю участок под застройку, Бровары или Бортничи.", nullptr},
        {4, 3, 0, "Продам участок 10 соток в Буче, госакт, свет рядом.", nullptr},
        {5, 4, 0, "Сдам склад 300 м2, рампа, охрана, Троещина.", "house"},
        {3, 4, 0, "Продам офис 85 м2 в центре, отдельный вход.", "flat"},
        {5, 4, 0, "Продам дом и склад в Вишневом, все документы готовы.", "house"},
        {2, 4, 0, "Нужен офис в аренду 40-60 м2, Печерск.", nullptr},
        {3, 2, 0, "Продам 3-комн. квартиру, Печерск, 120 м2, 210000 у.е.", "flat"},
        {1, 2, 0, "Продам квартиру 2-комн., Подол, 78000 у.е., без посредников.", "flat"},
        {7, 2, 0, "Запрос: 1-комн. квартира в новостройке до 50000 у.е.", nullptr},
        {4, 2, 0, "Продается дом в Гостомеле, 150 м2, участок 10 соток.", "house"},
        {2, 2, 0, "КУПЛЮ квартиру на Оболони, рассмотрю варианты с ремонтом.", nullptr},
        {0, 2, 2, "Новые объекты агентства: квартира на Подоле и дом в Гостомеле, звоните!", nullptr},
        {6, 2, 0, "Обменяю дачу на квартиру в Киеве, с доплатой.", nullptr},
        {3, 1, 0, "Снимет квартиру пара без животных, Голосеево, до 13000 грн.", nullptr},
        {1, 1, 0, "Сдам гостинку на Виноградаре посуточно и на длительный срок.", "flat"},
        {5, 4, 0, "Спрос на склады растет: ищу помещение 100-200 м2 для клиента.", nullptr},
        {4, 2, 0, "Продам гараж возле дома на Позняках, 9000 у.е.", nullptr},
        {7, 1, 0, "нужна квартира на месяц, Левый берег, срочно", nullptr},
        {2, 6, 0, "Жду фото дач, спасибо!", nullptr},
        {0, 6, 2, "Отправил, смотрите вложения.", "house"},
        {3, 2, 0, "Продам квартиру 1-комн., Дарница, 45000 у.е., документы готовы.", "flat"},
    };

    messengerdb::Writer w(folder + QStringLiteral("viber.db"), QStringLiteral("demo"));
    for (int i = 0; i < int(std::size(people)); ++i) {
        const Person &p = people[i];
        // The format is given by name because the file name has no extension to tell it from.
        if (p.avatar)
            Avatar(QString::fromUtf8(p.name).left(1), p.colour)
                .save(folder + QStringLiteral("Avatars/") + QLatin1String(p.avatar), "JPG");
        w.contact(i + 1, QString::fromUtf8(p.nik), QString::fromUtf8(p.name), QString::fromLatin1(p.number),
                  p.avatar ? QString::fromLatin1(p.avatar) : QString());
    }
    for (int c = 1; c < int(std::size(chats)); ++c)
        w.chat(c, QString::fromUtf8(chats[c]));
    // The first event of the account, never listed.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Rows lie three hours apart, oldest first. With 32 rows the first is 96 hours old and the
    // last 3, and the account event comes before them at 99 hours. The 64-bit factor keeps longer
    // lists from overflowing an int, which would happen near 199 steps.
    const int n = int(std::size(messages));
    w.message(1, now - qint64(n + 1) * 3 * 3600 * 1000, 1, QStringLiteral("Аккаунт создан"), 1, 1);
    const QColor walls[] = {QColor(230, 200, 160), QColor(200, 200, 210), QColor(240, 220, 190)};
    const QColor roofs[] = {QColor(170, 60, 40), QColor(80, 100, 140), QColor(120, 70, 50)};
    for (int i = 0; i < n; ++i) {
        const Message &m = messages[i];
        // Event 1 is taken by the account entry, so row 0 gets id 2. The id also names the picture
        // files: row 1 has photo_3.jpg and thumb_3.jpg.
        const qint64 id = i + 2;
        QString thumb, full;
        if (m.picture) {
            const bool house = qstrcmp(m.picture, "house") == 0;
            const QColor wall = walls[i % 3], roof = roofs[i % 3];
            full = folder + QStringLiteral("Pictures/photo_%1.jpg").arg(id);
            thumb = folder + QStringLiteral("Pictures/thumb_%1.jpg").arg(id);
            Picture(640, 480, wall, roof, house).save(full, "JPG");
            // Drawn anew at a quarter of the size instead of scaled down; both sizes are 4:3, so
            // the scenes match.
            Picture(160, 120, wall, roof, house).save(thumb, "JPG");
        }
        w.message(id, now - qint64(n - i) * 3 * 3600 * 1000, m.contact + 1, QString::fromUtf8(m.body), m.chat,
                  m.status, thumb, full);
    }
    // Committed before the path is printed, so a path on the output means that the database is
    // complete.
    w.finish();
    std::printf("%s\n", qPrintable(folder + QStringLiteral("viber.db")));
    return 0;
}

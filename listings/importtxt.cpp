/*
 * Imports advertisements pasted as text, one a line, into the database, and shows the window that
 * drives the import. A line passes through ParseTxtAdLine, which cuts out up to four telephones,
 * then through the recent-number look-up and DetectPropertyType, and is written by a stored
 * procedure together with its seen numbers. ImportTxtLines knows nothing of the window: it reports
 * through hooks and returns counts and messages. SpeedButton1Click supplies the hooks, keeps the
 * event loop turning during the run and shows the result. The flags m_running and m_closeAsked put
 * off a close until the import has let go of the window.
 */
#include "listings/importtxt.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "platform/fbstatement.h"
#include "platform/fbtransaction.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

TfImportTXT *fImportTXT = nullptr;

// A text made wholly of c gives an empty string; with '0' as c, "0070" becomes "70", since the
// characters after the first different one are kept.
QString TrimLeadingChar(const QString &text, QChar c)
{
    int i = 0;
    while (i < text.size() && text[i] == c)
        ++i;
    return text.mid(i);
}

// Empty pieces are dropped, so "a,,b," split at the comma gives two strings and not four.
QStringList SplitByChar(const QString &text, QChar c)
{
    return text.split(c, Qt::SkipEmptyParts);
}

QString ExtractPhoneDigits(const QString &word)
{
    QString d;
    for (QChar ch : word)
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            d += ch;
    // A number of 11 digits that begins with 7 gets a plus and becomes 12 characters long, which
    // is the length ParseTxtAdLine then measures. A number of any other length or first digit
    // stays as bare digits.
    if (d.size() == 11 && d[0] == QLatin1Char('7'))
        d.prepend(QLatin1Char('+'));
    return d;
}

// The rules are tried from the top and the first word found decides, so their order is part of the
// result. The comparison heeds case. For example "Продам дом, участок 6 соток" gives "уч", because
// "участок" stands in an earlier rule than "дом,". With no word found the type is an empty string.
QString DetectPropertyType(const QString &text)
{
    struct Rule {
        QString type;
        QStringList words;
    };
    // "уч" and "дом" appear twice on purpose of order: "часть дома, ИЖС, газ" meets "ИЖС," before
    // "часть дома" and so gives "уч". Joining the rules of one type would change such answers.
    static const Rule rules[] = {
        {QStringLiteral("кв"),
         {QStringLiteral("1/5"), QStringLiteral("2/5"), QStringLiteral("3/5"), QStringLiteral("4/5"), QStringLiteral("5/5"),
          QStringLiteral("кварт"), QStringLiteral("лоджия"), QStringLiteral("эт. дома"), QStringLiteral("балкон застеклен")}},
        {QStringLiteral("уч"), {QStringLiteral("дачный"), QStringLiteral("участок")}},
        {QStringLiteral("дом"), {QStringLiteral("дом под отделку"), QStringLiteral("дом,")}},
        {QStringLiteral("уч"), {QStringLiteral("ИЖС,")}},
        {QStringLiteral("дом"), {QStringLiteral("часть дома"), QStringLiteral("пол дома"), QStringLiteral("1/2 дома")}},
    };
    for (const Rule &rule : rules)
        for (const QString &w : rule.words)
            if (text.contains(w))
                return rule.type;
    return QString();
}

TxtAdLine ParseTxtAdLine(const QString &line)
{
    TxtAdLine r;
    r.message = line.trimmed().remove(QLatin1Char('*'));
    // One pass over the text: ",", "/", ";", "." and "8(" end a word, "(",
    // ")" and "-" are dropped, and the digits of each word (its other
    // characters left out) are a candidate number.
    int n = 0;
    QString digits;
    auto endWord = [&] {
        // Separators often follow one another, as in ", ", and then there is no word to end.
        if (digits.isEmpty())
            return;
        const QString d = ExtractPhoneDigits(digits);
        digits.clear();
        // A run of digits wider than the telephone columns is no telephone
        // (an order number, a pasted code): it is left out, as the phone
        // check leaves it out, and the line is stored without it.
        if (d.size() >= 6 && d.size() <= kTxtPhoneWidth && !d.contains(QLatin1String("000")))
            r.phones[n++] = d;
    };
    const QString &m = r.message;
    // The test of n runs before each character, and one character ends at most one word, so
    // phones[n++] stays within the four entries. Numbers after the fourth are not read.
    for (qsizetype i = 0; i < m.size() && n < 4; ++i) {
        const char16_t c = m[i].unicode();
        // A space ends a word as well. Letters do not: they are passed over, so digits on both
        // sides of a letter join into one candidate.
        if (c == u' ' || c == u',' || c == u'/' || c == u';' || c == u'.') {
            endWord();
        } else if (c == u'8' && i + 1 < m.size() && m[i + 1] == QLatin1Char('(')) {
            // The 8 is left out and the bracket skipped, so "8(495)123-45-67" gives the ten digits
            // 4951234567. An 8 without a bracket after it is an ordinary digit.
            endWord();
            ++i;
        } else if (c >= u'0' && c <= u'9') {
            digits += QChar(c);
        }
    }
    // The last word has no separator behind it and is ended here. With four numbers already found
    // a fifth would be written past the array.
    if (n < 4)
        endWord();
    return r;
}

TxtImportResult ImportTxtLines(QSqlDatabase &db, const QStringList &lines, const QDate &date, bool rent,
                               const TxtImportHooks &hooks)
{
    TxtImportResult res;
    const QDateTime when(date, QTime(0, 0));
    // Taken once, so every line of the import is measured against the same limit.
    const QDateTime since = RecentPhoneSince();
    // The lines and their seen numbers are written in a transaction of the
    // import's own, started before the statements are prepared, so every
    // commit below makes a line lasting together with its seen numbers. The
    // look-ups of a number's recent advertisements read what is committed,
    // in a read-only transaction beside it.
    fbsql::Transaction tr(db);
    fbsql::Transaction look(db);
    fbsql::Statement sp, seen, recent;
    try {
        tr.start();
        look.start(fbtx::ReadOnlyParameters());
        sp.prepare(tr, QStringLiteral("select NEW_ID from INET_I(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        seen.prepare(tr, QString::fromLatin1(kSeenPhoneSql));
        recent.prepare(look, QString::fromLatin1(kRecentPhoneSql));
    } catch (const DbError &e) {
        res.messages << DbErrorWithHead(QStringLiteral("Ошибка:"), e.text());
        res.failed = true;
        return res;
    }
    // Lines written since the last commit. Throughout the import res.stored equals res.committed
    // plus this number.
    int pendingStored = 0;
    auto commit = [&]() -> bool {
        try {
            tr.commit();
            res.committed += pendingStored;
            pendingStored = 0;
        } catch (const DbError &e) {
            // The lines of the failed transaction are taken back out of stored, so the result does
            // not count lines that were not kept.
            res.stored -= pendingStored;
            pendingStored = 0;
            res.messages << DbErrorWithHead(QStringLiteral("Ошибка:"), e.text());
            res.failed = true;
            return false;
        }
        if (hooks.committed)
            hooks.committed(res.committed);
        return true;
    };
    res.messages.reserve(lines.size() + 1);
    // The list goes whole to the prepared select, so its size and order must match the
    // placeholders there. It is reused from line to line: entries 0 to 4, 7 and 13 are set anew
    // for each stored line, the others set here hold for the whole import.
    QVariantList values(24);
    values[5] = QString();   // LINK
    values[8] = rent ? 1 : 0;
    values[9] = rent ? 0 : 1;
    values[6] = when;
    for (int i = 0; i < lines.size(); ++i) {
        try {
            // The commit at the foot of the loop ends the transaction, and the next one is started
            // only when there is another line to write.
            if (!tr.active())
                tr.start();
        } catch (const DbError &e) {
            res.messages << DbErrorWithHead(QStringLiteral("Ошибка:"), e.text());
            res.failed = true;
            break;
        }
        const TxtAdLine l = ParseTxtAdLine(lines[i]);
        // The line is listed before anything is tried with it, so an error message for it stands
        // right under it.
        res.messages << l.message + QLatin1Char('#') + l.phones[0] + QLatin1Char(' ') + l.phones[1] + QLatin1Char(' ')
                + l.phones[2] + QLatin1Char(' ') + l.phones[3];
        try {
            int old = 0;
            // One recently advertised number is enough to mark the whole line as old; the
            // remaining numbers are then not looked up.
            for (const QString &p : l.phones)
                if (PhoneAdvertisedRecently(recent, look, p, since)) {
                    old = 1;
                    break;
                }
            // A message of 20 characters or fewer, blank lines included, is listed and counted in
            // done but not stored, and its numbers are not recorded. A longer one is stored even
            // if no telephone was found in it.
            if (l.message.size() > 20) {
                values[0] = l.message.left(250);
                for (int k = 0; k < 4; ++k)
                    values[1 + k] = l.phones[k];
                values[7] = old;
                // The type is sought in the whole message, not in the 250 characters stored, so a
                // word beyond the cut still counts.
                values[13] = DetectPropertyType(l.message);
                sp.execute(tr, values);
                // The procedure inserts when its row is fetched.
                sp.next();
                sp.close();
                ++res.stored;
                ++pendingStored;
                for (const QString &p : l.phones)
                    RecordSeenPhone(seen, tr, p);
            }
        } catch (const DbError &e) {
            // The exception may have come between execute and the close above, so the statement is
            // closed here before the next line uses it.
            sp.close();
            res.messages << QStringLiteral("Ошибка:") + l.message + QStringLiteral(" (") + e.text() + QStringLiteral(")");
        }
        res.done = i + 1;
        const bool goOn = !hooks.progress || hooks.progress(i + 1);
        if ((i % 500 == 0 || !goOn) && !commit())
            break;
        if (!goOn) {
            // A stop asked for at the very last line cut nothing off and is not reported as one.
            res.stopped = i + 1 < lines.size();
            break;
        }
    }
    // Commits the lines since the last full step: of 1200 lines, the last 199.
    if (tr.active())
        commit();
    return res;
}

// --- the window --------------------------------------------------------------------

namespace {
// The message list holds an item for every pasted line, tens of thousands.
// Laid out one by one, each text shaped to learn its width, they took a
// tenth of the import's time. The items are single lines of one font, so
// they share one size: that of the widest text, which is found by adding up
// the widths of its characters (looked up once each) instead of shaping
// every text; the sum is never short of the shaped width, which kerning
// only narrows.
class MessageLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void measure(const QStringList &texts, const QFont &font)
    {
        const QFontMetrics fm(font);
        QHash<char16_t, int> advance;
        int widest = 0;
        // Stays -1 for an empty list, which makes sizeHint fall back to each item's own size.
        m_widest = -1;
        for (int i = 0; i < texts.size(); ++i) {
            int w = 0;
            for (const QChar c : texts[i]) {
                auto it = advance.find(c.unicode());
                if (it == advance.end())
                    it = advance.insert(c.unicode(), fm.horizontalAdvance(c));
                w += *it;
            }
            if (m_widest < 0 || w > widest) {
                widest = w;
                m_widest = i;
            }
        }
        // The sum of the characters may exceed the shaped width of the same text; the difference
        // is added back, with one average character to spare. With a sum of 410, a shaped width of
        // 400 and an average of 7, the extra is 17.
        m_extra = m_widest < 0 ? 0 : std::max(0, widest - fm.horizontalAdvance(texts[m_widest])) + fm.averageCharWidth();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QAbstractItemModel *model = index.model();
        // The measured row may lie outside the model while the list is being refilled, as measure
        // runs before the old items are cleared.
        if (m_widest < 0 || !model || m_widest >= model->rowCount())
            return QStyledItemDelegate::sizeHint(option, index);
        QSize size = QStyledItemDelegate::sizeHint(option, model->index(m_widest, 0));
        size.rwidth() += m_extra;
        return size;
    }

private:
    int m_widest = -1;   // the row of the widest text
    int m_extra = 0;     // added to its shaped size
};

// A message as one line of the list.
QString ListLine(const QString &message)
{
    QString line = message;
    // Each break or tab becomes one space, because the shared item size holds only for single
    // lines and an error text may have several.
    for (QChar &c : line)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return line;
}
} // namespace

// The texts are measured before they are added, as the list asks for the size while laying the
// items out. The row found by measure fits the list because both get the same lines in the same
// order.
void TfImportTXT::ShowMessages(const QStringList &messages)
{
    QStringList lines;
    lines.reserve(messages.size());
    for (const QString &m : messages)
        lines << ListLine(m);
    static_cast<MessageLineDelegate *>(m_listDelegate)->measure(lines, lst1->font());
    lst1->clear();
    lst1->addItems(lines);
    lst1->scrollToBottom();
}

TfImportTXT::TfImportTXT(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fImportTXT"));
    // Closing destroys the window, which is why closeEvent must refuse while an import runs.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Импортирование из текстового формата информации"));
    PageControl1 = new QTabWidget(this);
    auto *work = new QWidget;
    btn1 = new QPushButton(QStringLiteral("Вставить из буфера"), work);
    SpeedButton1 = new QPushButton(QStringLiteral("Импортировать"), work);
    d1 = new QDateEdit(QDate::currentDate(), work);
    d1->setObjectName(QStringLiteral("d1"));
    d1->setCalendarPopup(true);
    d1->setDisplayFormat(QString::fromLatin1(kShortDateFormat));
    ar = new QRadioButton(QStringLiteral("Аренда"), work);
    pr = new QRadioButton(QStringLiteral("Продажа"), work);
    memo1 = new QPlainTextEdit(work);
    memo1->setObjectName(QStringLiteral("memo1"));
    memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    ProgressBar1 = new QProgressBar(work);
    auto *msgBox = new QGroupBox(QStringLiteral("Сообщения"), work);
    lst1 = new QListWidget(msgBox);
    lst1->setObjectName(QStringLiteral("lst1"));
    m_listDelegate = new MessageLineDelegate(lst1);
    lst1->setItemDelegate(m_listDelegate);
    lst1->setUniformItemSizes(true);
    auto *ml = new QVBoxLayout(msgBox);
    ml->addWidget(lst1);
    auto *top = new QHBoxLayout;
    top->addWidget(btn1);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("Дата"), work));
    top->addWidget(d1);
    top->addSpacing(12);
    top->addWidget(ar);
    top->addWidget(pr);
    top->addSpacing(12);
    top->addWidget(SpeedButton1);
    top->addStretch();
    auto *wl = new QVBoxLayout(work);
    wl->addLayout(top);
    wl->addWidget(memo1, 3);
    wl->addWidget(ProgressBar1);
    wl->addWidget(msgBox, 2);
    PageControl1->addTab(work, QStringLiteral("Обработка"));
    auto *help = new QTextBrowser;
    help->setPlainText(QStringLiteral(
        "Окно загружает в базу любые текстовые объявления о недвижимости для их последующего анализа.\n"
        "Каждое объявление должно располагаться в одной строке.\n\n"
        "1. Откройте файл с объявлениями.\n"
        "2. Выделите все объявления и скопируйте их.\n"
        "3. Нажмите кнопку \"Вставить из буфера\".\n"
        "4. Укажите дату, под которой объявления будут сохранены, и тип: Аренда или Продажа.\n"
        "5. Нажмите кнопку \"Импортировать\".\n"
        "6. Дождитесь окончания обработки."));
    PageControl1->addTab(help, QStringLiteral("Инструкция"));
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(PageControl1);
    connect(btn1, &QPushButton::clicked, this, &TfImportTXT::btn1Click);
    connect(SpeedButton1, &QPushButton::clicked, this, &TfImportTXT::SpeedButton1Click);
    // "Импортировать" waits for the type of the advertisements.
    SpeedButton1->setEnabled(false);
    SpeedButton1->setToolTip(QStringLiteral("Укажите тип объявлений: Аренда или Продажа"));
    for (QRadioButton *b : {ar, pr})
        connect(b, &QRadioButton::toggled, this, [this] { SpeedButton1->setEnabled(!m_running && TypeChosen()); });
}

bool TfImportTXT::TypeChosen() const
{
    return ar->isChecked() || pr->isChecked();
}

TfImportTXT::~TfImportTXT()
{
    // Cleared only if it still points here, so another window that has taken its place is left
    // alone.
    if (fImportTXT == this)
        fImportTXT = nullptr;
}

void TfImportTXT::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Only the first showing sets the geometry; later ones keep the size the user gave the window.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfImportTXT::FormShow()
{
    auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
    QScreen *s = QApplication::primaryScreen();
    if (sub && s) {
        const QRect g = s->availableGeometry();
        // Has an effect only inside an MDI frame. A screen area of 1920 by 1040 gives 1820 by 860,
        // and the size does not fall below 600 by 400.
        sub->setGeometry(0, 0, std::max(600, g.width() - 100), std::max(400, g.height() - 180));
    }
}

void TfImportTXT::btn1Click()
{
    memo1->clear();
    memo1->setPlainText(QApplication::clipboard()->text());
}

void TfImportTXT::closeEvent(QCloseEvent *e)
{
    if (m_running) {
        // The import still uses the window: it stops at its next line and
        // the window closes after it.
        m_closeAsked = true;
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

// Runs the import in the GUI thread on a connection of its own. The progress hook lets events
// through, so clicks and a close can arrive in the middle; m_running turns away a second start.
void TfImportTXT::SpeedButton1Click()
{
    if (m_running)
        return;
    const QString text = memo1->toPlainText();
    QStringList lines;
    // Splitting an empty text would give one empty line instead of none.
    if (!text.isEmpty())
        lines = text.split(QLatin1Char('\n'));
    ProgressBar1->setValue(0);
    // With a maximum of 0 the bar would show its endless busy state.
    ProgressBar1->setMaximum(std::max<int>(1, lines.size()));
    if (!d1->date().isValid() || (!ar->isChecked() && !pr->isChecked())) {
        ShowError(QStringLiteral("Укажите дату и тип объявлений."));
        return;
    }
    lst1->clear();
    m_running = true;
    m_closeAsked = false;
    SpeedButton1->setEnabled(false);
    btn1->setEnabled(false);
    // The inner block ends the life of db before removeDatabase, which requires that no
    // QSqlDatabase object still uses the connection.
    const QString name = QStringLiteral("importTxt");
    {
        QSqlDatabase db;
        try {
            db = dm1->CloneConnection(name);
            // The bar moves and the window answers every hundredth of the
            // lines, and at least every 100 ms: after every line, the bar's
            // repaints and the event loop took a tenth of the import.
            TxtImportHooks hooks;
            // 12345 lines give a step of 123; fewer than 200 lines give a step of 1.
            const int step = std::max<int>(1, int(lines.size() / 100));
            int nextShown = step;
            QElapsedTimer shown;
            shown.start();
            hooks.progress = [&](int i) {
                if (i >= nextShown || i == lines.size() || shown.elapsed() >= 100) {
                    nextShown = i + step;
                    ProgressBar1->setValue(i);
                    QCoreApplication::processEvents();
                    shown.restart();
                }
                // closeEvent sets the flag while processEvents runs above; returning false makes
                // the import commit and stop.
                return !m_closeAsked;
            };
            LastImport = ImportTxtLines(db, lines, d1->date(), ar->isChecked(), hooks);
        } catch (const DbError &e) {
            // Starts from a fresh result, so the counts of an earlier import do not show up beside
            // this error.
            LastImport = TxtImportResult();
            LastImport.messages << DbErrorWithHead(QStringLiteral("Ошибка:"), e.text());
            LastImport.failed = true;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    ShowMessages(LastImport.messages);
    m_running = false;
    SpeedButton1->setEnabled(TypeChosen());
    btn1->setEnabled(true);
    if (LastImport.stopped) {
        ShowMessageInfo(QStringLiteral("Обработка прервана. Сохранено объявлений: %1 из %2 строк.")
                            .arg(LastImport.committed)
                            .arg(lines.size()));
    } else if (LastImport.failed) {
        ShowError(QStringLiteral("Обработка остановлена из-за ошибки базы данных. Сохранено объявлений: %1.\n%2")
                      .arg(LastImport.committed)
                      .arg(LastImport.messages.value(LastImport.messages.size() - 1)));
    } else {
        ShowMessageInfo(QStringLiteral("Обработка завершена."));
    }
    // Comes last, after all use of the members, because this close goes through and deletes the
    // window.
    if (m_closeAsked) {
        // the frame too, when the window stands in one
        if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
            frame->close();
        else
            close();
    }
}
